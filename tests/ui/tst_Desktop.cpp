// The window with the desktop around it: archives named from outside, files dropped from a file
// manager (real drop events carrying text/uri-list), rows dragged out as real files, and
// temporary copies changed by another program going back into the archive.
#include "ScriptedPrompts.h"
#include "ZipFixture.h"
#include "ui/MainWindow.h"
#include "views/ViewDrag.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Five entries on three levels: two folders, a file in each of them and one at the top. Tests
// depend on the order as well as the names: index 1 in LocalOffsets is "docs/a.txt" because it is
// listed second here, after "docs/".
QList<TFixtureEntry> Folders()
{
    return {{"docs/", ""},
            {"docs/a.txt", "alpha"},
            {"docs/sub/", ""},
            {"docs/sub/b.txt", "beta"},
            {"readme.txt", "read me"}};
}

// A main window already on screen, its prompts answered from a script. Prompts has to be declared
// before Form: the form is built with its address, and as members are destroyed in reverse order
// the prompts outlive the form.
struct TWindow
{
    TScriptedPrompts Prompts;
    TMainWindow Form{&Prompts};
    // Raised by the handler that the constructor installs. A test that wants the count for one
    // action sets it to 0 just before that action.
    int Changes = 0;
    int Probes = 0; // files made beside the copies to see that the window has looked at them

    TWindow()
    {
        Form.show();
        // The drops and the tree lookups take their positions from the viewports' geometry, so the
        // constructor waits until the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        // Counts the change notifications the window hears, and passes them on.
        const auto notify = Form.Archive->OnZipChange;
        // The lambda holds its own copy of the handler that was there before. Without the call to
        // it the window would no longer hear of changes in the archive, and the tests would watch
        // a window that had stopped following it.
        Form.Archive->OnZipChange = [this, notify](TZipArchive *Sender, int ChangeType) {
            ++Changes;
            notify(Sender, ChangeType);
        };
    }

    // Returns once the window has looked at its temporary copies after all that was done so far.
    // A new file made beside Copy must be noticed (a file only rewritten there would not be), and
    // the look it starts finds every copy as it is now: a question still owed for an earlier
    // change would have been asked by then.
    void WaitForCopiesChecked(const QString &Copy)
    {
        // The spy must exist before the probe file is written: a signal sent between the two steps
        // would otherwise be missed, and the wait would run to its limit.
        QSignalSpy checked(&Form, &TMainWindow::tempCopiesChecked);
        // The counter makes each probe a new file, "probe1.txt", then "probe2.txt", because a
        // second write to the same name would not count as a new file.
        const QString probe = QString("probe%1.txt").arg(++Probes);
        QVERIFY(WriteFile(QFileInfo(Copy).dir().filePath(probe), "probe"));
        // Waits up to 20 seconds but goes on as soon as the signal has come. On a timeout the
        // macro marks the test as failed and returns from this helper, not from the test that
        // called it.
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
    }

    TZipTreeView &Tree() { return *Form.FolderTree; }
    TZipListView &List() { return *Form.EntryList; }

    // Every entry's name and bytes, sorted by name.
    QStringList Contents()
    {
        QStringList contents;
        TZipEntries &entries = Form.Archive->Entries();
        for (int i = 0; i < entries.Count(); ++i) {
            TMemoryStream data;
            // The data is read through the archive, so a comparison covers what is really stored
            // and not what the list displays. A folder has no data and comes out as its name and
            // "=", for example "docs/=".
            entries[i]->ExtractToStream(data);
            const std::string bytes = data.Bytes();
            contents << QString::fromStdString(entries[i]->ArchiveName()) + "="
                            + QString::fromStdString(bytes);
        }
        // Whole strings are sorted, "=" included. It sorts before the letters, so "docs/=" stands
        // ahead of "docs/a.txt=alpha"; lists of expected contents written by hand must keep that
        // order.
        contents.sort();
        return contents;
    }

    // Searches only the rows the list holds now, so the folder wanted must be shown first. A
    // folder's caption has no slash: the entry "docs/" is found as "docs". The result is -1 when
    // no row matches.
    int Row(const QString &Caption)
    {
        for (int row = 0; row < List().ItemCount(); ++row)
            if (List().ItemCaption(row) == Caption)
                return row;
        return -1;
    }

