// Passwords in the window: the questions go through the prompt interface, the password set
// for the archive encrypts later additions, and the test window tells unverified entries.
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "ui/TestResultsWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs a program in Folder; true when it ends with status 0.
bool Run(const QString &Folder, const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.setWorkingDirectory(Folder);
    process.start(Program, Arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

void WriteText(const QString &Path, const QByteArray &Text)
{
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Text);
}

QByteArray ReadText(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Passwords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void extractAllAsksThroughThePrompts_data();
    void extractAllAsksThroughThePrompts();
    void passwordSetForTheArchiveEncryptsLaterAdds_data();
    void passwordSetForTheArchiveEncryptsLaterAdds();
    void testWindowTellsUnverifiedEntries();
    void eachCommandsFirstQuestionIsNoRetry();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString Path(const QString &Name) const { return FDir->filePath(Name); }
    // a.txt and b.txt under "uno" (AES-256), c.txt under "due" (ZipCrypto).
    QString TwoPasswordArchive()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            WriteText(Path(name), QByteArray("contenuto di ") + name);
        // c.txt is first tried with the password already given ("uno"); ZipCrypto's one check
        // byte lets it through in one archive in 256, and only the data then refuse it. The
        // tests want it refused at once, so such an archive is made again.
        for (int attempt = 0; attempt < 16; ++attempt) {
            QFile::remove(Path("z.zip"));
            if (!Run(FDir->path(), "7zz",
                     {"a", "-tzip", "-bso0", "-bsp0", "-puno", "-mem=AES256", "z.zip", "a.txt",
                      "b.txt"})
                || !Run(
                    FDir->path(), "7zz",
                    {"a", "-tzip", "-bso0", "-bsp0", "-pdue", "-mem=ZipCrypto", "z.zip", "c.txt"}))
                return {};
            if (Run(FDir->path(), "python3",
                    {"-c",
                     "import zipfile\ntry:\n    zipfile.ZipFile('z.zip').read('c.txt', "
                     "pwd=b'uno')\n"
                     "except RuntimeError:\n    exit(0)\nexcept Exception:\n    pass\nexit(1)"}))
                break;
        }
        return Path("z.zip");
    }
};

void tst_Passwords::init()
{
    FDir = std::make_unique<QTemporaryDir>();
}

void tst_Passwords::extractAllAsksThroughThePrompts_data()
{
    QTest::addColumn<QStringList>("answers"); // a null string cancels
    QTest::addColumn<QStringList>("asked");   // the entry each question named, "!" when wrong
    QTest::addColumn<QStringList>("extracted");
    QTest::newRow("right first time") << QStringList{"uno", "due"} << QStringList{"a.txt", "c.txt"}
                                      << QStringList{"a.txt", "b.txt", "c.txt"};
    QTest::newRow("wrong then right")
        << QStringList{"tre", "uno", "due"} << QStringList{"a.txt", "!a.txt", "c.txt"}
        << QStringList{"a.txt", "b.txt", "c.txt"};
    QTest::newRow("cancel") << QStringList{QString(), "uno", QString()}
                            << QStringList{"a.txt", "b.txt", "c.txt"} << QStringList{"b.txt"};
    QTest::newRow("skip all") << QStringList{TScriptedPrompts::kSkipAll, "uno", "due"}
                              << QStringList{"a.txt"} << QStringList{};
}

// Several entries under one password are asked for once, two passwords twice; a wrong one is
// asked for again naming the entry, and a cancelled entry is left out with a message while the
// others come out. Skipping all asks nothing more in the command.
void tst_Passwords::extractAllAsksThroughThePrompts()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, extracted);
    const QString archive = TwoPasswordArchive();
    QVERIFY(!archive.isEmpty());
    const QString out = Path("out");
    QDir().mkpath(out);

    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    prompts.fileNames = {archive};
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->IsZipFile());
    prompts.folders = {out};
    prompts.passwords = answers;
    form.ExtractAllAction->trigger();

    QCOMPARE(prompts.passwordTexts.size(), asked.size());
    for (int i = 0; i < asked.size(); ++i) {
        const bool wrong = asked[i].startsWith('!');
        const QString name = wrong ? asked[i].mid(1) : asked[i];
        QVERIFY2(prompts.passwordTexts[i].contains("\"" + name + "\""),
                 qPrintable(prompts.passwordTexts[i]));
        QCOMPARE(prompts.passwordTexts[i].contains("errata"), wrong);
    }
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        const bool wanted = extracted.contains(name);
        QCOMPARE(QFile::exists(out + "/" + name), wanted);
        if (wanted)
            QCOMPARE(ReadText(out + "/" + name), QByteArray("contenuto di ") + name);
    }
    const bool skipped = extracted.size() < 3;
    QCOMPARE(prompts.textsAsked.size(), skipped ? 1 : 0);
    if (skipped)
        QVERIFY(prompts.textsAsked[0].contains("manca la password"));
}

