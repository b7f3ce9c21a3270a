// The file manager's commands run without the main window: extracting here, into a folder and
// into one asked for, compressing through the create dialog and adding to an archive, each
// through the real task and its progress window, with the user's answers scripted. A stop at
// "Interrompi" leaves nothing half made; a damaged archive ends with status 1 and a report.
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "engine/ZipArchive.h"
#include "ui/CreateDialog.h"
#include "ui/DesktopTask.h"
#include "ui/MainWindow.h"
#include "ui/ProgressWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {

// Text that deflates to about half its size, spread over several 64 KiB blocks.
QByteArray Letters(int Size, quint32 Seed)
{
    // A simple generator whose 32-bit state wraps around. Bits 16 to 19 choose one of the letters
    // 'a' to 'p': Seed 1 becomes 1103527590, shifted right 16838, modulo 16 this is 6, so the
    // first letter is 'g'. The same size and seed give the same bytes, so a test can build its
    // expected data anew instead of keeping it.
    QByteArray data(Size, '\0');
    for (int i = 0; i < Size; ++i) {
        Seed = Seed * 1103515245u + 12345u;
        data[i] = char('a' + (Seed >> 16) % 16);
    }
    return data;
}

// Every file and folder under Folder, relative to it, sorted; hidden ones included, so a
// temporary name left behind shows.
QStringList Tree(const QString &Folder)
{
    QStringList found;
    QDirIterator it(Folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The slash tells folders from files in the expected lists. It also takes part in the
        // sorting: a space sorts before it, so "pack (2)/" comes ahead of "pack/".
        found << QDir(Folder).relativeFilePath(path) + (it.fileInfo().isDir() ? "/" : "");
    }
    found.sort();
    return found;
}

// The entries of Archive by name, each with its data ("/" for a folder, "-> target" for a link),
// read with Password when given.
QMap<QString, QByteArray> Contents(const QString &Archive, const QString &Password = {})
{
    // Extracts everything to a folder of its own and reads the results from disk, so the
    // comparison covers the extraction as well as the stored data.
    QTemporaryDir out;
    TZipArchive zip;
    zip.Open(Archive.toStdString());
    if (!Password.isEmpty())
        zip.SetPassword(TPassword(Password.toStdString()));
    zip.ExtractAll(out.path().toStdString());
    QMap<QString, QByteArray> contents;
    for (int i = 0; i < zip.Entries().Count(); ++i) {
        const QString name = QString::fromStdString(zip.Entries()[i]->Name());
        const QFileInfo file(out.filePath(name));
        // Links are tested first because reading one as a file would give the data of its target.
        // read_symlink returns the target as written, so a relative link stays "-> deep/c.txt" and
        // is not turned into a full path.
        contents[name] = file.isSymLink()
                             ? "-> "
                                   + QByteArray::fromStdString(
                                       std::filesystem::read_symlink(file.filePath().toStdString()))
                         : name.endsWith('/') ? QByteArray("/")
                                              : ReadFile(file.filePath());
    }
    return contents;
}

// Sets only the folder and the name; the other options keep their defaults, and tests that need
// more change the result.
TCreateOptions Answer(const QString &Folder, const QString &Name)
{
    TCreateOptions options;
    options.Folder = Folder;
    options.Name = Name;
    return options;
}

} // namespace

// Each test puts files in the temporary folder, carries out a request through Run and then checks
// the status, the files and the messages. The statuses expected here are 0 for work done, 1 when
// something failed and was reported, and 2 when the user stopped or cancelled or the request was
// refused.
class tst_DesktopTask : public TArchiveTest
{
    Q_OBJECT