    // Gives the middle of the folder's node in viewport coordinates, which is what a drop event
    // takes. Finding it has a side effect: the folder becomes the selected one and may be scrolled
    // into view.
    QPoint NodePoint(const QString &Path)
    {
        Tree().SelectFolder(Path);
        QTreeWidgetItem *node = Tree().currentItem();
        Tree().scrollToItem(node);
        return Tree().visualItemRect(node).center();
    }

    // A drop from another program: enter, move and drop events with the files' addresses.
    bool Drop(QWidget *Viewport, QPoint Pos, const QList<QUrl> &Urls)
    {
        // The three events only point to this object. It can live on the stack because sendEvent
        // returns after the event has been handled.
        QMimeData data;
        data.setUrls(Urls);
        QDragEnterEvent enter(Pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &enter);
        QDragMoveEvent move(Pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &move);
        QDropEvent dropped(Pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &dropped);
        // The adding runs once the drop has ended.
        QCoreApplication::processEvents();
        // True only if the enter, move and drop events were all accepted. Tests of refused drops
        // leave the result alone and judge by the messages and the contents.
        return enter.isAccepted() && move.isAccepted() && dropped.isAccepted();
    }
};

// Has a separate program read the archive, so an error shared by the writing and reading code here
// would still show. The result is also false when unzip can't be started or takes over 30 seconds;
// the exit status comes before the exit code because the code means nothing after a crash.
bool PassesUnzipTest(const QString &Archive)
{
    QProcess unzip;
    unzip.start("unzip", {"-tqq", Archive});
    return unzip.waitForFinished(30000) && unzip.exitStatus() == QProcess::NormalExit
           && unzip.exitCode() == 0;
}

} // namespace

class tst_Desktop : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, not just once per test. Replacing the pointer deletes the folder
    // of the row before with all its files, so rows can use the same file names without meeting
    // each other's leftovers.
    void init() { FDir = std::make_unique<QTemporaryDir>(); }
    void openFromOutside_data();
    void openFromOutside();
    void listLoadsEachFolderOnce();
    void droppedFilesAndFoldersAreAddedInOneBatch_data();
    void droppedFilesAndFoldersAreAddedInOneBatch();
    void refusedDropsChangeNothing_data();
    void refusedDropsChangeNothing();
    void folderHoldingTheArchiveLeavesItOut();
    void zipDroppedOnTheEmptyWindowOpensIt();
    void dragOutExtractsOnlyWhenDropped();
    void dragOutKeepsHostileNamesInside();
    void changedCopyGoesBack_data();
    void changedCopyGoesBack();
    void changedCopyWaitsForTheRunningCommand();
    void changedCopyOfAnEncryptedEntryGoesBackEncrypted_data();
    void changedCopyOfAnEncryptedEntryGoesBackEncrypted();

private:
    QString Path(const QString &Name) const { return FDir->filePath(Name); }
    // Name may contain folders, as in "box/drop.zip"; they are made first, since opening a file
    // for writing doesn't create its parents. The full path comes back, ready to be opened or
    // dropped.
    QString WriteZip(const QString &Name, const QList<TFixtureEntry> &Entries)
    {
        QDir().mkpath(QFileInfo(Path(Name)).path());
        WriteFile(Path(Name), MakeZip(Entries).Bytes);
        return Path(Name);
    }
    QString WriteSource(const QString &Name, const QByteArray &Data)
    {
        QDir().mkpath(QFileInfo(Path(Name)).path());
        WriteFile(Path(Name), Data);
        return Path(Name);
    }

    std::unique_ptr<QTemporaryDir> FDir;
};

// "%1" in an expected message stands for the full path of the file, known only once the temporary
// folder exists, so the test fills it in. The message for the damaged archive has no such place.
void tst_Desktop::openFromOutside_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("asked"); // the start of the message shown, "" for none
    QTest::addColumn<bool>("open");
    QTest::newRow("archive") << "good.zip"
                             << "" << true;
    QTest::newRow("missing") << "nothing.zip"
                             << "Il file \"%1\" non esiste." << false;
    QTest::newRow("folder") << "folder"
                            << "\"%1\" è una cartella" << false;
    QTest::newRow("no zip") << "notes.txt"
                            << "Il file \"%1\" non è un archivio ZIP." << false;
    QTest::newRow("empty file") << "empty.zip"
                                << "Il file \"%1\" non è un archivio ZIP." << false;
    QTest::newRow("damaged") << "damaged.zip"
                             << "Questo Zip potrebbe essere danneggiato!" << false;
}

