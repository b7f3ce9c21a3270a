// "Annulla" and "Ripeti" in the main window: the texts that name each change, the states of the
// two commands, the folder both views show after a step, and the history's end.
#include "ArchiveTest.h"
#include "OpenWindow.h"
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

// The window of the edit tests, with the two commands and what the history keeps on disk.
struct TUndoWindow : TOpenWindow
{
    using TOpenWindow::TOpenWindow;

    QAction &Undo() { return *Form.UndoAction; }
    QAction &Redo() { return *Form.RedoAction; }

    // Selects Path in the tree as a click would, and gives the point of its node.
    QPoint NodePoint(const QString &Path)
    {
        Tree().SelectFolder(Path);
        QTreeWidgetItem *node = Tree().currentItem();
        Tree().scrollToItem(node);
        return Tree().visualItemRect(node).center();
    }

    // The hidden files beside the archive: what the history keeps.
    int Kept() const
    {
        return QDir(QFileInfo(Archive).path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression("^\\."))
            .size();
    }
};

QList<TFixtureEntry> Folders()
{
    return {{"docs/", ""},
            {"docs/a.txt", "alpha"},
            {"docs/sub/", ""},
            {"docs/sub/b.txt", "beta"},
            {"docs2/", ""},
            {"docs2/c.txt", "gamma"},
            {"readme.txt", "read me"}};
}

} // namespace

