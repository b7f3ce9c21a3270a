// The main window on a 120,000-entry archive: its test window against the command line's test,
// and opening the archive until the list shows its rows against the engine's open.
//
//   QT_QPA_PLATFORM=offscreen bench_window [ARCHIVE] [ROUNDS]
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
// prints both medians and the median of the pairs' ratios against its goal.
#include "../BenchSupport.h"
#include "DUZev.h"
#include "DUZevListView.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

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

struct TRow
{
    const char *Label;
    double Goal;
    std::function<double()> Ours, Peer;
};

// One warm-up of both sides, then Rounds pairs alternating.
void Measure(const TRow &Row, int Rounds)
{
    Row.Ours();
    Row.Peer();
    std::vector<double> ours, peers, ratios;
    for (int round = 0; round < Rounds; ++round) {
        const double a = Row.Ours(), b = Row.Peer();
        ours.push_back(a);
        peers.push_back(b);
        ratios.push_back(a / b);
    }
    const double ratio = Median(ratios);
    std::printf("%-34s %9.1f %9.1f %7.3f %6.2f  %s\n", Row.Label, Median(ours) * 1000,
                Median(peers) * 1000, ratio, Row.Goal, ratio <= Row.Goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::string archivePath =
        argc > 1 && *argv[1] ? argv[1] : VELARC_BENCH_DATA "/many120k.zip";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!fs::exists(archivePath))
        GenerateArchive(archivePath);

    TForm1 form;
    form.resize(980, 640);
    form.show();
    QApplication::processEvents();
    const QString archive = QString::fromStdString(archivePath);
    form.OpenArchiveFile(archive);
    Check(form.DUZev1->IsZipFile(), archivePath + " does not open");
    const int entries = form.DUZev1->Entries().Count();

    // The test window is modal: a timer that fires whenever the window processes its messages
    // presses "Close" as soon as the summary shows.
    auto testInWindow = [&] {
        QTimer closer;
        closer.setInterval(0);
        QObject::connect(&closer, &QTimer::timeout, &form, [] {
            QWidget *dialog = QApplication::activeModalWidget();
            auto *summary = dialog ? dialog->findChild<QLabel *>("StaticText1") : nullptr;
            if (summary && summary->isVisible())
                dialog->findChild<QPushButton *>("Button1")->click();
        });
        closer.start();
        QElapsedTimer timer;
        timer.start();
        form.TestZipIntegrity1->trigger();
        return timer.nsecsElapsed() / 1e9;
    };
    auto testInCli = [&] {
        const TRun run = RunChild({VELARC_CLI, "test", "--quiet", archivePath});
        // The archive is sound, so the command ends with 0: anything else is a failure.
        Check(run.succeeded, "velarczip-cli test failed");
        return run.seconds;
    };
    auto openInWindow = [&] {
        form.CloseZipArchive1->trigger();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        form.OpenArchiveFile(archive);
        QApplication::processEvents(); // the list paints its rows
        const double seconds = timer.nsecsElapsed() / 1e9;
        Check(form.DUZevListView1->ItemCount() > 0, "the list shows no rows");
        return seconds;
    };
    auto openInEngine = [&] {
        TZipArchive zip;
        QElapsedTimer timer;
        timer.start();
        zip.Open(archivePath);
        const double seconds = timer.nsecsElapsed() / 1e9;
        Check(zip.Entries().Count() == entries, "the engine's open lost entries");
        return seconds;
    };

    std::printf("archive %s (%d entries)\n", archivePath.c_str(), entries);
    std::printf("%-34s %9s %9s %7s %6s\n", "row", "ours ms", "peer ms", "ratio", "goal");
    Measure({"test window / velarczip-cli test", 2.0, testInWindow, testInCli}, rounds);
    Measure({"open in window / engine open", 2.0, openInWindow, openInEngine}, rounds);
    return 0;
}