void tst_Desktop::openFromOutside()
{
    QFETCH(QString, file);
    QFETCH(QString, asked);
    QFETCH(bool, open);
    WriteZip("good.zip", Folders());
    TFixture damaged = MakeZip(Folders());
    // Only the first byte of the header that belongs to "docs/a.txt" changes, 'P' to 'X'. The
    // central directory at the end stays intact, so the file is still recognised as an archive and
    // gets the question about damage, not the "no zip" message.
    damaged.Bytes[damaged.LocalOffsets[1]] = 'X'; // second local header's signature
    WriteFile(Path("damaged.zip"), damaged.Bytes);
    WriteSource("notes.txt", "just some text, long enough to be no archive at all");
    WriteSource("empty.zip", QByteArray());
    QDir().mkpath(Path("folder"));

    TWindow w;
    w.Prompts.answers = {QMessageBox::No}; // the damaged archive is not opened
    w.Form.OpenArchiveFile(Path(file));
    QCOMPARE(w.Form.Archive->IsZipFile(), open);
    if (asked.isEmpty()) {
        QVERIFY(w.Prompts.textsAsked.isEmpty());
        QCOMPARE(w.Form.windowTitle(), "Velarc Zip   " + Path(file));
        QVERIFY(w.Form.EditingCommandsEnabled());
        QCOMPARE(w.Tree().topLevelItemCount(), 1);
    } else {
        QCOMPARE(w.Prompts.textsAsked.size(), 1);
        // arg() is called only where there is a "%1", because Qt prints a warning when a string
        // has no place to fill.
        const QString text = asked.contains("%1") ? asked.arg(Path(file)) : asked;
        QVERIFY2(w.Prompts.textsAsked.first().startsWith(text),
                 qPrintable(w.Prompts.textsAsked.first()));
        // After a refusal the window must look as if nothing had been opened: the bare title and
        // an empty list.
        QCOMPARE(w.Form.windowTitle(), QString("Velarc Zip"));
        QCOMPARE(w.List().ItemCount(), 0);
    }
}

// Opening, going into a folder from the list and choosing one in the tree each load the list's
// rows once: the tree following the list to the folder it shows loads nothing more.
void tst_Desktop::listLoadsEachFolderOnce()
{
    const QString archive = WriteZip("once.zip", Folders());
    TWindow w;
    int loads = 0;
    // modelReset is sent once a reset is complete, so the row count read in the lambda is the new
    // one. A reset that leaves the list empty is not counted as a load.
    QObject::connect(w.List().ItemView()->model(), &QAbstractItemModel::modelReset, &w.Form,
                     [&] { loads += w.List().ItemCount() > 0 ? 1 : 0; });
    w.Form.OpenArchiveFile(archive);
    QCOMPARE(loads, 1);
    QCOMPARE(w.List().FilterFolder(), QString());
    w.Form.ShowFolder("docs/");
    QCOMPARE(loads, 2);
    QCOMPARE(w.List().FilterFolder(), QString("docs/"));
    // The tree has followed the list into "docs/". Had that caused another load, the count would
    // be above 2 here and the check for 3 further down would fail.
    QCOMPARE(TZipTreeView::NodePath(w.Tree().currentItem()), QString("docs/"));
    w.Tree().SelectFolder("");
    QCOMPARE(loads, 3);
    QCOMPARE(w.List().FilterFolder(), QString());
}

void tst_Desktop::droppedFilesAndFoldersAreAddedInOneBatch_data()
{
    QTest::addColumn<bool>("ontoTree");
    QTest::addColumn<QString>("folder");
    QTest::newRow("list at the top") << false << "";
    QTest::newRow("list showing docs") << false << "docs/";
    QTest::newRow("tree node docs/sub") << true << "docs/sub/";
}