class tst_Undo : public TArchiveTest
{
    Q_OBJECT

private slots:
    void keysAreTheirsAlone();
    void namesEachChangeAndShowsItsFolder_data();
    void namesEachChangeAndShowsItsFolder();
    void nothingToUndoInAReadOnlyArchive();
    void historyEndsWithTheArchive();
    void anotherProgramsChangeEndsTheHistory();
};

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y belong to no other command of the window.
void tst_Undo::keysAreTheirsAlone()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    QCOMPARE(form.UndoAction->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
    QCOMPARE(form.RedoAction->shortcuts(),
             (QList<QKeySequence>{QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
    for (QAction *action : form.findChildren<QAction *>()) {
        if (action == form.UndoAction || action == form.RedoAction)
            continue;
        for (const QKeySequence &key : action->shortcuts())
            QVERIFY2(key != QKeySequence("Ctrl+Z") && key != QKeySequence("Ctrl+Shift+Z")
                         && key != QKeySequence("Ctrl+Y"),
                     qPrintable(action->objectName()));
    }
    // Last in the menu of the editing commands, behind a separator.
    const QList<QAction *> menu = form.ActionsMenu->actions();
    QVERIFY(menu.size() > 3);
    QVERIFY(menu[menu.size() - 3]->isSeparator());
    QCOMPARE(menu[menu.size() - 2], form.UndoAction);
    QCOMPARE(menu.last(), form.RedoAction);
    QVERIFY(!form.UndoAction->isEnabled() && !form.RedoAction->isEnabled());
}

void tst_Undo::namesEachChangeAndShowsItsFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("folder"); // the folder shown when the change is made
    QTest::addColumn<QString>("undo");   // "Annulla ..." once it is made
    QTest::addColumn<QString>("redone"); // the folder both views show after "Ripeti"
    QTest::newRow("delete") << "delete"
                            << "docs/"
                            << "Annulla eliminazione di 3 elementi"
                            << "docs/";
    QTest::newRow("insert") << "insert"
                            << "docs/sub/"
                            << "Annulla aggiunta di 1 elemento"
                            << "docs/sub/";
    QTest::newRow("move a folder") << "move"
                                   << "docs/sub/"
                                   << "Annulla spostamento di 1 elemento"
                                   << "docs/"; // docs/sub/ is gone: the folder above it
    QTest::newRow("rename a folder") << "renameFolder"
                                     << ""
                                     << "Annulla rinomina di docs/ in documenti/"
                                     << "";
    QTest::newRow("rename a file") << "renameFile"
                                   << "docs/"
                                   << "Annulla rinomina di docs/a.txt in docs/nuovo.txt"
                                   << "docs/";
    QTest::newRow("new folder") << "folder"
                                << "docs2/"
                                << "Annulla creazione della cartella docs2/Nuova cartella/"
                                << "docs2/";
}

// Each change done, undone, redone: the menu names it, enables what can be done, and both views
// show the folder the change was made in.
void tst_Undo::namesEachChangeAndShowsItsFolder()
{
    QFETCH(QString, command);
    QFETCH(QString, folder);
    QFETCH(QString, undo);
    QFETCH(QString, redone);
    TUndoWindow w(WriteZip("undo.zip", Folders()));
    const QStringList before = w.Names();
    QCOMPARE(w.Undo().text(), QString("Annulla"));
    QCOMPARE(w.Redo().text(), QString("Ripeti"));
    QVERIFY(!w.Undo().isEnabled() && !w.Redo().isEnabled());

    if (command == "delete") {
        w.SelectRows(folder, {"a.txt", "sub"});
        w.Prompts.answers = {QMessageBox::Yes};
        w.List().setFocus();
        w.Form.DeleteSelectedAction->trigger();
    } else if (command == "insert") {
        const QString source = Path("one.txt");
        QVERIFY(WriteFile(source, "one"));
        w.Prompts.fileNames = {source};
        w.Tree().SelectFolder(folder);
        w.Form.InsertFileAction->trigger();
    } else if (command.startsWith("rename")) {
        w.SelectRows(folder, {command == "renameFolder" ? "docs" : "a.txt"});
        w.Form.ListRenameAction->trigger();
        QVERIFY(TypeIntoEditor(w.List().ItemView(),
                               command == "renameFolder" ? "documenti" : "nuovo.txt"));
    } else if (command == "move") {
        const QPoint at = w.NodePoint("");
        w.Tree().SelectFolder(folder);
        w.Tree().OnDragDrop(&w.Tree(), &w.Tree(), at);
    } else {
        w.Tree().SelectFolder(folder);
        w.Form.NewFolderAction->trigger();
        w.Tree().closePersistentEditor(w.Tree().currentItem());
        w.Tree().setFocus();
    }
    const QStringList after = w.Names();
    QVERIFY(after != before);
    QCOMPARE(w.Undo().text(), undo);
    QVERIFY(w.Undo().isEnabled() && !w.Redo().isEnabled());

    // Somewhere else meanwhile: the step comes back to the change's folder.
    w.Tree().SelectFolder("docs2/");
    w.Undo().trigger();
    QCOMPARE(w.Names(), before);
    QCOMPARE(w.Tree().SelectedFolder(), folder);
    QCOMPARE(w.List().FilterFolder(), folder);
    QCOMPARE(w.Redo().text(), QString(undo).replace("Annulla", "Ripeti"));
    QVERIFY(!w.Undo().isEnabled() && w.Redo().isEnabled());
    QCOMPARE(w.Undo().text(), QString("Annulla"));
    QVERIFY(w.PassesUnzipTest());

    w.Tree().SelectFolder("");
    w.Redo().trigger();
    QCOMPARE(w.Names(), after);
    QCOMPARE(w.Tree().SelectedFolder(), redone);
    QCOMPARE(w.List().FilterFolder(), redone);
    QCOMPARE(w.Undo().text(), undo);
    QVERIFY(w.Undo().isEnabled() && !w.Redo().isEnabled());
    QVERIFY(w.PassesUnzipTest());
    QVERIFY(w.Prompts.captionsAsked.size() <= 1); // the delete's question, and no error box
}

void tst_Undo::nothingToUndoInAReadOnlyArchive()
{
    const QString path = WriteZip("locked.zip", Folders());
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0); // read-only for root too
    TUndoWindow w(path);
    QVERIFY(w.Form.Archive->ReadOnly());
    QVERIFY(!w.Undo().isEnabled() && !w.Redo().isEnabled());
    QCOMPARE(w.Kept(), 0);
}

// Closing the archive or opening another ends the history and removes what it kept.
void tst_Undo::historyEndsWithTheArchive()
{
    TUndoWindow w(WriteZip("first.zip", Folders()));
    const QString second = WriteZip("second.zip", {{"x.txt", "x"}});
    for (const QString end : {"close", "open"}) {
        w.Prompts.fileNames = {w.Archive};
        w.Form.OpenArchiveAction->trigger();
        w.SelectRows("", {end == "close" ? "readme.txt" : "docs2"});
        w.Prompts.answers = {QMessageBox::Yes};
        w.List().setFocus();
        w.Form.DeleteSelectedAction->trigger();
        QVERIFY2(w.Undo().isEnabled(), qPrintable(end));
        QVERIFY2(w.Kept() > 0, qPrintable(end));
        if (end == "close") {
            w.Form.CloseArchiveAction->trigger();
        } else {
            w.Prompts.fileNames = {second};
            w.Form.OpenArchiveAction->trigger();
        }
        QVERIFY2(!w.Undo().isEnabled() && !w.Redo().isEnabled(), qPrintable(end));
        QCOMPARE(w.Undo().text(), QString("Annulla"));
        QCOMPARE(w.Kept(), 0);
    }
}

// Another program wrote the archive after the window's change: "Annulla" leaves its work alone,
// and the status bar says why nothing can be undone any more.
void tst_Undo::anotherProgramsChangeEndsTheHistory()
{
    TUndoWindow w(WriteZip("shared.zip", Folders()));
    w.SelectRows("", {"readme.txt"});
    w.Prompts.answers = {QMessageBox::Yes};
    w.List().setFocus();
    w.Form.DeleteSelectedAction->trigger();
    QVERIFY(w.Undo().isEnabled());
    {
        TZipArchive other;
        other.Open(w.Archive.toStdString());
        TMemoryStream data(std::string("from elsewhere"));
        other.Entries().AddStream("other.txt", 0x20, data, Now());
    }
    w.Undo().trigger();
    QVERIFY(w.Names().contains("other.txt"));
    QVERIFY(!w.Names().contains("readme.txt"));
    QVERIFY(!w.Undo().isEnabled() && !w.Redo().isEnabled());
    QTRY_COMPARE(w.Form.StatusText(1), HistoryLostMessage(hlChangedOnDisk));
    QVERIFY(w.Prompts.captionsAsked.size() == 1); // the delete's question, and no error box
    QCOMPARE(w.Kept(), 0);
    QVERIFY(w.PassesUnzipTest());
}

QTEST_MAIN(tst_Undo)
#include "tst_Undo.moc"