void tst_Passwords::passwordSetForTheArchiveEncryptsLaterAdds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mark");
    QTest::newRow("aes") << int(ekAes) << "Cifratura AES-256";
    QTest::newRow("zipcrypto") << int(ekZipCrypto) << "Cifratura ZipCrypto (debole)";
}

// "Imposta password..." makes every later add encrypted, shows a mark in the status bar, and
// ends with the archive; 7zz then needs the password.
void tst_Passwords::passwordSetForTheArchiveEncryptsLaterAdds()
{
    QFETCH(int, kind);
    QFETCH(QString, mark);
    const QString archive = Path("w.zip");
    WriteText(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    WriteText(Path("p.txt"), QByteArray(5000, 'p'));

    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    prompts.fileNames = {archive};
    form.OpenArchiveAction->trigger();
    QVERIFY(form.Archive->IsZipFile());
    QVERIFY(form.PasswordMark->isHidden());
    prompts.passwords = {"segreta"};
    prompts.encryptionAnswers = {TEncryptionKind(kind)};
    form.SetPasswordAction->trigger();
    QVERIFY(!form.PasswordMark->isHidden());
    QCOMPARE(form.PasswordMark->text(), mark);
    prompts.fileNames = {Path("p.txt")};
    form.AddFilesAction->trigger();
    QVERIFY(form.Archive->Entries()[form.Archive->Entries().Count() - 1]->Encrypted());

    form.CloseArchiveAction->trigger();
    QVERIFY(form.PasswordMark->isHidden());
    QCOMPARE(form.Archive->AddEncryption(), ekNone);
    QVERIFY(Run(FDir->path(), "7zz", {"t", "-psegreta", archive}));
    QVERIFY(!Run(FDir->path(), "7zz", {"t", "-pnope", archive}));
}

void tst_Passwords::testWindowTellsUnverifiedEntries()
{
    WriteText(Path("a.txt"), "alpha");
    QVERIFY(Run(FDir->path(), "zip", {"-q", "-P", "pw", "z.zip", "a.txt"}));
    TZipArchive archive;
    archive.Open(Path("z.zip").toStdString());
    archive.OnPassword = [](TZipArchive *, const std::string &, TPassword &, bool &Cancel) {
        Cancel = true;
    };
    TTestResultsWindow form;
    QString row, summary;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.SummaryText->isVisible());
        row = form.CellText(0, 1);
        summary = form.SummaryText->text();
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    form.ShowResults(&archive);
    QCOMPARE(row, QString("NON VERIFICATO"));
    QCOMPARE(summary, QString("1 file non verificato: password non fornita."));
}

// The question for an entry says the password was wrong only when the same command asked for
// that entry just before: a new command, or another archive, starts afresh.
void tst_Passwords::eachCommandsFirstQuestionIsNoRetry()
{
    WriteText(Path("a.txt"), "alpha");
    QVERIFY(Run(FDir->path(), "zip", {"-q", "-P", "pw", "z.zip", "a.txt"}));
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    for (const char *folder : {"out1", "out2"}) {
        prompts.fileNames = {Path("z.zip")};
        form.OpenArchiveAction->trigger();
        QVERIFY(form.Archive->IsZipFile());
        QDir().mkpath(Path(folder));
        prompts.folders = {Path(folder)};
        prompts.passwords = {"pw"};
        form.ExtractAllAction->trigger();
        QCOMPARE(ReadText(Path(folder) + "/a.txt"), QByteArray("alpha"));
    }
    QCOMPARE(prompts.passwordTexts.size(), 2);
    for (const QString &text : std::as_const(prompts.passwordTexts))
        QVERIFY2(!text.contains("errata"), qPrintable(text));
}

QTEST_MAIN(tst_Passwords)
#include "tst_Passwords.moc"
