// The main window on a 120,000-entry archive: its test window against the command line's test,
// and opening the archive until the list shows its rows against the engine's open.
//
//   QT_QPA_PLATFORM=offscreen bench_window [ARCHIVE] [ROUNDS] [test|open]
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
// Each row runs one warm-up of both sides, then ROUNDS pairs (5 by default) alternating, and
// prints both medians and the median of the pairs' ratios against its goal, for the wall-clock
// time and for the CPU time (this process's for the window and the engine, the child's for the
// command line), which the other programs on a busy machine disturb far less. A third argument
// runs only the named row.
#include "../BenchSupport.h"
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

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

    std::printf("archive %s (%d entries)\n", archivePath.c_str(), entries);
    std::printf("%-34s %-4s %9s %9s %7s %6s\n", "row", "time", "ours ms", "peer ms", "ratio",
                "goal");
    if (only.empty() || only == "test")
        Measure({"test window / velarczip-cli test", 2.0, testInWindow, testInCli}, rounds);
    if (only.empty() || only == "open")
        Measure({"open in window / engine open", 2.0, openInWindow, openInEngine}, rounds);
    return 0;
}