    // A run of Request with Prompts; StopAt > 0 clicks "Interrompi" at that progress event.
    int Run(TScriptedPrompts &Prompts, const TDesktopRequest &Request, int StopAt = 0,
            int *Events = nullptr)
    {
        TDesktopTask task(Prompts, Request);
        int events = 0;
        task.OnProgress = [&] {
            QVERIFY(task.Window()->isVisible());
            // The count is raised before it is compared, so the first event is number 1 and a
            // StopAt of 0 never matches. The click happens inside the progress event, while the
            // task is still at work.
            if (++events == StopAt)
                QTest::mouseClick(task.Window()->StopButton, Qt::LeftButton);
        };
        const int status = task.Run();
        // Puts the task's own list of failures into the test log, which explains a status that was
        // not expected.
        if (!task.Failures().isEmpty())
            qInfo("%s", qPrintable(task.Failures().join('\n')));
        if (Events)
            *Events = events;
        // QVERIFY contains a return without a value, which a function returning int can't have.
        // The lambda gives it a place where that is allowed.
        [&] { QVERIFY(!task.Window()->isVisible()); }();
        return status;
    }

    // Three files of 300 KiB in the stored archive Name, and their data.
    QString BigZip(const QString &Name, QList<TFixtureEntry> &Entries)
    {
        // Each file has 307200 bytes, nearly five blocks of 64 KiB, so that a run has enough
        // progress events to be stopped in the middle. Entries is filled for the caller, who
        // compares the extracted files with it.
        Entries = {{"one.txt", Letters(300 * 1024, 1)},
                   {"d/two.txt", Letters(300 * 1024, 2)},
                   {"d/three.txt", Letters(300 * 1024, 3)}};
        return WriteZip(Name, Entries);
    }

private slots:
    void extractHere_data();
    void extractHere();
    void extractIntoFolder_data();
    void extractIntoFolder();
    void extractAsksBeforeOverwriting();
    void compressWithTheDialogsAnswers_data();
    void compressWithTheDialogsAnswers();
    void compressAsksBeforeReplacing();
    void addToKeepsWhatWasThere();
    void stopLeavesNothingHalfMade_data();
    void stopLeavesNothingHalfMade();
    void damagedArchiveEndsWithOneAndAReport_data();
    void damagedArchiveEndsWithOneAndAReport();
    void createDialogChecksWhatItHandsBack();
    void mainWindowCreatesFromFilesAndOpens();
};

// The rows cover the choice of where to extract. Several items at the top get a new folder named
// after the archive, while a single file or folder comes out directly beside it. If the new
// folder's name is taken, a number is added: "pack (2)".
void tst_DesktopTask::extractHere_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("before"); // folders standing beside the archive
    QTest::addColumn<QStringList>("after");  // what stands there then, the archive left out
    QTest::newRow("several top items")
        << QStringList{"a.txt", "d/b.txt"} << QStringList{}
        << QStringList{"pack/", "pack/a.txt", "pack/d/", "pack/d/b.txt"};
    QTest::newRow("single top folder") << QStringList{"only/", "only/a.txt"} << QStringList{}
                                       << QStringList{"only/", "only/a.txt"};
    QTest::newRow("single top file")
        << QStringList{"a.txt"} << QStringList{"pack/"} << QStringList{"a.txt", "pack/"};
    QTest::newRow("name taken") << QStringList{"a.txt", "b.txt"} << QStringList{"pack/"}
                                << QStringList{"pack (2)/", "pack (2)/a.txt", "pack (2)/b.txt",
                                               "pack/"};
}

void tst_DesktopTask::extractHere()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QList<TFixtureEntry> fixture;
    // A file's data is made from the last part of its name: "d/b.txt" holds "data of b.txt". The
    // check at the end builds it the same way from the extracted path, so it works whatever folder
    // was put in front.
    for (const QString &name : entries)
        fixture.append({name.toUtf8(), name.endsWith('/')
                                           ? QByteArray()
                                           : "data of " + name.section('/', -1).toUtf8()});
    const QString archive = WriteZip("pack.zip", fixture);
    for (const QString &folder : before)
        QVERIFY(QDir().mkpath(Path(folder)));
    TScriptedPrompts prompts;
    QCOMPARE(Run(prompts, {dmExtractHere, {}, {archive}}), 0);
    // The archive lies in the same folder and shows up in the tree, so it is added to the expected
    // names. The list is then sorted again to match the order that Tree gives.
    QStringList expected = after + QStringList{"pack.zip"};
    expected.sort();
    QCOMPARE(Tree(FDir->path()), expected);
    for (const QString &name : after)
        if (!name.endsWith('/'))
            QCOMPARE(ReadFile(Path(name)), "data of " + name.section('/', -1).toUtf8());
    QVERIFY(prompts.textsAsked.isEmpty());
}

