// The main window on many rows: the selection's total comes from the listing's counts.
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QTest>

class tst_LargeArchive : public TArchiveTest
{
    Q_OBJECT

private slots:
    void selectAllSumsWhatTheListingCounted();
};

void tst_LargeArchive::selectAllSumsWhatTheListingCounted()
{
    // 1,000 folders, each with its folder entry, 98 files of 10 bytes and one of 30 bytes a level
    // further down, and 3 files of 100 bytes at the top: 100,003 entries, 99,003 files of
    // 1,010,300 bytes.
    // More entries than the end record counts: the count is in the ZIP64 end record.
    TZipBuilder b;
    for (int d = 0; d < 1000; ++d) {
        const std::string folder = "d" + QByteArray::number(d).rightJustified(4, '0').toStdString();
        b.Add(folder + "/", "").Attributes(0x10);
        for (int f = 0; f < 98; ++f)
            b.Add(folder + "/f" + std::to_string(f) + ".txt", std::string(10, 'x'));
        b.Add(folder + "/sub/deep.txt", std::string(30, 'y'));
    }
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        b.Add(name, std::string(100, 't'));
    b.Zip64End = true;
    b.End.DiskEntries = b.End.Entries = 0xFFFF;
    const std::string bytes = b.Build();
    const QString source = Path("many.zip");
    QVERIFY(WriteFile(source, QByteArray(bytes.data(), qsizetype(bytes.size()))));
    TScriptedPrompts prompts;
    prompts.fileNames = {source};
    TMainWindow form(&prompts);
    form.OpenArchiveAction->trigger();
    QCOMPARE(form.Archive->Entries().Count(), 100003);
    TZipListView &list = *form.EntryList;
    QCOMPARE(list.ItemCount(), 1003);
    const QString all = "99003 file, 986,6 KB";
    QCOMPARE(form.StatusText(2), " " + all + " ");

    // Every row at the top: only the three file rows read their entries.
    form.SelectAllAction->trigger();
    QTRY_COMPARE(form.StatusText(2), " Selezionati " + all + " - " + all + " ");
    QCOMPARE(form.SummaryEntriesRead(), 3);

    // One folder down: "..", "sub" and 98 files; ".." adds nothing.
    form.FolderTree->SelectFolder("d0007/");
    QCOMPARE(list.ItemCount(), 100);
    form.SelectAllAction->trigger();
    QTRY_COMPARE(form.StatusText(2), " Selezionati 99 file, 1010 byte - " + all + " ");
    QCOMPARE(form.SummaryEntriesRead(), 98);
    form.DeselectAllAction->trigger();
    for (int row = 0; row < list.ItemCount(); ++row)
        list.SetItemSelected(row, list.ItemCaption(row) == "sub");
    QTRY_COMPARE(form.StatusText(2), " Selezionati 1 file, 30 byte - " + all + " ");
    QCOMPARE(form.SummaryEntriesRead(), 0);
}

QTEST_MAIN(tst_LargeArchive)
#include "tst_LargeArchive.moc"
