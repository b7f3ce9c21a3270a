// The main window on a 120,000-entry archive: its test window against the command line's test,
// and opening the archive until the list shows its rows against the engine's open.
//
//   QT_QPA_PLATFORM=offscreen bench_window [ARCHIVE] [ROUNDS] [test|open|add|select]
//
// ARCHIVE defaults to bench/data/many120k.zip, made on first use with Python's zipfile: 1,200
// folders of 100 text files of 10 to 200 bytes, deflated at level 9 (121,200 entries). The main
// window is shown as the program shows it, and everything goes through its own commands and
// handlers:
// - test: "Test integrità file zip" with the archive open, from the command until the test window
//   shows its summary; the peer is the whole process `velarczip-cli test --quiet ARCHIVE`.
// - open: the steps of Ctrl+O for the file (OpenArchiveFile), the change handler's listings and
//   views included, until the list has painted its rows; the peer is TZipArchive::Open of the
//   same file in this process.
// - add: 10,000 small files (bench/data/add10k, made on first use) dropped as one folder on the
//   window with a new empty archive open, until the list has painted the result; the peer is
//   the whole process `velarczip-cli add ARCHIVE FOLDER` into an empty archive of its own. Both
//   archives must hold the same names.
// - select: Ctrl+A in the list at the top of the archive (its 1,200 folder rows), until the
//   status bar shows the selection's total, and then the CPU time the window spends in the
//   next half second with nothing to do; Ctrl+D ends each round. It has no peer: the goals are
//   50 ms to the total and no CPU time after it.
// Each row runs one warm-up of both sides, then ROUNDS pairs (5 by default) alternating, and
// prints both medians and the median of the pairs' ratios against its goal, for the wall-clock
// time and for the CPU time (this process's for the window and the engine, the child's for the
// command line), which the other programs on a busy machine disturb far less. A third argument
// runs only the named row.
#include "../BenchSupport.h"
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <ctime>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

void GenerateArchive(const std::string &Path)
{
    fs::create_directories(fs::path(Path).parent_path());
    const std::string script = R"(
import random, sys, zipfile
random.seed(120000)
text = 'abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\n'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for d in range(1200):
        z.writestr('d%04d/' % d, b'')
        for f in range(100):
            data = ''.join(random.choice(text) for _ in range(random.randint(10, 200)))
            z.writestr('d%04d/f%06d.txt' % (d, d * 100 + f), data)
)";
    const std::string scriptPath = Path + ".py";
    FILE *file = std::fopen(scriptPath.c_str(), "w");
    Check(file != nullptr, "cannot write " + scriptPath);
    std::fputs(script.c_str(), file);
    std::fclose(file);
    std::printf("generating %s ...\n", Path.c_str());
    Shell("python3 " + Quote(scriptPath) + " " + Quote(Path + ".tmp") + " && mv "
          + Quote(Path + ".tmp") + " " + Quote(Path));
    fs::remove(scriptPath);
}