void tst_DesktopTask::extractIntoFolder_data()
{
    QTest::addColumn<bool>("asked");
    QTest::newRow("--extract-to") << false;
    QTest::newRow("--extract asks for the folder") << true;
}

void tst_DesktopTask::extractIntoFolder()
{
    QFETCH(bool, asked);
    const QString first = WriteZip("first.zip", {{"a.txt", "A"}, {"d/", ""}});
    const QString second = WriteZip("second.zip", {{"d/b.txt", "B"}});
    const QString target = Path("out/new");
    TScriptedPrompts prompts;
    // Scripted for both rows, though only --extract has to ask. The check of browseStarts at the
    // end shows that --extract-to never opened the folder dialog.
    prompts.folders = {target};
    const TDesktopRequest request = {
        asked ? dmExtract : dmExtractTo, asked ? QString() : target, {first, second}};
    // Both archives go into one folder that doesn't exist yet. "d/" comes from the first and
    // "d/b.txt" from the second, so the second must accept a folder that is already there.
    QCOMPARE(Run(prompts, request), 0);
    QCOMPARE(Tree(target), (QStringList{"a.txt", "d/", "d/b.txt"}));
    QCOMPARE(ReadFile(target + "/d/b.txt"), QByteArray("B"));
    // One entry for two archives: the folder is asked for once, starting where the archives lie.
    QCOMPARE(prompts.browseStarts, asked ? QStringList{FDir->path()} : QStringList{});
}

void tst_DesktopTask::extractAsksBeforeOverwriting()
{
    const QString archive = WriteZip("a.zip", {{"x.txt", "new x"}, {"y.txt", "new y"}});
    const QString target = Path("out");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(WriteFile(target + "/x.txt", "old x"));
    QVERIFY(WriteFile(target + "/y.txt", "old y"));
    TScriptedPrompts prompts;
    // One answer for each file that is in the way: "x.txt" is replaced and "y.txt" is left. The
    // expected status is 0, so a skipped file doesn't count as a failure.
    prompts.overwriteAnswers = {oaOverwrite, oaSkip};
    QCOMPARE(Run(prompts, {dmExtractTo, target, {archive}}), 0);
    QCOMPARE(prompts.overwriteAsked.size(), 2);
    QCOMPARE(ReadFile(target + "/x.txt"), QByteArray("new x"));
    QCOMPARE(ReadFile(target + "/y.txt"), QByteArray("old y"));
}

void tst_DesktopTask::compressWithTheDialogsAnswers_data()
{
    QTest::addColumn<int>("encryption");
    QTest::addColumn<bool>("followLinks");
    QTest::newRow("plain, links kept") << int(ekNone) << false;
    QTest::newRow("AES-256, links followed") << int(ekAes) << true;
    QTest::newRow("ZipCrypto") << int(ekZipCrypto) << false;
}

