// The test results window on real archives.
#include "ZipFixture.h"
#include "engine/ZipArchive.h"
#include "tests/support/ZipBuilder.h"
#include "ui/TestResultsWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Drives the test results window over real archives built in memory, some patched to be damaged,
// written to a temporary folder and opened with TZipArchive. ShowResults does not return until the
// window is closed, so a test must arrange the closing beforehand, from a zero timer or from an
// engine event. What the window shows is mostly copied into locals while it is up and compared
// once ShowResults is back. Each test makes its own folder, archive and window, so none depends on
// another.
class tst_TestResultsWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with rowsAndSummary by its "_data" suffix and runs it first, to fill the
    // table; it is not a test itself. Column names and types here must match the QFETCH lines
    // there.
    void rowsAndSummary_data();
    void rowsAndSummary();
    void closePressedDuringTheRunWaitsForTheEnd();
    void eachRowNamesItsMethod();
    void contradictingRecordsTellWhyInTheTip();
    void damagedRowsTellWhy();
};

void tst_TestResultsWindow::rowsAndSummary_data()
{
    QTest::addColumn<QList<TFixtureEntry>>("entries");
    QTest::addColumn<int>("damaged"); // index of the entry whose data is changed, -1 none
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QColor>("colour");
    const QColor teal(0, 128, 128);
    // With no entries the grid still has one row, with both cells blank, which the test joins into
    // a lone tab.
    QTest::newRow("empty archive")
        << QList<TFixtureEntry>{} << -1 << QStringList{"\t"} << "File Zip senza errori." << teal;
    QTest::newRow("sound, with a folder")
        << QList<TFixtureEntry>{{"docs/", ""}, {"docs/a.txt", "alpha"}} << -1
        << QStringList{"docs/\tOK", "docs/a.txt\tOK"} << "File Zip senza errori." << teal;
    // Only entry 1, b.txt, is changed: the error must stay on its row, c.txt after it must still
    // be tested, and the summary must count one error in red.
    QTest::newRow("one damaged among three")
        << QList<TFixtureEntry>{{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}} << 1
        << QStringList{"a.txt\tOK", "b.txt\tERRORE", "c.txt\tOK"}
        << "1 errori trovati nel file Zip." << QColor(Qt::red);
}

void tst_TestResultsWindow::rowsAndSummary()
{
    QFETCH(QList<TFixtureEntry>, entries);
    QFETCH(int, damaged);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    QFETCH(QColor, colour);
    // Flipping one bit changes the content but no length or offset, so the archive still opens and
    // only the named entry can fail. The index must name an entry that has data, not a folder.
    TFixture zip = MakeZip(entries);
    if (damaged >= 0)
        zip.Bytes[zip.DataOffsets[damaged]] ^= 0x01;
    QTemporaryDir dir;
    const QString path = dir.filePath("t.zip");
    QVERIFY(WriteFile(path, zip.Bytes));
    TZipArchive archive;
    archive.Open(path.toStdString());
    QVERIFY(archive.IsZipFile());

    TTestResultsWindow form;
    QStringList shown;
    QString summaryShown;
    QColor colourShown;
    // Neither a row number nor the -1 Qt gives for no current row, so a callback that never got
    // this far cannot pass by chance.
    int currentRow = -2;
    // Queued before ShowResults, since nothing after that call runs while the window is up; it
    // fires once events are processed. The summary becoming visible is the sign that the run is
    // over and the rows are complete.
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.SummaryText->isVisible());
        const QAbstractItemModel &grid = *form.ResultsGrid->model();
        QCOMPARE(grid.headerData(0, Qt::Horizontal).toString(), QString("File"));
        QCOMPARE(grid.headerData(1, Qt::Horizontal).toString(), QString("Status"));
        for (int row = 0; row < grid.rowCount(); ++row)
            shown << form.CellText(row, 0) + "\t" + form.CellText(row, 1);
        // The last row tested is the current one, as after every block of rows.
        currentRow = form.ResultsGrid->currentIndex().row();
        summaryShown = form.SummaryText->text();
        colourShown = form.SummaryText->palette().color(QPalette::WindowText);
        QTest::keyClick(&form, Qt::Key_Escape); // Escape closes it like "Close"
    });
    // Escape on a plain QDialog gives Rejected, so Accepted here shows that the key took the same
    // way out as "Close".
    QCOMPARE(form.ShowResults(&archive), int(QDialog::Accepted));
    QCOMPARE(shown, rows);
    // For the empty archive this expects 0 - 1 = -1, the row of an invalid index: the blank row is
    // not made current.
    QCOMPARE(currentRow, int(entries.size()) - 1);
    QCOMPARE(summaryShown, summary);
    QCOMPARE(colourShown, colour);
    QVERIFY(!form.SummaryText->isVisible());
}