// Ten thousand files of 20 to 400 bytes of text in Folder, made once.
void GenerateSmallFiles(const fs::path &Folder)
{
    if (fs::exists(Folder / "f09999.txt"))
        return;
    fs::create_directories(Folder);
    std::printf("generating %s ...\n", Folder.c_str());
    std::uint32_t seed = 10000;
    for (int i = 0; i < 10000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string text(20 + (seed >> 16) % 381, ' ');
        for (char &c : text) {
            seed = seed * 1103515245u + 12345u;
            c = "abcdefghij klmnopqrstuvwxyz\n"[(seed >> 16) % 28];
        }
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.txt", i);
        FILE *file = std::fopen((Folder / name).c_str(), "wb");
        Check(file != nullptr, "cannot write " + (Folder / name).string());
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

void CreateEmptyArchive(const std::string &Path)
{
    fs::remove(Path);
    TFileStream stream(Path, fmCreate);
    TZipArchive::CreateZip(stream);
}

std::vector<std::string> SortedNames(const std::string &Path)
{
    TZipArchive zip;
    zip.Open(Path);
    std::vector<std::string> names;
    for (int i = 0; i < zip.Entries().Count(); ++i)
        names.push_back(zip.Entries()[i]->ArchiveName());
    std::sort(names.begin(), names.end());
    return names;
}

// Seconds of wall-clock and of CPU time.
struct TTimes
{
    double Wall = 0, Cpu = 0;
};

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times one run of Body in this process.
template <class F> TTimes TimeHere(F &&Body)
{
    QElapsedTimer timer;
    const double cpu = ProcessCpuSeconds();
    timer.start();
    Body();
    return {timer.nsecsElapsed() / 1e9, ProcessCpuSeconds() - cpu};
}

struct TRow
{
    const char *Label;
    double Goal;
    std::function<TTimes()> Ours, Peer;
};

void PrintLine(const char *Label, const char *Clock, const std::vector<double> &Ours,
               const std::vector<double> &Peers, double Goal)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < Ours.size(); ++i)
        ratios.push_back(Ours[i] / Peers[i]);
    const double ratio = Median(ratios);
    std::printf("%-34s %-4s %9.1f %9.1f %7.3f %6.2f  %s\n", Label, Clock, Median(Ours) * 1000,
                Median(Peers) * 1000, ratio, Goal, ratio <= Goal ? "met" : "MISSED");
}