// Drops a folder and a file in one go and checks where they land, that the archive reports a
// single change, and that the progress bar counts the items.
void tst_Desktop::droppedFilesAndFoldersAreAddedInOneBatch()
{
    QFETCH(bool, ontoTree);
    QFETCH(QString, folder);
    const QString archive = WriteZip("drop.zip", Folders());
    // Two items from one folder of the file manager: a folder tree and a file.
    WriteSource("home/pics/x.png", "png bytes");
    WriteSource("home/pics/deep/y.txt", "deep bytes");
    QDir().mkpath(Path("home/pics/empty"));
    WriteSource("home/c.txt", "c bytes");

    TWindow w;
    w.Form.OpenArchiveFile(archive);
    const QStringList before = w.Contents();
    // Set to zero after opening, so that only notifications caused by the drop are counted.
    w.Changes = 0;
    QWidget *viewport;
    QPoint at;
    if (ontoTree) {
        // The order matters: NodePoint selects the folder it looks up, so the tree can be moved
        // back to the top only after the point has been taken.
        at = w.NodePoint(folder);
        w.Tree().SelectFolder(""); // the drop goes where it lands, not where the tree stands
        viewport = w.Tree().viewport();
    } else {
        w.Tree().SelectFolder(folder);
        viewport = w.List().ItemView()->viewport();
        // Close to the bottom edge, away from the rows at the top, so that the drop is meant for
        // the folder shown and not for a folder's row.
        at = QPoint(5, viewport->height() - 5);
    }
    QList<QPoint> steps; // each position of the bar, with its maximum
    QObject::connect(w.Form.ProgressBar, &QProgressBar::valueChanged, &w.Form,
                     [&](int Value) { steps << QPoint(Value, w.Form.ProgressBar->maximum()); });
    QVERIFY(
        w.Drop(viewport, at,
               {QUrl::fromLocalFile(Path("home/pics")), QUrl::fromLocalFile(Path("home/c.txt"))}));
    QVERIFY(w.Prompts.textsAsked.isEmpty());
    // Six entries are added, yet one notification is expected. An addition done entry by entry
    // would give a higher count.
    QCOMPARE(w.Changes, 1);
    QStringList expected = before;
    // The two dropped items become six entries: the file, three folders and the two files in them.
    // Names start at the dropped item and get the target folder in front: with "docs/" the deepest
    // file becomes "docs/pics/deep/y.txt".
    expected << folder + "c.txt=c bytes"
             << folder + "pics/=" << folder + "pics/deep/=" << folder + "pics/deep/y.txt=deep bytes"
             << folder + "pics/empty/=" << folder + "pics/x.png=png bytes";
    expected.sort();
    QCOMPARE(w.Contents(), expected);
    // In each point x is the bar's value and y its maximum, so this looks for the moment when
    // three of six items were done. The maximum of 6 shows that the items inside the folder are
    // counted, not the two that were dropped.
    QVERIFY(steps.contains(QPoint(3, 6))); // the bar went through the six items, then back
    QCOMPARE(w.Form.ProgressBar->value(), 0);
    QVERIFY(PassesUnzipTest(archive));
}

void tst_Desktop::refusedDropsChangeNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("asked");
    QTest::newRow("read-only archive")
        << "home/c.txt" << true << "L'archivio è in sola lettura: non si possono aggiungere files.";
    QTest::newRow("remote address") << "https://example.org/c.txt" << false
                                    << "Si possono aggiungere solo files locali: "
                                       "\"https://example.org/c.txt\" non lo è.";
    QTest::newRow("the archive itself")
        << "drop.zip" << false << "L'archivio non può essere aggiunto dentro se stesso.";
    QTest::newRow("name already there")
        << "home/readme.txt" << false << "Il file esiste già dentro lo zip!";
    // A newline separates several dropped items. These two come from different folders but would
    // both be stored as "c.txt", so they clash with each other although the archive holds no such
    // name yet.
    QTest::newRow("two files of one name")
        << "home/c.txt\nother/c.txt" << false << "Il file esiste già dentro lo zip!";
}