void tst_DesktopTask::compressWithTheDialogsAnswers()
{
    QFETCH(int, encryption);
    QFETCH(bool, followLinks);
    const QString src = Path("src");
    QVERIFY(QDir().mkpath(src + "/sub/deep"));
    QVERIFY(WriteFile(src + "/report.txt", "report"));
    QVERIFY(WriteFile(src + "/sub/b.txt", Letters(100 * 1024, 5)));
    QVERIFY(WriteFile(src + "/sub/deep/c.txt", "c"));
    // The target is relative to the folder that holds the link. Kept as a link, it must come out
    // of the archive with exactly this text.
    QVERIFY(QFile::link("deep/c.txt", src + "/sub/link.txt"));
    QVERIFY(QDir().mkpath(Path("dest")));

    TScriptedPrompts prompts;
    // The name has no extension on purpose: the archive is expected as "made.zip".
    TCreateOptions answer = Answer(Path("dest"), "made");
    answer.Level = ctFast;
    answer.Encryption = TEncryptionKind(encryption);
    if (answer.Encryption != ekNone)
        answer.Password = TPassword("segreto");
    answer.FollowLinks = followLinks;
    prompts.createAnswers = {answer};
    // The second item ends with a slash, and its entries must still be named from "sub/" on,
    // without the path that leads there.
    QCOMPARE(Run(prompts, {dmCompress, {}, {src + "/report.txt", src + "/sub/"}}), 0);

    // Proposed: the first item's name in its folder.
    QCOMPARE(prompts.createProposals.size(), 1);
    QCOMPARE(prompts.createProposals[0].Folder, src);
    QCOMPARE(prompts.createProposals[0].Name, QString("report.zip"));
    QCOMPARE(Tree(Path("dest")), QStringList{"made.zip"});
    const QMap<QString, QByteArray> expected = {
        {"report.txt", "report"},
        {"sub/", "/"},
        {"sub/b.txt", Letters(100 * 1024, 5)},
        {"sub/deep/", "/"},
        {"sub/deep/c.txt", "c"},
        {"sub/link.txt", followLinks ? QByteArray("c") : QByteArray("-> deep/c.txt")}};
    QCOMPARE(Contents(Path("dest/made.zip"), encryption == ekNone ? QString() : "segreto"),
             expected);
    TZipArchive zip;
    zip.Open(Path("dest/made.zip").toStdString());
    // Being readable with the password doesn't prove that an entry was encrypted, so the entry's
    // own flag is checked too.
    const TZipEntry &report = *zip.Entries()[zip.Entries().IndexOf("report.txt")];
    QCOMPARE(report.Encrypted(), encryption != ekNone);
    QVERIFY(prompts.textsAsked.isEmpty());
}

void tst_DesktopTask::compressAsksBeforeReplacing()
{
    QVERIFY(WriteFile(Path("a.txt"), "a"));
    QVERIFY(WriteFile(Path("taken.zip"), "not yet an archive"));
    TScriptedPrompts prompts;
    // "No" brings the dialog back with the same answer; the second time the user says "Sì".
    prompts.createAnswers = {Answer(FDir->path(), "taken.zip"), Answer(FDir->path(), "taken")};
    prompts.answers = {QMessageBox::No, QMessageBox::Yes};
    QCOMPARE(Run(prompts, {dmCompress, {}, {Path("a.txt")}}), 0);
    QCOMPARE(prompts.createProposals.size(), 2);
    QCOMPARE(prompts.createProposals[0].Name, QString("a.zip"));
    // The second proposal is the user's former answer and not the name first worked out from
    // "a.txt".
    QCOMPARE(prompts.createProposals[1].Name, QString("taken.zip"));
    QCOMPARE(prompts.textsAsked.size(), 2);
    QVERIFY(prompts.textsAsked[0].contains("taken.zip"));
    // The file held plain text before, so being able to open it as an archive shows that it was
    // replaced and not added to.
    QCOMPARE(Contents(Path("taken.zip")), (QMap<QString, QByteArray>{{"a.txt", "a"}}));

    // Cancelled: nothing is made, and the status says nothing was done.
    TScriptedPrompts cancelled;
    // No answer is scripted for the dialog here, which counts as cancelling it.
    QCOMPARE(Run(cancelled, {dmCompress, {}, {Path("a.txt")}}), 2);
    QCOMPARE(Tree(FDir->path()), (QStringList{"a.txt", "taken.zip"}));
}

