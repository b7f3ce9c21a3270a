// Building the listings and loading both views, and switching the list between folders, against
// the engine's own open of the same archive.
//
//   QT_QPA_PLATFORM=offscreen bench_views [ARCHIVE] [ROUNDS]
//
// ARCHIVE defaults to bench/data/many.zip (100,000 files in 1,000 folders, 101,000 entries),
// which `bench_open generate` writes. The views are set up as the main window sets them up and
// are shown. Each round opens the archive, rebuilds both views (listings, tree, list, and the
// first paint) and walks the tree from folder to folder, the list following each selection;
// the medians are printed as ratios to the open. A switch is timed up to the list holding the
// new folder's rows; the repaint that follows it is printed apart, since it costs the same for
// any archive (one screenful of rows).
// Goals: the full view build at most 2 times the open, a folder switch at most 0.05 times.
#include "engine/ZipArchive.h"
#include "views/ImageList.h"
#include "views/Listing.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSplitter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

void SetUpList(TZipListView &List, TImageList &Images)
{
    AddMainWindowColumns(List);
    List.SetLargeImages(&Images);
    List.SetSmallImages(&Images);
    List.SetViewStyle(vsReport);
    List.SetMultiSelect(true);
    List.SetShowFolders(true);
    List.SetFiltered(true);
    List.Loaded();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::string archivePath = argc > 1 ? argv[1] : VELARC_BENCH_DATA "/many.zip";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (!std::filesystem::exists(archivePath)) {
        std::fprintf(stderr, "bench_views: %s is missing; run `bench_open generate` first\n",
                     archivePath.c_str());
        return 2;
    }

    QSplitter window;
    auto *tree = new TZipTreeView(&window);
    auto *list = new TZipListView(&window);
    TImageList images, treeImages;
    FillTreeImages(treeImages);
    tree->SetImages(&treeImages);
    SetUpList(*list, images);
    window.resize(980, 600);
    window.show();
    tree->OnChange = [list](TZipTreeView *, QTreeWidgetItem *Node) {
        list->SetFilterFolder(Node ? TZipTreeView::NodePath(Node) : QString());
    };
    QApplication::processEvents();

    std::vector<double> opens, builds, switches, paints;
    std::mt19937 random(2026);
    int entries = 0;
    for (int round = 0; round < rounds; ++round) {
        TZipArchive archive;
        QElapsedTimer timer;
        timer.start();
        archive.Open(archivePath);
        opens.push_back(timer.nsecsElapsed() / 1e6);
        entries = archive.Entries().Count();

        timer.restart();
        RebuildArchiveViews(archive, tree, list);
        tree->SelectFolder(QString());
        QApplication::processEvents();
        builds.push_back(timer.nsecsElapsed() / 1e6);

        // The user walks from folder to folder in the tree; the list follows each selection.
        const QTreeWidgetItem *root = tree->RootNode();
        for (int i = 0; i < 20 && root->childCount() > 0; ++i) {
            const QString folder =
                TZipTreeView::NodePath(root->child(int(random() % root->childCount())));
            timer.restart();
            tree->SelectFolder(folder);
            switches.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            QApplication::processEvents();
            paints.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const double open = Median(opens), build = Median(builds), change = Median(switches);
    const double paint = Median(paints);
    std::printf("archive          %s (%d entries)\n", archivePath.c_str(), entries);
    std::printf("engine open      %8.2f ms\n", open);
    std::printf("views build      %8.2f ms  ratio %.3f  (goal <= 2)\n", build, build / open);
    std::printf("folder switch    %8.2f ms  ratio %.4f  (goal <= 0.05)\n", change, change / open);
    std::printf("repaint after it %8.2f ms  ratio %.4f\n", paint, paint / open);
    std::printf("list rows shown  %d in the last folder\n", list->ItemCount());
    return 0;
}