void tst_Desktop::refusedDropsChangeNothing()
{
    QFETCH(QString, url);
    QFETCH(bool, readOnly);
    QFETCH(QString, asked);
    const QString archive = WriteZip("drop.zip", Folders());
    WriteSource("home/c.txt", "c bytes");
    WriteSource("home/readme.txt", "another readme");
    WriteSource("other/c.txt", "another c");
    // The write permission has to go before the window opens the archive, since the test checks
    // ReadOnly() directly after opening.
    if (readOnly)
        QVERIFY(::chmod(QFile::encodeName(archive).constData(), 0444) == 0);

    TWindow w;
    w.Form.OpenArchiveFile(archive);
    QCOMPARE(w.Form.Archive->ReadOnly(), readOnly);
    const QStringList before = w.Contents();
    QList<QUrl> addresses;
    // An item with a colon is taken as a complete address; one without is a name in the temporary
    // folder. "home/c.txt\nother/c.txt" gives two local addresses.
    for (const QString &item : url.split('\n'))
        addresses << (item.contains(':') ? QUrl(item) : QUrl::fromLocalFile(Path(item)));
    w.Drop(w.List().ItemView()->viewport(), QPoint(5, 5), addresses);
    // Compares the whole list, so exactly one message may appear, even when two files were
    // dropped.
    QCOMPARE(w.Prompts.textsAsked, QStringList{asked});
    QCOMPARE(w.Contents(), before);
    QVERIFY(PassesUnzipTest(archive));
}

void tst_Desktop::folderHoldingTheArchiveLeavesItOut()
{
    const QString archive = WriteZip("box/drop.zip", {{"a.txt", "alpha"}});
    WriteSource("box/b.txt", "beta");
    // A link to the archive under another name is stored as the link it is, as the add
    // commands store links, and never read.
    QVERIFY(QFile::link(archive, Path("box/other-name.zip")));
    TWindow w;
    w.Form.OpenArchiveFile(archive);
    QVERIFY(
        w.Drop(w.List().ItemView()->viewport(), QPoint(5, 5), {QUrl::fromLocalFile(Path("box"))}));
    QVERIFY(w.Prompts.textsAsked.isEmpty());
    // "box/drop.zip" is missing from the list although the folder held it, and no message was
    // shown. That differs from dropping the archive by itself, which is refused with a message.
    // The link's data is the path it points to.
    QCOMPARE(w.Contents(), (QStringList{"a.txt=alpha", "box/=", "box/b.txt=beta",
                                        "box/other-name.zip=" + archive}));
    QVERIFY(PassesUnzipTest(archive));
}

void tst_Desktop::zipDroppedOnTheEmptyWindowOpensIt()
{
    const QString archive = WriteZip("dropped.zip", Folders());
    WriteSource("notes.txt", "text");
    TWindow w;
    // A file that is no archive has nowhere to go.
    w.Drop(w.Tree().viewport(), QPoint(5, 5), {QUrl::fromLocalFile(Path("notes.txt"))});
    w.Drop(w.List().ItemView()->viewport(), QPoint(5, 5), {QUrl::fromLocalFile(Path("notes.txt"))});
    // One message for the tree and one for the list. The same number is checked at the end, which
    // shows that opening an archive by a drop asks nothing.
    QCOMPARE(w.Prompts.textsAsked.size(), 2);
    QVERIFY(w.Prompts.textsAsked.first().startsWith("Nessun archivio zip aperto"));
    QVERIFY(!w.Form.Archive->IsZipFile());
    // The archive opens, dropped on the list as on the rest of the window.
    w.Drop(w.List().ItemView()->viewport(), QPoint(5, 5), {QUrl::fromLocalFile(archive)});
    QVERIFY(w.Form.Archive->IsZipFile());
    QCOMPARE(w.Form.windowTitle(), "Velarc Zip   " + archive);
    // With the archive closed the window is empty again, so the next drop has to open the file;
    // with it still open the drop would be an attempt to add.
    w.Form.CloseArchiveAction->trigger();
    w.Drop(w.Form.ToolBar, QPoint(5, 5), {QUrl::fromLocalFile(archive)});
    QVERIFY(w.Form.Archive->IsZipFile());
    QCOMPARE(w.Prompts.textsAsked.size(), 2);
}