void tst_DesktopTask::addToKeepsWhatWasThere()
{
    const QString archive = WriteZip("a.zip", {{"old.txt", "old"}, {"d/", ""}});
    QVERIFY(QDir().mkpath(Path("src/d")));
    QVERIFY(WriteFile(Path("src/d/new.txt"), "new"));
    QVERIFY(WriteFile(Path("src/top.txt"), "top"));
    TScriptedPrompts prompts;
    // For this mode the target is the archive and the paths are the items to add. The folder "d/"
    // is in the archive already; it must be neither an error nor a reason to ask.
    QCOMPARE(Run(prompts, {dmAddTo, archive, {Path("src/d"), Path("src/top.txt")}}), 0);
    QCOMPARE(Contents(archive),
             (QMap<QString, QByteArray>{
                 {"old.txt", "old"}, {"d/", "/"}, {"d/new.txt", "new"}, {"top.txt", "top"}}));
    QVERIFY(prompts.createProposals.isEmpty());
    QCOMPARE(Tree(FDir->path()),
             (QStringList{"a.zip", "src/", "src/d/", "src/d/new.txt", "src/top.txt"}));

    // The archive itself among the items: refused, and the archive stays as it is.
    const QByteArray bytes = ReadFile(archive);
    TScriptedPrompts itself;
    // One wrong item refuses the whole request: "top.txt" comes first in the list and would be
    // fine alone, yet the archive's bytes must not change.
    QCOMPARE(Run(itself, {dmAddTo, archive, {Path("src/top.txt"), archive}}), 2);
    QCOMPARE(ReadFile(archive), bytes);
    QCOMPARE(itself.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Critical});
    QVERIFY2(itself.textsAsked.value(0).contains("è l'archivio stesso"),
             qPrintable(itself.textsAsked.value(0)));
}

void tst_DesktopTask::stopLeavesNothingHalfMade_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("extract here") << int(dmExtractHere);
    QTest::newRow("extract to") << int(dmExtractTo);
    QTest::newRow("compress") << int(dmCompress);
    QTest::newRow("add to") << int(dmAddTo);
}

void tst_DesktopTask::stopLeavesNothingHalfMade()
{
    QFETCH(int, mode);
    QList<TFixtureEntry> entries;
    const QString archive = BigZip("big.zip", entries);
    const QByteArray archiveBytes = ReadFile(archive);
    QVERIFY(QDir().mkpath(Path("src")));
    // Each source file gets a seed of its own, so their contents differ.
    for (int i = 0; i < 3; ++i)
        QVERIFY(WriteFile(Path("src/f%1.txt").arg(i), Letters(300 * 1024, 10 + i)));
    TDesktopRequest request = {TDesktopMode(mode), {}, {archive}};
    if (mode == dmExtractTo)
        request.Target = Path("out");
    // BigZip's archive is the input of the two extracting modes only. Compressing and adding take
    // the folder "src", and adding has the archive as its target.
    if (mode == dmCompress || mode == dmAddTo)
        request.Paths = {Path("src")};
    if (mode == dmAddTo)
        request.Target = archive;
    // Used for each new set of prompts. Only compressing opens the create dialog; the other modes
    // leave the answer unused.
    const auto answers = [&](TScriptedPrompts &Prompts) {
        Prompts.createAnswers = {Answer(FDir->path(), "new.zip")};
    };

    // A whole run first counts the events; a stop at the first, a middle and the last one
    // must each leave what stood before (extraction into a folder: only whole files).
    TScriptedPrompts counting;
    answers(counting);
    QDir(Path("out")).removeRecursively();
    int events = 0;
    {
        QTemporaryDir before;
        // Adding changes the archive during the whole run, so a copy is put aside and put back
        // afterwards. The stopped runs then start from the same bytes.
        QVERIFY(QFile::copy(archive, before.filePath("big.zip")));
        QCOMPARE(Run(counting, request, 0, &events), 0);
        QFile::remove(archive);
        QVERIFY(QFile::copy(before.filePath("big.zip"), archive));
    }
    // With four events the stops below fall on 1, 2 and 4, three different moments. With three
    // they would be 1, 1 and 3, and the middle would not be tested.
    QVERIFY2(events >= 4, qPrintable(QString::number(events)));
    // What the whole run made is a folder in some modes and a file in another, so both ways of
    // removing are tried on each name; the one that doesn't apply does nothing.
    for (const QString &made : {Path("big"), Path("out"), Path("new.zip")}) {
        QDir(made).removeRecursively();
        QFile::remove(made);
    }
    // Taken after the cleaning up, so it holds only what stood there before a run. Each stopped
    // run must bring the folder back to exactly this.
    const QStringList untouched = Tree(FDir->path());
    for (int stopAt : {1, events / 2, events}) {
        TScriptedPrompts prompts;
        answers(prompts);
        QCOMPARE(Run(prompts, request, stopAt), 2);
        QVERIFY(prompts.textsAsked.isEmpty()); // a stop the user asked for is no failure
        QCOMPARE(ReadFile(archive), archiveBytes);
        if (mode == dmExtractTo) {
            // Files finished before the stop stay, whole; none is partly written.
            QStringList whole;
            // Notes the files whose data is complete. Any other file found in the folder would be
            // a partly written one or a temporary name left behind.
            for (const TFixtureEntry &entry : entries)
                if (ReadFile(Path("out/") + entry.Name) == entry.Data)
                    whole << entry.Name;
            for (const QString &name : Tree(Path("out")))
                QVERIFY2(name.endsWith('/') || whole.contains(name), qPrintable(name));
            // Finished files may stay in this mode, so the folder is removed before the comparison
            // with the untouched state, and the next stop starts without it.
            QDir(Path("out")).removeRecursively();
        }
        QCOMPARE(Tree(FDir->path()), untouched);
    }
}