void tst_TestResultsWindow::closePressedDuringTheRunWaitsForTheEnd()
{
    TZipBuilder b;
    // Twenty small deflated entries, f0.txt to f19.txt, so that the events counted below match the
    // entries one to one.
    for (int i = 0; i < 20; ++i)
        b.Add("f" + std::to_string(i) + ".txt", std::string(100, 'x')).Method(8);
    QTemporaryDir dir;
    const QString path = dir.filePath("t.zip");
    QVERIFY(WriteFile(path, QByteArray::fromStdString(b.Build())));
    TZipArchive archive;
    archive.Open(path.toStdString());

    TTestResultsWindow form;
    int inflated = 0;
    bool visibleAfterPress = false;
    QString progressAfterPress;
    // Each deflated entry raises one progress event as it starts: "Close" is pressed while the
    // third entry is tested, and the window is looked at again at the tenth.
    archive.OnDecompressFile = [&](TZipArchive *, std::int64_t, std::int64_t) {
        // Counting before comparing makes the numbers start at 1. The click happens inside the
        // engine's own call, while ShowResults is still testing.
        if (++inflated == 3) {
            form.CloseButton->click();
        } else if (inflated == 10) {
            visibleAfterPress = form.isVisible();
            progressAfterPress = form.ProgressText->text();
        }
    };
    // No timer closes this window: the press at the third entry has to be remembered and take
    // effect when the run ends, or this call would not return.
    QCOMPARE(form.ShowResults(&archive), int(QDialog::Accepted));
    // All twenty were inflated, so the early press cut nothing short.
    QCOMPARE(inflated, 20);
    QVERIFY(visibleAfterPress);
    // Only the total is fixed; how far the first number has come at the tenth event is left open.
    QVERIFY(QRegularExpression("^\\d+ / 20$").match(progressAfterPress).hasMatch());
    QCOMPARE(form.ResultsGrid->model()->rowCount(), 20);
    QCOMPARE(form.CellText(19, 0), QString("f19.txt"));
    QCOMPARE(form.CellText(19, 1), QString("OK"));
    QCOMPARE(form.Errors(), 0);
    QVERIFY(!form.ProgressText->isVisible());
}

// The method column names every entry's method; one the program cannot read says so, and its
// tip gives the whole message.
void tst_TestResultsWindow::eachRowNamesItsMethod()
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    // Method changes only the number recorded for the entry; "xyz" is not compressed data of that
    // kind. The two entries part unsupported methods from supported ones with bad data.
    b.Add("b.bin", "xyz").Method(98);
    b.Add("c.bin", "xyz").Method(12);
    const std::string bytes = b.Build();
    QTemporaryDir dir;
    const QString path = dir.filePath("m.zip");
    QVERIFY(WriteFile(path, QByteArray::fromStdString(bytes)));
    TZipArchive archive;
    archive.Open(path.toStdString());
    QVERIFY(archive.IsZipFile());

    TTestResultsWindow form;
    QStringList shown;
    QString tip;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.SummaryText->isVisible());
        const QAbstractItemModel &grid = *form.ResultsGrid->model();
        QCOMPARE(grid.headerData(2, Qt::Horizontal).toString(), QString("Metodo"));
        for (int row = 0; row < grid.rowCount(); ++row)
            shown << form.CellText(row, 1) + "\t" + form.CellText(row, 2);
        // Row 1 is b.bin and column 2 the method, the cell whose short text leaves out the entry's
        // name.
        tip = grid.index(1, 2).data(Qt::ToolTipRole).toString();
        form.CloseButton->click();
    });
    form.ShowResults(&archive);
    // c.bin claims bzip2 but holds no bzip2 stream: known method, damaged data.
    QCOMPARE(shown, (QStringList{"OK\tStored", "ERRORE\tPPMd: non supportato", "ERRORE\tBZip2"}));
    QCOMPARE(tip,
             QString("Impossibile estrarre b.bin: metodo di compressione PPMd non supportato"));
}

