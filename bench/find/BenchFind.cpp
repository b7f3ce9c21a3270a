// One press of "&Trova" that must walk the whole archive, against the engine's open of the same
// archive.
//
//   QT_QPA_PLATFORM=offscreen bench_find [ARCHIVE] [ROUNDS]
//
// ARCHIVE defaults to bench/data/many.zip (100,000 files in 1,000 folders, 101,000 entries),
// which `bench_open generate` writes. The main window is shown with the archive open and the
// top level on show, nothing selected. The timed press looks for the file name of the archive's
// last entry, so it walks every name before it finds it, opens that entry's folder and selects
// the row. A press for a name that no entry has walks the names twice (both passes) and is
// printed apart. Medians are printed as ratios to the open.
// Goal: the press that walks the whole archive at most 0.5 times the open.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::string archivePath = argc > 1 ? argv[1] : VELARC_BENCH_DATA "/many.zip";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (!std::filesystem::exists(archivePath)) {
        std::fprintf(stderr, "bench_find: %s is missing; run `bench_open generate` first\n",
                     archivePath.c_str());
        return 2;
    }

    std::vector<double> opens;
    for (int round = 0; round < rounds; ++round) {
        TZipArchive archive;
        QElapsedTimer timer;
        timer.start();
        archive.Open(archivePath);
        opens.push_back(timer.nsecsElapsed() / 1e6);
    }

    TMainWindow form;
    form.show();
    form.Archive->Open(archivePath);
    QApplication::processEvents();
    const TStringList &names = form.Archive->FileNames();
    if (names.empty()) {
        std::fprintf(stderr, "bench_find: %s has no entries\n", archivePath.c_str());
        return 2;
    }
    const std::string &last = names.back();
    const QString lastFolder = QString::fromStdString(last.substr(0, last.rfind('/') + 1));
    const QString lastName = QString::fromStdString(last.substr(last.rfind('/') + 1));
    const int entries = static_cast<int>(names.size());

    TZipListView &list = *form.EntryList;
    auto press = [&](const QString &Mask) {
        form.FolderTree->SelectFolder(QString());
        list.ClearSelection();
        form.FindEdit->setText(Mask);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        form.FindButton->click();
        return timer.nsecsElapsed() / 1e6;
    };
    std::vector<double> walks, misses;
    for (int round = 0; round < rounds; ++round) {
        walks.push_back(press(lastName));
        const int row = list.SelectedRow();
        if (list.FilterFolder() != lastFolder || row < 0 || list.ItemCaption(row) != lastName) {
            std::fprintf(stderr, "bench_find: the press did not find %s\n", last.c_str());
            return 1;
        }
        misses.push_back(press(QStringLiteral("no such name*")));
        if (list.SelectedRow() >= 0) {
            std::fprintf(stderr, "bench_find: a name that is not there was found\n");
            return 1;
        }
    }
    const double open = Median(opens), walk = Median(walks), miss = Median(misses);
    std::printf("archive          %s (%d entries)\n", archivePath.c_str(), entries);
    std::printf("engine open      %8.2f ms\n", open);
    std::printf("find, last entry %8.2f ms  ratio %.3f  (goal <= 0.5)\n", walk, walk / open);
    std::printf("find, no match   %8.2f ms  ratio %.3f  (two passes)\n", miss, miss / open);
    return 0;
}