void tst_DesktopTask::damagedArchiveEndsWithOneAndAReport_data()
{
    QTest::addColumn<int>("at"); // 0: the first entry's data, 1: its local header's signature
    QTest::newRow("data fail their CRC") << 0;
    QTest::newRow("local header lost") << 1;
}

void tst_DesktopTask::damagedArchiveEndsWithOneAndAReport()
{
    QFETCH(int, at);
    TFixture fixture = MakeZip({{"bad.txt", "damaged data"}, {"good.txt", "sound data"}});
    // The entries are stored without compression, so one changed byte damages just that spot:
    // either the first letter of the data, which no longer fits its CRC, or the signature of the
    // local header. The entry "good.txt" is not touched.
    fixture.Bytes[at == 0 ? fixture.DataOffsets[0] : fixture.LocalOffsets[0]] = 'X';
    QVERIFY(WriteFile(Path("d.zip"), fixture.Bytes));
    const QString sound = WriteZip("s.zip", {{"s.txt", "s"}});
    TScriptedPrompts prompts;
    // The damaged archive comes first, so the test shows that work goes on with the next one and
    // that the failure still decides the final status.
    QCOMPARE(Run(prompts, {dmExtractTo, Path("out"), {Path("d.zip"), sound}}), 1);
    QCOMPARE(ReadFile(Path("out/good.txt")), QByteArray("sound data"));
    QCOMPARE(ReadFile(Path("out/s.txt")), QByteArray("s")); // the next archive still comes out
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Warning});
    const QString report = prompts.textsAsked.value(0);
    // One message covers the whole run. It names the archive that failed and must not mention the
    // one that came out well.
    QVERIFY2(report.startsWith("Un'operazione non è riuscita:\n\n") && report.contains("d.zip")
                 && !report.contains("s.zip"),
             qPrintable(report));
}