// An entry whose data pass while its local header says otherwise of them fails, and the tip of
// its status says on what.
void tst_TestResultsWindow::contradictingRecordsTellWhyInTheTip()
{
    TZipBuilder b;
    // Only the central CRC is falsified here, and only the local method on the next line, so each
    // entry disagrees with itself on a single point and its tip must name that one.
    b.Add("a.txt", "alpha").Central.Crc = 1;
    b.Add("b.txt", "bravo").Local.Method = 8;
    const std::string bytes = b.Build();
    QTemporaryDir dir;
    const QString path = dir.filePath("r.zip");
    QVERIFY(WriteFile(path, QByteArray::fromStdString(bytes)));
    TZipArchive archive;
    archive.Open(path.toStdString());
    QVERIFY(archive.IsZipFile());

    TTestResultsWindow form;
    QStringList shown, tips;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.SummaryText->isVisible());
        const QAbstractItemModel &grid = *form.ResultsGrid->model();
        for (int row = 0; row < grid.rowCount(); ++row) {
            shown << form.CellText(row, 1);
            tips << grid.index(row, 1).data(Qt::ToolTipRole).toString();
        }
        form.CloseButton->click();
    });
    form.ShowResults(&archive);
    QCOMPARE(shown, (QStringList{"ERRORE", "ERRORE"}));
    QCOMPARE(tips, (QStringList{"i dati non superano il controllo CRC-32",
                                "l'intestazione locale contraddice il record centrale (metodo)"}));
}

// A damaged row keeps its "ERRORE" and tells why beside it, in the tip of its name and status.
void tst_TestResultsWindow::damagedRowsTellWhy()
{
    const std::string text(600, 'x');
    TZipBuilder b;
    // The order matters: the patches below and the expected rows find entries by position, 0 for
    // sound.txt up to 5 for shadow.txt.
    b.Add("sound.txt", "alpha");
    b.Add("crc.txt", "bravo");
    // Keeps just the first four bytes of the deflate stream for 600 letters, so the data run out
    // before the promised size is reached.
    b.Add("short.txt", text).Method(8).Raw(RawDeflate(text).substr(0, 4));
    b.Add("ppmd.bin", "xyz").Method(98);
    b.Add("lost.txt", "delta");
    b.Add("shadow.txt", "echo");
    // The offsets used below are positions in these finished bytes, so patching has to follow
    // Build.
    std::string bytes = b.Build();
    // Entries are stored unless given a method, so "bravo" becomes "cravo" ('b' 0x62 to 0x63)
    // while the recorded CRC stays that of "bravo".
    bytes[b[1].DataAt] ^= 0x01;
    bytes[b[4].LocalAt] = 'X'; // lost.txt's local header signature
    // shadow.txt's central record points at sound.txt's local header.
    SetLE(bytes, b[5].CentralAt + 42, b[0].LocalAt, 4);
    QTemporaryDir dir;
    const QString path = dir.filePath("why.zip");
    QVERIFY(WriteFile(path, QByteArray::fromStdString(bytes)));
    TZipArchive archive;
    archive.Open(path.toStdString());
    QVERIFY(archive.IsZipFile());

    TTestResultsWindow form;
    QStringList shown;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.SummaryText->isVisible());
        const QAbstractItemModel &grid = *form.ResultsGrid->model();
        for (int row = 0; row < grid.rowCount(); ++row) {
            const QString tip = grid.index(row, 1).data(Qt::ToolTipRole).toString();
            // Checked on each row, the sound one included, where both tips must be empty.
            QCOMPARE(grid.index(row, 0).data(Qt::ToolTipRole).toString(), tip);
            shown << form.CellText(row, 0) + "\t" + form.CellText(row, 1) + "\t" + tip;
        }
        form.CloseButton->click();
    });
    form.ShowResults(&archive);
    // Every kind of damage gives its own reason, and sound.txt stays OK although shadow.txt's
    // record points at its data.
    QCOMPARE(shown, (QStringList{
                        "sound.txt\tOK\t",
                        "crc.txt\tERRORE\ti dati non superano il controllo CRC-32",
                        "short.txt\tERRORE\ti dati finiscono prima della dimensione dell'elemento",
                        "ppmd.bin\tERRORE\tmetodo di compressione PPMd non supportato",
                        "lost.txt\tERRORE\ti dati dell'elemento non si trovano",
                        "shadow.txt\tERRORE\ti dati si sovrappongono a quelli di un'altra voce",
                    }));
}

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file, and it must come after the
// class.
QTEST_MAIN(tst_TestResultsWindow)
#include "tst_TestResultsWindow.moc"
