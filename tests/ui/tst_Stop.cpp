// Stopping long work from the main window: "Interrompi" beside the progress bar, or Escape, at
// the first, a middle and the last progress event of every command that runs the engine, on
// real archives written by Info-ZIP's zip. What stays behind must be what the command promises.
#include "ArchiveTest.h"
#include "OpenWindow.h"
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "ui/TestResultsWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

bool UnzipAccepts(const QString &Archive)
{
    QProcess unzip;
    unzip.start("unzip", {"-tqq", Archive});
    return unzip.waitForFinished(30000) && unzip.exitStatus() == QProcess::NormalExit
           && unzip.exitCode() == 0;
}

// Text that deflates to a little over half its size: a large one spans several 64 KiB blocks,
// so its own compression and extraction raise several progress events.
QByteArray Letters(int Size, quint32 Seed)
{
    QByteArray data(Size, '\0');
    for (int i = 0; i < Size; ++i) {
        Seed = Seed * 1103515245u + 12345u;
        data[i] = char('a' + (Seed >> 16) % 16);
    }
    return data;
}

// The main window; a hook on each of the engine's progress events (and, for Find, on each
// forward move of the progress bar) counts them and stops the command at event StopAt, with the
// button or with Escape (sent to the window the user would be looking at).
struct TStopWindow
{
    TScriptedPrompts Prompts;
    TMainWindow Form{&Prompts};
    int Events = 0;
    int StopAt = 0; // 0: let the command run
    bool ByButton = false;
    bool ButtonShown = false; // "Interrompi" could be seen when the stop came

    explicit TStopWindow(bool CountBarMoves)
    {
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));
        TZipArchive &zip = *Form.Archive;
        if (CountBarMoves) {
            // Find moves the bar forward once at the end of each pass.
            QObject::connect(Form.ProgressBar, &QProgressBar::valueChanged, &Form,
                             [this](int Value) {
                                 if (Value != 0)
                                     Step();
                             });
        } else {
            Hook(zip.OnZipOpen);
            Hook(zip.OnDecompressFile);
            Hook(zip.OnCompressFile);
            Hook(zip.OnRebuildZip);
            Hook(zip.OnRemoveItems);
            Hook(zip.OnAddItem);
        }
    }

    template <typename TEvent> void Hook(TEvent &Event)
    {
        Event = [this, inner = Event](auto... Args) {
            if (inner)
                inner(Args...);
            Step();
        };
    }

    void Step()
    {
        if (++Events != StopAt)
            return;
        if (QWidget *modal = QApplication::activeModalWidget()) {
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        ButtonShown = Form.StopButton->isVisible() && Form.StopAction->isEnabled();
        if (ByButton)
            QTest::mouseClick(Form.StopButton, Qt::LeftButton);
        else
            QTest::keyClick(&Form, Qt::Key_Escape);
    }

    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < Form.Archive->Entries().Count(); ++i)
            names << QString::fromStdString(Form.Archive->Entries()[i]->ArchiveName());
        names.sort();
        return names;
    }
};

} // namespace

class tst_Stop : public TArchiveTest
{
    Q_OBJECT

private slots:
    void stopEachCommand_data();
    void stopEachCommand();

private:
    QString Source() const { return Path("src"); }
    QString Archive() const { return Path("fixture.zip"); }
    QString Target() const { return Path("out"); }
    QString Repaired() const { return Path("repaired.zip"); }
    QStringList AddedFiles() const
    {
        return {Path("add/new1.txt"), Path("add/newbig.txt"), Path("add/new2.txt")};
    }

    void MakeFixture()
    {
        QDir().mkpath(Source() + "/sub");
        QVERIFY(WriteFile(Source() + "/a.txt", QByteArray("alpha\n").repeated(300)));
        QVERIFY(WriteFile(Source() + "/big.txt", Letters(400 * 1024, 1)));
        QVERIFY(WriteFile(Source() + "/sub/c.txt", Letters(3000, 2)));
        QVERIFY(WriteFile(Source() + "/sub/d.txt", QByteArray("delta\n").repeated(50)));
        QDir().mkpath(Path("add"));
        QVERIFY(WriteFile(AddedFiles()[0], QByteArray("one\n").repeated(100)));
        QVERIFY(WriteFile(AddedFiles()[1], Letters(300 * 1024, 3)));
        QVERIFY(WriteFile(AddedFiles()[2], QByteArray("two\n").repeated(100)));
        QProcess zip;
        zip.setWorkingDirectory(Source());
        zip.start("zip", {"-qr", Archive(), "a.txt", "big.txt", "sub"});
        QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
    }

    // Puts the archive back as the fixture wrote it and empties the target folder.
    void Reset(const QByteArray &Bytes)
    {
        QVERIFY(WriteFile(Archive(), Bytes));
        QDir(Target()).removeRecursively();
        QDir().mkpath(Target());
        QFile::remove(Repaired());
    }

    void Prepare(TStopWindow &W, const QString &Command)
    {
        if (Command == "open")
            return;
        W.Prompts.fileNames = {Archive()};
        W.Form.OpenArchiveAction->trigger();
        QVERIFY(W.Form.Archive->IsZipFile());
        W.Events = 0;
    }