void tst_DesktopTask::createDialogChecksWhatItHandsBack()
{
    TScriptedPrompts prompts;
    prompts.folders = {Path("")};
    TCreateDialog dialog(nullptr, Answer(QDir::rootPath(), "first.zip"), prompts);
    QCOMPARE(dialog.NameEdit->text(), QString("first.zip"));
    QVERIFY(dialog.CreateButton->isEnabled());
    dialog.BrowseButton->click();
    // Compared as QDir objects, so a slash at the end of one path makes no difference.
    QCOMPARE(QDir(dialog.FolderEdit->text()), QDir(FDir->path()));

    struct TStep
    {
        int Encryption;
        const char *Password, *Repeat;
        bool Enabled, Warned;
    };
    // The steps run one after the other on the same dialog. Without encryption the passwords don't
    // matter; with it they must be equal and not empty. The warning depends on ZipCrypto alone, so
    // it shows even while the passwords differ. The last step leaves AES with "pw" in both fields,
    // which the checks after Execute rely on.
    const TStep steps[] = {
        {ekAes, "", "", false, false},          {ekAes, "pw", "px", false, false},
        {ekZipCrypto, "pw", "px", false, true}, {ekZipCrypto, "pw", "pw", true, true},
        {ekNone, "ignored", "", true, false},   {ekAes, "pw", "pw", true, false},
    };
    for (const TStep &step : steps) {
        // The choice is looked up by its value, so the order of the items in the box can change
        // without breaking the test.
        dialog.EncryptionBox->setCurrentIndex(dialog.EncryptionBox->findData(step.Encryption));
        dialog.PasswordEdit->setText(step.Password);
        dialog.RepeatEdit->setText(step.Repeat);
        QCOMPARE(dialog.CreateButton->isEnabled(), step.Enabled);
        QCOMPARE(dialog.ProblemLabel->text().isEmpty(), step.Enabled);
        // The dialog is not on screen yet, so isVisible() would be false in each step. isVisibleTo
        // asks whether the label would show if the dialog did.
        QCOMPARE(dialog.WeakLabel->isVisibleTo(&dialog), step.Warned);
    }
    // A slash would make the name a path, so the button must be off although the passwords are in
    // order.
    dialog.NameEdit->setText("a/b");
    QVERIFY(!dialog.CreateButton->isEnabled());
    dialog.NameEdit->setText("chosen");
    dialog.LevelBox->setCurrentIndex(dialog.LevelBox->findData(int(ctNone)));
    dialog.FollowLinksCheck->setChecked(true);

    TCreateOptions chosen;
    // Execute doesn't return until the dialog is closed, so the click has to be queued beforehand.
    // The timer fires once the dialog's own event loop is running.
    QTimer::singleShot(0, &dialog, [&] { dialog.CreateButton->click(); });
    QVERIFY(dialog.Execute(chosen));
    QCOMPARE(chosen.ArchivePath(), Path("chosen.zip"));
    QCOMPARE(chosen.Level, ctNone);
    QCOMPARE(chosen.Encryption, ekAes);
    // The password is handed out as bytes with a size, so the length is passed along and no
    // closing zero is relied on.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(chosen.Password.Data()),
                        qsizetype(chosen.Password.Size())),
             QByteArray("pw"));
    QVERIFY(chosen.FollowLinks);
}

void tst_DesktopTask::mainWindowCreatesFromFilesAndOpens()
{
    QVERIFY(WriteFile(Path("a.txt"), "a"));
    QVERIFY(WriteFile(Path("b.txt"), "b"));
    TScriptedPrompts prompts;
    // One string holds both names, separated by a newline: it is a single answer to a dialog in
    // which two files were chosen.
    prompts.fileNames = {Path("a.txt") + "\n" + Path("b.txt")};
    prompts.createAnswers = {Answer(FDir->path(), "both")};
    TMainWindow window(&prompts);
    // Found by its object name, so the name must stay the same even if the text in the menu
    // changes.
    QAction *action = window.findChild<QAction *>("createFromFilesAction");
    QVERIFY(action && window.FileMenu->actions().contains(action));
    QCOMPARE(action->text(), QString("Crea archivio da file..."));
    action->trigger();
    // Read directly after the trigger, without waiting: the archive must be complete when the
    // action returns.
    QCOMPARE(Contents(Path("both.zip")),
             (QMap<QString, QByteArray>{{"a.txt", "a"}, {"b.txt", "b"}}));
    // The window has to show the new archive, with ".zip" added to the name "both" from the
    // dialog's answer.
    QCOMPARE(QString::fromStdString(window.Archive->FileName()), Path("both.zip"));
    QVERIFY(window.Archive->IsZipFile());
}

QTEST_MAIN(tst_DesktopTask)
#include "tst_DesktopTask.moc"
