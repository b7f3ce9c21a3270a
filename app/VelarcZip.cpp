// The program: creates the application, the main window and the update check's hidden
// windows, opens the archive named on the command line, and runs the message loop until the
// main window closes. The file manager's commands (--extract-here, --compress, ...) run without
// the main window, behind a small progress window, and end the program when done.
#include "ui/DesktopTask.h"
#include "ui/MainWindow.h"

#ifdef VELARC_WITH_UPDATE
#include "update/UpdateCheck.h"
#include "update/VersionInfo.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

void DescribeProgram(QCommandLineParser &Parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("velarczip"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELARC_VERSION));
    Parser.setApplicationDescription(
        QStringLiteral("Velarc Zip: crea, apre, estrae e modifica archivi zip."));
    Parser.addHelpOption();
    Parser.addVersionOption();
    Parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("L'archivio zip da aprire; con le opzioni qui sopra, gli archivi da "
                       "estrarre o i file e le cartelle da comprimere."),
        QStringLiteral("[FILE...]"));
    Parser.addOptions({
        {QStringLiteral("extract-here"),
         QStringLiteral("Estrae ogni archivio accanto a sé, in una cartella col suo nome.")},
        {QStringLiteral("extract-to"), QStringLiteral("Estrae gli archivi nella CARTELLA."),
         QStringLiteral("CARTELLA")},
        {QStringLiteral("extract"),
         QStringLiteral("Chiede la cartella in cui estrarre gli archivi.")},
        {QStringLiteral("compress"),
         QStringLiteral("Chiede nome e posto di un nuovo archivio e vi comprime i file.")},
        {QStringLiteral("add-to"),
         QStringLiteral("Aggiunge i file e le cartelle all'ARCHIVIO esistente."),
         QStringLiteral("ARCHIVIO")},
    });
}

// The file manager's command named among the options; false when none is. Two at once, or
// one without files, is a usage error (exit 2).
bool DesktopRequest(const QCommandLineParser &Parser, QStringList Files, TDesktopRequest &Request)
{
    const std::pair<const char *, TDesktopMode> kModes[] = {
        {"extract-here", dmExtractHere}, {"extract-to", dmExtractTo}, {"extract", dmExtract},
        {"compress", dmCompress},        {"add-to", dmAddTo},
    };
    QStringList named;
    for (const auto &[option, mode] : kModes)
        if (Parser.isSet(QString::fromLatin1(option))) {
            named << QStringLiteral("--") + QString::fromLatin1(option);
            Request.Mode = mode;
        }
    if (named.isEmpty())
        return false;
    if (named.size() > 1) {
        std::fprintf(stderr, "velarczip: %s: one command at a time\n",
                     qPrintable(named.join(QStringLiteral(", "))));
        std::exit(2);
    }
    // A launcher may hand over the files' addresses instead of their paths.
    for (QString &file : Files)
        if (file.startsWith(QStringLiteral("file:")))
            file = QUrl(file).toLocalFile();
    if (Files.isEmpty()) {
        std::fprintf(stderr, "velarczip: %s needs at least one file\n", qPrintable(named.first()));
        std::exit(2);
    }
    if (Request.Mode == dmExtractTo)
        Request.Target = Parser.value(QStringLiteral("extract-to"));
    if (Request.Mode == dmAddTo)
        Request.Target = Parser.value(QStringLiteral("add-to"));
    Request.Paths = Files;
    return true;
}

// A request to end (the session closing, kill) ends the message loop like closing the window
// does, so the temporary copies are deleted on the way out.
int TerminatePipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(TerminatePipe[1], &byte, 1);
}

void OnTerminateRequest(QCoreApplication &Application, const std::function<void()> &Action)
{
    if (::pipe2(TerminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(TerminatePipe[0], QSocketNotifier::Read, &Application);
    QObject::connect(notifier, &QSocketNotifier::activated, &Application, Action);
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    // Help and version need no display: they are answered before the windowing system starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0
            || std::strcmp(argv[i], "--help-all") == 0 || std::strcmp(argv[i], "--version") == 0
            || std::strcmp(argv[i], "-v") == 0) {
            // Qt's own options are still among the arguments here: unknown ones are no error.
            QCoreApplication console(argc, argv);
            QCommandLineParser parser;
            DescribeProgram(parser);
            parser.parse(QCoreApplication::arguments());
            if (parser.isSet(QStringLiteral("version")))
                parser.showVersion();
            parser.showHelp(0);
        }
    }

    // The application takes its own options (-platform, -style, ...) out of the arguments.
    QApplication application(argc, argv);
    QCommandLineParser parser;
    DescribeProgram(parser);
    parser.process(application);
    QGuiApplication::setDesktopFileName(QStringLiteral("velarczip"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("velarczip"), QIcon(QStringLiteral(":/velarczip.png"))));

    // The standard buttons read "Sì", "No", "Annulla".
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_it"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    TDesktopRequest request;
    if (DesktopRequest(parser, parser.positionalArguments(), request)) {
        // A request to end stops the work through the engine's clean-up.
        TDialogPrompts prompts;
        TDesktopTask task(prompts, request);
        OnTerminateRequest(application, [&task] { task.Stop(); });
        return task.Run();
    }

    OnTerminateRequest(application, [] { QCoreApplication::quit(); });
    TMainWindow mainWindow;
    mainWindow.show();
#ifdef VELARC_WITH_UPDATE
    // The update window reads the version through the version window, so that one comes first.
    // Creating the update window runs the first check, which waits for the server in the
    // message loop: it starts once the main window is on screen, which stays usable meanwhile.
    TVersionInfo versionInfo;
    std::unique_ptr<TUpdateCheck> updateCheck;
    QTimer::singleShot(0, &mainWindow, [&] {
        updateCheck = std::make_unique<TUpdateCheck>(&versionInfo);
        mainWindow.SetUpdateCheck([&] { return updateCheck->CheckClicked(); });
    });
#endif
    QStringList files = parser.positionalArguments();
    // A launcher may hand over the file's address instead of its path.
    if (!files.isEmpty() && files.first().startsWith(QStringLiteral("file:")))
        files.first() = QUrl(files.first()).toLocalFile();
    if (!files.isEmpty())
        QTimer::singleShot(0, &mainWindow, [&mainWindow, file = files.first()] {
            mainWindow.RunCommand([&] { mainWindow.OpenArchiveFile(file); });
        });
    return QApplication::exec();
}