    void Run(TStopWindow &W, const QString &Command)
    {
        TMainWindow &form = W.Form;
        if (Command == "open") {
            W.Prompts.fileNames = {Archive()};
            form.OpenArchiveAction->trigger();
        } else if (Command == "test") {
            // The results window stays up once its test is over: it is closed as a user would.
            QTimer close;
            QObject::connect(&close, &QTimer::timeout, &form, [] {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *results = qobject_cast<TTestResultsWindow *>(top))
                        if (results->isVisible() && results->SummaryText->isVisible())
                            results->CloseButton->click();
            });
            close.start(10);
            form.TestArchiveAction->trigger();
        } else if (Command == "extract") {
            W.Prompts.folders = {Target()};
            form.ExtractAllAction->trigger();
        } else if (Command == "add") {
            W.Prompts.fileNames = {AddedFiles().join('\n')};
            form.AddFilesAction->trigger();
        } else if (Command == "remove") {
            form.FolderTree->SelectFolder("");
            TZipListView &list = *form.EntryList;
            list.ClearSelection();
            for (int row = 0; row < list.ItemCount(); ++row)
                if (list.ItemCaption(row) == "a.txt" || list.ItemCaption(row) == "big.txt")
                    list.SetItemSelected(row, true);
            W.Prompts.answers = {QMessageBox::Yes};
            list.setFocus();
            form.DeleteSelectedAction->trigger();
        } else if (Command == "rename") {
            form.FolderTree->SelectFolder("");
            TZipListView &list = *form.EntryList;
            list.ClearSelection();
            for (int row = 0; row < list.ItemCount(); ++row)
                if (list.ItemCaption(row) == "sub")
                    list.SetItemSelected(row, true);
            form.ListRenameAction->trigger();
            QVERIFY(TypeIntoEditor(list.ItemView(), "nuova"));
        } else if (Command == "repair") {
            W.Prompts.fileNames = {Repaired()};
            form.RepairArchiveAction->trigger();
        } else if (Command == "find") {
            form.FindEdit->setText("nothing*");
            form.FindButton->click();
        }
    }
};

void tst_Stop::stopEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("at");
    for (const char *command :
         {"open", "test", "extract", "add", "remove", "rename", "repair", "find"})
        for (const char *at : {"first", "middle", "last"})
            QTest::newRow(qPrintable(QString("%1 at its %2 event").arg(command, at)))
                << QString(command) << QString(at);
}

void tst_Stop::stopEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, at);
    MakeFixture();
    const QByteArray before = ReadFile(Archive());
    const bool countBar = command == "find";

    // A run to the end gives the number of events.
    int total = 0;
    QStringList namesBefore;
    {
        Reset(before);
        TStopWindow w(countBar);
        Prepare(w, command);
        namesBefore = w.Names();
        Run(w, command);
        QVERIFY(w.Form.StatusText(1) != "Operazione interrotta");
        total = w.Events;
    }
    QVERIFY2(total >= 3, qPrintable(QString::number(total)));

    Reset(before);
    TStopWindow w(countBar);
    Prepare(w, command);
    if (command == "open")
        namesBefore.clear();
    w.StopAt = at == "first" ? 1 : at == "middle" ? (total + 1) / 2 : total;
    w.ByButton = at != "middle";
    Run(w, command);
    TMainWindow &form = w.Form;
    QCOMPARE(w.Events, w.StopAt); // nothing ran past the stop
    QCOMPARE(form.StatusText(1), QString("Operazione interrotta"));
    QVERIFY(!w.Prompts.iconsAsked.contains(QMessageBox::Critical));
    QVERIFY(!form.StopButton->isVisible() && !form.StopAction->isEnabled());
    QCOMPARE(form.ProgressBar->value(), 0);
    QVERIFY(!form.Busy());
    if (command != "test" && command != "open")
        QVERIFY(w.ButtonShown);
    QVERIFY(UnzipAccepts(Archive()));

    if (command == "open") {
        QVERIFY(!form.Archive->IsZipFile() && !form.Archive->ArchiveStream());
        QCOMPARE(form.EntryList->ItemCount(), 0);
        QCOMPARE(form.windowTitle(), kMainCaption);
    } else if (command == "add") {
        // Whole entries only: those there before, and a leading part of the new ones.
        const QStringList names = w.Names();
        for (const QString &name : namesBefore)
            QVERIFY(names.contains(name));
        for (const QString &name : names)
            QVERIFY2(namesBefore.contains(name) || name.endsWith('/')
                         || AddedFiles().contains('/' + name),
                     qPrintable(name));
    } else if (command == "repair" && QFile::exists(Repaired())) {
        // Stopped while it opened the finished copy: the copy is whole, and no archive is open.
        QVERIFY(UnzipAccepts(Repaired()));
        QVERIFY(!form.Archive->IsZipFile());
        QCOMPARE(ReadFile(Archive()), before);
    } else {
        // Nothing else writes into the archive: it is exactly as before, and so is its listing.
        QCOMPARE(ReadFile(Archive()), before);
        QCOMPARE(w.Names(), namesBefore);
    }
    if (command == "test") {
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TTestResultsWindow *>(top) || !top->isVisible());
    }
    if (command == "extract") {
        // Every file out there is whole; no temporary file is left.
        QDirIterator files(Target(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString relative = QDir(Target()).relativeFilePath(file);
            QVERIFY2(!QFileInfo(file).fileName().startsWith('.'), qPrintable(relative));
            QCOMPARE(ReadFile(file), ReadFile(Source() + '/' + relative));
        }
    }
    if (command == "repair" && at != "last") {
        // Stopped while it wrote: no part of a copy is left, and the archive stays open.
        QVERIFY(!QFile::exists(Repaired()));
        QCOMPARE(QString::fromStdString(form.Archive->FileName()), Archive());
    }
}

QTEST_MAIN(tst_Stop)
#include "tst_Stop.moc"
