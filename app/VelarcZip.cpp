// The program: creates the application, the main window and the update check's hidden
// windows, opens the archive named on the command line, and runs the message loop until the
// main window closes.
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
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

void DescribeProgram(QCommandLineParser &Parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("velarczip"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELARC_VERSION));
    Parser.setApplicationDescription(
        QStringLiteral("Velarc Zip: crea, apre, estrae e modifica archivi zip."));
    Parser.addHelpOption();
    Parser.addVersionOption();
    Parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("L'archivio zip da aprire."),
                                 QStringLiteral("[FILE]"));
}

// A request to end (the session closing, kill) ends the message loop like closing the window
// does, so the temporary copies are deleted on the way out.
int TerminatePipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(TerminatePipe[1], &byte, 1);
}

void QuitOnTerminate(QCoreApplication &Application)
{
    if (::pipe2(TerminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(TerminatePipe[0], QSocketNotifier::Read, &Application);
    QObject::connect(notifier, &QSocketNotifier::activated, &Application,
                     [] { QCoreApplication::quit(); });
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
    QuitOnTerminate(application);
    QGuiApplication::setDesktopFileName(QStringLiteral("velarczip"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("velarczip"), QIcon(QStringLiteral(":/velarczip.png"))));

    // The standard buttons read "Sì", "No", "Annulla".
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_it"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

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
