// The test results window on real archives.
#include "DUZev.h"
#include "Unit2.h"
#include "ZipBuilder.h"
#include "ZipFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Runs ShowResults on archives written to a temporary directory and compares the grid, the summary
// and the return value. ShowResults blocks until the window closes, so each test that opens the
// window first sets up a timer, which fires inside that call and works the window from there.
// Values needed afterwards are copied into locals of the test and mostly compared once the call
// has returned.
class tst_Unit2 : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndSummary_data();
    void rowsAndSummary();
    void closePressedDuringTheRunWaitsForTheEnd();
    void eachRowNamesItsMethod();
};

void tst_Unit2::rowsAndSummary_data()
{
    QTest::addColumn<QList<TFixtureEntry>>("entries");
    QTest::addColumn<int>("damaged"); // index of the entry whose data is changed, -1 none
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QColor>("colour");
    const QColor teal(0, 128, 128);
    // The grid is expected to hold one row even here, with both cells blank: two empty texts
    // joined by the tab give "\t".
    QTest::newRow("empty archive")
        << QList<TFixtureEntry>{} << -1 << QStringList{"\t"} << "File Zip senza errori." << teal;
    QTest::newRow("sound, with a folder")
        << QList<TFixtureEntry>{{"docs/", ""}, {"docs/a.txt", "alpha"}} << -1
        << QStringList{"docs/\tOK", "docs/a.txt\tOK"} << "File Zip senza errori." << teal;
    QTest::newRow("one damaged among three")
        << QList<TFixtureEntry>{{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}} << 1
        << QStringList{"a.txt\tOK", "b.txt\tERRORE", "c.txt\tOK"}
        << "1 errori trovati nel file Zip." << QColor(Qt::red);
}

void tst_Unit2::rowsAndSummary()
{
    QFETCH(QList<TFixtureEntry>, entries);
    QFETCH(int, damaged);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    QFETCH(QColor, colour);
    TFixture zip = MakeZip(entries);
    // Flipping one bit always changes the byte but not the length, so the other entries stay where
    // they were and only the chosen one can fail.
    if (damaged >= 0)
        zip.Bytes[zip.DataOffsets[damaged]] ^= 0x01;
    QTemporaryDir dir;
    const QString path = dir.filePath("t.zip");
    QVERIFY(WriteFile(path, zip.Bytes));
    TZipArchive archive;
    archive.Open(path.toStdString());
    QVERIFY(archive.IsZipFile());

    TForm2 form;
    QStringList shown;
    QString summaryShown;
    QColor colourShown;
    // Queued before the blocking call. The summary label becoming visible is the sign that the
    // rows are complete, so nothing is read before that.
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.StaticText1->isVisible());
        QCOMPARE(form.StringGrid1->horizontalHeaderItem(0)->text(), QString("File"));
        QCOMPARE(form.StringGrid1->horizontalHeaderItem(1)->text(), QString("Status"));
        for (int row = 0; row < form.StringGrid1->rowCount(); ++row) {
            auto text = [&](int column) {
                QTableWidgetItem *item = form.StringGrid1->item(row, column);
                // QTableWidget gives null for a cell that was never filled; it is read as empty
                // text, as the empty archive's row needs.
                return item ? item->text() : QString();
            };
            shown << text(0) + "\t" + text(1);
        }
        summaryShown = form.StaticText1->text();
        colourShown = form.StaticText1->palette().color(QPalette::WindowText);
        QTest::keyClick(&form, Qt::Key_Escape); // Escape closes it like "Close"
    });
    // QDialog's own handling of Escape would return Rejected, so Accepted shows that the key takes
    // the same way out as "Close".
    QCOMPARE(form.ShowResults(&archive), int(QDialog::Accepted));
    QCOMPARE(shown, rows);
    QCOMPARE(summaryShown, summary);
    QCOMPARE(colourShown, colour);
    QVERIFY(!form.StaticText1->isVisible());
}

void tst_Unit2::closePressedDuringTheRunWaitsForTheEnd()
{
    QList<TFixtureEntry> entries;
    // Twenty entries leave rows to come after both moments the timer looks for, 3 rows and 10.
    for (int i = 0; i < 20; ++i)
        entries.append({QByteArray("f") + QByteArray::number(i) + ".txt", QByteArray(100, 'x')});
    QTemporaryDir dir;
    const QString path = dir.filePath("t.zip");
    QVERIFY(WriteFile(path, MakeZip(entries).Bytes));
    TZipArchive archive;
    archive.Open(path.toStdString());

    TForm2 form;
    int rowsWhenPressed = -1;
    bool visibleAfterPress = false;
    // The window processes events after every row: press "Close" once three rows are there.
    QTimer press;
    // With interval 0 the timer fires whenever events are processed, so it can see the counts 3
    // and 10 as they pass. The -1 in rowsWhenPressed makes sure that "Close" is pressed only once.
    press.setInterval(0);
    QObject::connect(&press, &QTimer::timeout, &form, [&] {
        if (rowsWhenPressed < 0 && form.StringGrid1->rowCount() == 3) {
            rowsWhenPressed = form.StringGrid1->rowCount();
            form.Button1->click();
        } else if (form.StringGrid1->rowCount() == 10) {
            visibleAfterPress = form.isVisible();
        }
    });
    press.start();
    // Nothing presses "Close" a second time, so returning at all shows that the early press was
    // remembered and carried out after the last row.
    QCOMPARE(form.ShowResults(&archive), int(QDialog::Accepted));
    QCOMPARE(rowsWhenPressed, 3);
    QVERIFY(visibleAfterPress);
    QCOMPARE(form.StringGrid1->rowCount(), 20);
    QCOMPARE(form.StringGrid1->item(19, 1)->text(), QString("OK"));
    QCOMPARE(form.Errors(), 0);
}

// The method column names every entry's method; one the program cannot read says so, and its
// tip gives the whole message.
void tst_Unit2::eachRowNamesItsMethod()
{
    TZipBuilder b;
    b.Add("a.txt", "alpha");
    // In the ZIP format 98 stands for PPMd and 12 for bzip2. With the stored a.txt the rows cover
    // a readable entry, an unsupported method and a supported method whose data is bad.
    b.Add("b.bin", "xyz").Method(98);
    b.Add("c.bin", "xyz").Method(12);
    const std::string bytes = b.Build();
    QTemporaryDir dir;
    const QString path = dir.filePath("m.zip");
    QVERIFY(WriteFile(path, QByteArray::fromStdString(bytes)));
    TZipArchive archive;
    archive.Open(path.toStdString());
    QVERIFY(archive.IsZipFile());

    TForm2 form;
    QStringList shown;
    QString tip;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY(form.StaticText1->isVisible());
        QCOMPARE(form.StringGrid1->horizontalHeaderItem(2)->text(), QString("Metodo"));
        for (int row = 0; row < form.StringGrid1->rowCount(); ++row)
            shown << form.StringGrid1->item(row, 1)->text() + "\t"
                         + form.StringGrid1->item(row, 2)->text();
        tip = form.StringGrid1->item(1, 2)->toolTip();
        form.Button1->click();
    });
    form.ShowResults(&archive);
    // c.bin claims bzip2 but holds no bzip2 stream: known method, damaged data.
    QCOMPARE(shown, (QStringList{"OK\tStored", "ERRORE\tPPMd: non supportato", "ERRORE\tBZip2"}));
    QCOMPARE(tip,
             QString("Impossibile estrarre b.bin: metodo di compressione PPMd non supportato"));
}

QTEST_MAIN(tst_Unit2)
#include "tst_Unit2.moc"