void tst_Desktop::dragOutExtractsOnlyWhenDropped()
{
    const QString archive = WriteZip("out.zip", Folders());
    // Declared outside the block so that the path is still known after the window is gone.
    QString dragFolder;
    {
        TWindow w;
        w.Form.OpenArchiveFile(archive);
        w.Tree().SelectFolder("");
        w.List().ClearSelection();
        w.List().SetItemSelected(w.Row("docs"), true);
        w.List().SetItemSelected(w.Row("readme.txt"), true);
        // The data the drag carries, made as a drag makes it.
        const std::unique_ptr<QMimeData> data(NewViewDragData(&w.List()));
        QDragEnterEvent probe(QPoint(1, 1), Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCOMPARE(ViewDragSource(&probe), &w.List()); // moves inside the window still work
        QVERIFY(data->hasUrls());
        const QString temp = w.Form.TempCopyFolder();
        // The data already says that it has addresses, yet nothing has been extracted. A drag that
        // is given up therefore costs no extraction.
        QVERIFY(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        // This request is what starts the extraction. From here on the copies exist on disk, in a
        // folder of their own below the window's temporary folder.
        const QList<QUrl> urls = data->urls(); // what a file manager asks for on the drop
        QCOMPARE(urls.size(), 2);
        const QString docs = urls[0].toLocalFile();
        const QString readme = urls[1].toLocalFile();
        dragFolder = QFileInfo(docs).path();
        QVERIFY(dragFolder.startsWith(temp + "/"));
        QCOMPARE(QFileInfo(docs).fileName(), QString("docs"));
        QVERIFY(QFileInfo(docs).isDir());
        QCOMPARE(ReadFile(docs + "/a.txt"), QByteArray("alpha"));
        QCOMPARE(ReadFile(docs + "/sub/b.txt"), QByteArray("beta"));
        QCOMPARE(ReadFile(readme), QByteArray("read me"));
        QCOMPARE(readme, dragFolder + "/readme.txt");
        // Asking again extracts nothing new.
        QCOMPARE(data->urls(), urls);
        // Still one folder after the second request: the addresses of the first were used again.
        QCOMPARE(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        // The text/uri-list format ends its lines with CR LF, so the empty part after the last one
        // is skipped before comparing.
        QCOMPARE(QString::fromUtf8(data->data("text/uri-list")).split("\r\n", Qt::SkipEmptyParts),
                 (QStringList{urls[0].toString(), urls[1].toString()}));
    }
    // The copies go with the window.
    QVERIFY(!QFileInfo::exists(dragFolder));
}

void tst_Desktop::dragOutKeepsHostileNamesInside()
{
    const QString archive =
        WriteZip("hostile.zip", {{"../evil.txt", "evil"}, {"good.txt", "good"}});
    TWindow w;
    w.Form.OpenArchiveFile(archive);
    // Asks the window for the copies directly, with no drag data in between. The bad name comes
    // first, so the test also shows that the entries after it are still extracted.
    const QList<QUrl> urls = w.Form.ExtractForDrag({"../evil.txt", "good.txt"});
    QCOMPARE(urls.size(), 1);
    QCOMPARE(ReadFile(urls.first().toLocalFile()), QByteArray("good"));
    QCOMPARE(w.Prompts.textsAsked.size(), 1); // the refused entry is named
    QVERIFY(w.Prompts.textsAsked.first().contains("../evil.txt"));
    // Copies for a drag go into a folder below this one, so "../evil.txt" would land right here.
    // The folder above is checked as well, in case the name were taken from here.
    QDir above(w.Form.TempCopyFolder());
    QVERIFY(!QFileInfo::exists(above.filePath("evil.txt")));
    above.cdUp();
    QVERIFY(!QFileInfo::exists(above.filePath("evil.txt")));
}

void tst_Desktop::changedCopyGoesBack_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Yes") << false << int(QMessageBox::Yes) << "beta, edited";
    QTest::newRow("No") << false << int(QMessageBox::No) << "beta";
    // With a read-only archive there is nothing to choose: the message only informs and is closed
    // with Ok, and the old data stays.
    QTest::newRow("read-only") << true << int(QMessageBox::Ok) << "beta";
}

void tst_Desktop::changedCopyGoesBack()
{
    QFETCH(bool, readOnly);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    const QString archive = WriteZip("edit.zip", Folders());
    if (readOnly)
        QVERIFY(::chmod(QFile::encodeName(archive).constData(), 0444) == 0);
    TWindow w;
    w.Form.OpenArchiveFile(archive);
    w.Tree().SelectFolder("docs/sub/");
    w.List().ClearSelection();
    w.List().SetItemSelected(w.Row("b.txt"), true);
    w.Form.ListOpenAction->trigger();
    QCOMPARE(w.Prompts.documentsOpened.size(), 1);
    // The scripted prompts record the path that would have been handed to another program. Writing
    // to that file later plays the part of the program saving it.
    const QString copy = w.Prompts.documentsOpened.first();
    w.WaitForCopiesChecked(copy);
    QVERIFY(w.Prompts.textsAsked.isEmpty()); // making the copy is no change

    // Scripted only after the check that nothing has been asked so far, so this answer belongs to
    // the question about the edit.
    w.Prompts.answers = {QMessageBox::StandardButton(answer)};
    QVERIFY(WriteFile(copy, "beta, edited"));
    QTRY_COMPARE(w.Prompts.textsAsked.size(), 1);
    QCOMPARE(w.Prompts.captionsAsked, QStringList{"Aggiorna archivio"});
    QCOMPARE(w.Prompts.iconsAsked.first(),
             readOnly ? QMessageBox::Information : QMessageBox::Question);
    QVERIFY(
        w.Prompts.textsAsked.first().startsWith("Il file \"docs/sub/b.txt\" è stato modificato"));
    QStringList expected{"docs/=", "docs/a.txt=alpha", "docs/sub/=", "docs/sub/b.txt=" + stored,
                         "readme.txt=read me"};
    QCOMPARE(w.Contents(), expected);
    if (!readOnly)
        QVERIFY(PassesUnzipTest(archive));
    // One change, one question.
    w.WaitForCopiesChecked(copy);
    QCOMPARE(w.Prompts.textsAsked.size(), 1);
}

void tst_Desktop::changedCopyWaitsForTheRunningCommand()
{
    const QString archive = WriteZip("busy.zip", Folders());
    TWindow w;
    w.Form.OpenArchiveFile(archive);
    w.List().ClearSelection();
    w.List().SetItemSelected(w.Row("readme.txt"), true);
    w.Form.ListOpenAction->trigger();
    const QString copy = w.Prompts.documentsOpened.first();
    w.Prompts.answers = {QMessageBox::Yes};
    // QVERIFY inside the lambda returns from the lambda only. The checks after RunCommand are
    // still reached if one in here fails.
    w.Form.RunCommand([&] {
        // The window goes on processing events while the command runs: the change is noticed,
        // and its question is put off until the command has ended.
        QSignalSpy deferred(&w.Form, &TMainWindow::tempCopiesCheckDeferred);
        QVERIFY(WriteFile(copy, "read me again"));
        QTRY_VERIFY_WITH_TIMEOUT(!deferred.isEmpty(), 20000);
        QVERIFY(w.Prompts.textsAsked.isEmpty());
    });
    // The answer was scripted before the command began, because the question may come at any
    // moment once the command has ended.
    QTRY_COMPARE(w.Prompts.textsAsked.size(), 1);
    QVERIFY(w.Contents().contains("readme.txt=read me again"));
}

void tst_Desktop::changedCopyOfAnEncryptedEntryGoesBackEncrypted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("reopened"); // the password that opened the entry is forgotten
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<QString>("stored");
    QTest::newRow("AES") << int(ekAes) << false << QStringList{} << "beta, edited";
    QTest::newRow("ZipCrypto") << int(ekZipCrypto) << false << QStringList{} << "beta, edited";
    QTest::newRow("AES, password asked again")
        << int(ekAes) << true << QStringList{"wrong", "secret"} << "beta, edited";
    // A null string stands for a password prompt that the user closes without an answer, unlike
    // "wrong" above, which is an answer and leads to a second prompt.
    QTest::newRow("ZipCrypto, password not given")
        << int(ekZipCrypto) << true << QStringList{QString()} << "beta";
}

void tst_Desktop::changedCopyOfAnEncryptedEntryGoesBackEncrypted()
{
    QFETCH(int, kind);
    QFETCH(bool, reopened);
    QFETCH(QStringList, passwords);
    QFETCH(QString, stored);
    const QString archive = Path("locked.zip");
    {
        // The block closes the stream before the archive is opened by name below. The same goes
        // for the next block, which lets go of the archive before the window opens it.
        TFileStream file(archive.toStdString(), fmCreate);
        TZipArchive::CreateZip(file);
    }
    {
        TZipArchive zip;
        zip.Open(archive.toStdString());
        TMemoryStream plain(std::string("read me"));
        zip.Entries().AddStream("readme.txt", 0x20, plain, Now());
        // The password is set between the two additions, so "readme.txt" is stored plain and only
        // "b.txt" is encrypted.
        zip.SetPassword(TPassword("secret"), TEncryptionKind(kind));
        TMemoryStream beta(std::string("beta"));
        zip.Entries().AddStream("b.txt", 0x20, beta, Now());
    }
    TWindow w;
    w.Form.OpenArchiveFile(archive);
    w.List().ClearSelection();
    w.List().SetItemSelected(w.Row("b.txt"), true);
    w.Prompts.passwords = {"secret"};
    w.Form.ListOpenAction->trigger();
    QCOMPARE(w.Prompts.documentsOpened.size(), 1);
    const QString copy = w.Prompts.documentsOpened.first();
    QCOMPARE(ReadFile(copy), QByteArray("beta"));
    // Opening the archive again drops the remembered password, while the copy made earlier is
    // still watched. Its change must then lead to a new password prompt.
    if (reopened)
        w.Form.OpenArchiveFile(archive);

    // Forgets the prompt shown for opening the entry, so that the count below covers only those
    // asked while the change goes back.
    w.Prompts.passwordTexts.clear();
    w.Prompts.passwords = passwords;
    // The first answer accepts the update. The second is needed only when no password is given, to
    // close the message saying that the archive was not updated.
    w.Prompts.answers = {QMessageBox::Yes, QMessageBox::Ok};
    QVERIFY(WriteFile(copy, "beta, edited"));
    QTRY_VERIFY(!w.Prompts.captionsAsked.isEmpty());
    // The first message may be followed by others, so one more full look at the copies is awaited
    // before they are counted.
    w.WaitForCopiesChecked(copy);
    QCOMPARE(w.Prompts.passwordTexts.size(), int(passwords.size()));
    const bool given = stored != "beta";
    // Without the password the user is told that the archive keeps the entry as it was.
    QCOMPARE(w.Prompts.captionsAsked.size(), given ? 1 : 2);
    if (!given)
        QVERIFY(w.Prompts.textsAsked.last().contains("non è stato aggiornato"));

    // A second archive object reads the file from disk, so the checks don't depend on what the
    // window keeps in memory.
    TZipArchive check;
    check.Open(archive.toStdString());
    const int index = check.Entries().IndexOf("b.txt");
    QVERIFY(index >= 0);
    TZipEntry &entry = *check.Entries()[index];
    QVERIFY(entry.Encrypted());
    // An AES entry shows kAesMethod as its compression method in the central directory; a
    // ZipCrypto entry must not. This proves that the entry kept its kind of encryption, not just
    // that it is encrypted.
    QCOMPARE(entry.CentralRecord.CompressionMethod == kAesMethod, kind == ekAes);
    check.OnPassword = [](TZipArchive *, const std::string &, TPassword &Password, bool &) {
        Password = TPassword("secret");
    };
    TMemoryStream data;
    entry.ExtractToStream(data);
    QCOMPARE(QString::fromStdString(data.Bytes()), stored);
    // A separate program tests the encrypted entry with the same password. If it can't be started,
    // waitForFinished returns false and the test fails.
    QProcess sevenZip;
    sevenZip.start("7zz", {"t", "-bd", "-psecret", archive});
    QVERIFY(sevenZip.waitForFinished(30000));
    QCOMPARE(sevenZip.exitCode(), 0);
}

QTEST_MAIN(tst_Desktop)
#include "tst_Desktop.moc"