// One warm-up of both sides, then Rounds pairs alternating.
void Measure(const TRow &Row, int Rounds)
{
    Row.Ours();
    Row.Peer();
    std::vector<double> oursWall, peersWall, oursCpu, peersCpu;
    for (int round = 0; round < Rounds; ++round) {
        const TTimes a = Row.Ours(), b = Row.Peer();
        oursWall.push_back(a.Wall);
        peersWall.push_back(b.Wall);
        oursCpu.push_back(a.Cpu);
        peersCpu.push_back(b.Cpu);
    }
    PrintLine(Row.Label, "wall", oursWall, peersWall, Row.Goal);
    PrintLine(Row.Label, "cpu", oursCpu, peersCpu, Row.Goal);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::string archivePath =
        argc > 1 && *argv[1] ? argv[1] : VELARC_BENCH_DATA "/many120k.zip";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? argv[3] : "";
    if (!fs::exists(archivePath))
        GenerateArchive(archivePath);

    TMainWindow form;
    form.resize(980, 640);
    form.show();
    QApplication::processEvents();
    const QString archive = QString::fromStdString(archivePath);
    form.OpenArchiveFile(archive);
    Check(form.Archive->IsZipFile(), archivePath + " does not open");
    const int entries = form.Archive->Entries().Count();

    // The test window is modal: a timer that fires whenever the window processes its messages
    // presses "Close" as soon as the summary shows.
    auto testInWindow = [&] {
        QTimer closer;
        closer.setInterval(0);
        QObject::connect(&closer, &QTimer::timeout, &form, [] {
            QWidget *dialog = QApplication::activeModalWidget();
            auto *summary = dialog ? dialog->findChild<QLabel *>("summaryText") : nullptr;
            if (summary && summary->isVisible())
                dialog->findChild<QPushButton *>("closeButton")->click();
        });
        closer.start();
        return TimeHere([&] { form.TestArchiveAction->trigger(); });
    };
    auto testInCli = [&] {
        const double cpu = ChildrenCpuSeconds();
        const TRun run = RunChild({VELARC_CLI, "test", "--quiet", archivePath});
        // The archive is sound, so the command ends with 0: anything else is a failure.
        Check(run.succeeded, "velarczip-cli test failed");
        return TTimes{run.seconds, ChildrenCpuSeconds() - cpu};
    };
    auto openInWindow = [&] {
        form.CloseArchiveAction->trigger();
        QApplication::processEvents();
        const TTimes times = TimeHere([&] {
            form.OpenArchiveFile(archive);
            QApplication::processEvents(); // the list paints its rows
        });
        Check(form.EntryList->ItemCount() > 0, "the list shows no rows");
        return times;
    };
    auto openInEngine = [&] {
        TZipArchive zip;
        const TTimes times = TimeHere([&] { zip.Open(archivePath); });
        Check(zip.Entries().Count() == entries, "the engine's open lost entries");
        return times;
    };

    const fs::path smallFiles = fs::path(VELARC_BENCH_DATA) / "add10k";
    const std::string windowArchive = (fs::temp_directory_path() / "bench-window-add.zip").string();
    const std::string cliArchive = (fs::temp_directory_path() / "bench-cli-add.zip").string();
    auto addInWindow = [&] {
        CreateEmptyArchive(windowArchive);
        form.OpenArchiveFile(QString::fromStdString(windowArchive));
        QApplication::processEvents();
        const TTimes times = TimeHere([&] {
            form.DropUrls({QUrl::fromLocalFile(QString::fromStdString(smallFiles.string()))}, "");
            QApplication::processEvents(); // the list paints the result
        });
        Check(form.Archive->Entries().Count() == 10001, "the window's add lost files");
        form.CloseArchiveAction->trigger();
        return times;
    };
    auto addInCli = [&] {
        CreateEmptyArchive(cliArchive);
        const double cpu = ChildrenCpuSeconds();
        const TRun run =
            RunChild({VELARC_CLI, "add", cliArchive, "add10k"}, smallFiles.parent_path().string());
        Check(run.succeeded, "velarczip-cli add failed");
        return TTimes{run.seconds, ChildrenCpuSeconds() - cpu};
    };

    // Ctrl+A at the top, timed until the status bar shows the selection's total; then the CPU
    // time of the next half second, with the event loop running and nothing left to do.
    auto selectAll = [&](double &CpuAfter) {
        form.FolderTree->SelectFolder("");
        QApplication::processEvents();
        QWidget *list = form.EntryList->ItemView();
        list->setFocus();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        while (!form.StatusText(2).startsWith(" Selezionati"))
            QApplication::processEvents();
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double cpu = ProcessCpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(500, &idle, &QEventLoop::quit);
        idle.exec();
        CpuAfter = ProcessCpuSeconds() - cpu;
        QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
        while (form.StatusText(2).startsWith(" Selezionati"))
            QApplication::processEvents();
        return seconds;
    };

    std::printf("archive %s (%d entries)\n", archivePath.c_str(), entries);
    std::printf("%-34s %-4s %9s %9s %7s %6s\n", "row", "time", "ours ms", "peer ms", "ratio",
                "goal");
    if (only.empty() || only == "test")
        Measure({"test window / velarczip-cli test", 2.0, testInWindow, testInCli}, rounds);
    if (only.empty() || only == "open")
        Measure({"open in window / engine open", 2.0, openInWindow, openInEngine}, rounds);
    if (only.empty() || only == "add") {
        GenerateSmallFiles(smallFiles);
        Measure({"add 10,000 files / velarczip-cli add", 1.2, addInWindow, addInCli}, rounds);
        Check(SortedNames(windowArchive) == SortedNames(cliArchive),
              "the window's and the command line's archives hold different names");
        fs::remove(windowArchive);
        fs::remove(cliArchive);
        form.OpenArchiveFile(archive);
    }
    if (only.empty() || only == "select") {
        double cpuAfter = 0;
        selectAll(cpuAfter); // warm-up
        std::vector<double> times, cpus;
        for (int round = 0; round < rounds; ++round) {
            times.push_back(selectAll(cpuAfter));
            cpus.push_back(cpuAfter);
        }
        const double time = Median(times) * 1000, cpu = Median(cpus) * 1000;
        std::printf("%-34s %-4s %9.1f %9s %7s %6s  %s\n", "Ctrl+A to the status bar", "wall", time,
                    "-", "-", "50 ms", time <= 50 ? "met" : "MISSED");
        std::printf("%-34s %-4s %9.1f %9s %7s %6s  %s\n", "CPU in the 500 ms after it", "cpu", cpu,
                    "-", "-", "0 ms", cpu <= 1 ? "met" : "MISSED");
    }
    return 0;
}
