// The entry listing and the tree listing built from real entries, and the rebuild of both views.
#include "engine/ZipArchive.h"
#include "views/Listing.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <cstring>

// Checks the text rows that the listing builders make from archive entries. AddEntry puts
// hand-made central records into a TZipArchive, BuildListings fills an entry listing and a tree
// listing from them, and the tab-separated rows are compared with literal text. Other tests load
// sample.zip or hand the listings to real views, to show that rows made on demand and listings
// read ahead give the same as a fresh build. Entry indexes tie the two listings together: a row's
// number in the entry listing is what the tree listing stores as an object.
class tst_Listing : public QObject
{
    Q_OBJECT

private slots:
    void entryRow_data();
    void entryRow();
    void sizes_data();
    void sizes();
    void treeListing_data();
    void treeListing();
    void rebuildFillsBothViewsAndCloseEmptiesThem();
    void namesInTheArchivesCodePage_data();
    void namesInTheArchivesCodePage();
    void rowsOnDemandMatchTheBuiltRows();
    void listingsReadAheadServeOnlyTheirOwnParse();
};

namespace {

// What a test may vary in an entry, with defaults for the rest. Name and Comment are bare
// pointers, so their bytes must outlive the AddEntry call; a test that starts from a QString has
// to keep the converted QByteArray in a variable.
struct TEntryFields
{
    const char *Name;
    std::uint32_t USize = 6, CSize = 6, CRC = 0x0A1B2C3D, Attributes = 32;
    const char *Comment = "";
    bool Encrypted = false;
};

// Appends an entry with just its central record filled in. No file data stands behind it, and the
// listings need none. DeriveFromCentralRecord has to come last, when the record is complete.
void AddEntry(TZipArchive &Archive, const TEntryFields &Fields)
{
    TZipEntry *entry = Archive.Entries().Add();
    TCentralDirectoryFile &c = entry->CentralRecord;
    c.CentralFileHeaderSignature = kCentralFileSignature;
    c.FileName = Fields.Name;
    c.FilenameLength = static_cast<std::uint16_t>(c.FileName.size());
    c.FileComment = Fields.Comment;
    c.FileCommentLength = static_cast<std::uint16_t>(c.FileComment.size());
    c.UncompressedSize = Fields.USize;
    c.CompressedSize = Fields.CSize;
    c.Crc32 = Fields.CRC;
    c.ExternalFileAttributes = Fields.Attributes;
    c.GeneralPurposeBitFlag = Fields.Encrypted ? 1 : 0;
    c.CompressionMethod = 8;
    // The seconds are even because a DOS time counts them in steps of two; an odd value would not
    // come back as Date() spells it.
    c.LastModFileTimeDate = DateTimeToDosDateTime({2004, 3, 5, 14, 7, 10});
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but its body
    // runs on.
    QVERIFY(entry->DeriveFromCentralRecord());
}

// The listed form of the date that AddEntry stores, day first. The time separator follows the
// locale, while the dots and the zero padding are fixed.
QString Date()
{
    return "05.03.2004 14" + LocaleTimeSeparator() + "07" + LocaleTimeSeparator() + "10";
}

} // namespace

// Ten fields make a row: folder and name joined by "=", the folder again, the date, the two sizes,
// an empty field, the comment, the CRC, the encryption mark and the attributes. The folder ends
// with the last separator, so a name at the root has an empty folder and a folder entry has an
// empty name.
void tst_Listing::entryRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<uint>("crc");
    QTest::addColumn<uint>("attributes");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("row"); // '|' stands for a tab, '#' for the date
    QTest::newRow("in a folder") << "docs/a.txt"
                                 << "nota" << 0x0A1B2C3Du << 32u << false
                                 << "docs/=a.txt|docs/|#|6|6||nota|0A1B2C3D||32";
    QTest::newRow("root") << "readme.txt"
                          << "" << 0xABCDu << 32u << false << "=readme.txt||#|6|6|||0000ABCD||32";
    QTest::newRow("folder entry") << "docs/"
                                  << "" << 0u << 16u << false
                                  << "docs/=|docs/|#|6|6|||00000000||16";
    QTest::newRow("drive prefix") << "C:/work/a.txt"
                                  << "" << 0xFFFFFFFFu << 32u << false
                                  << "work/=a.txt|work/|#|6|6|||FFFFFFFF||32";
    QTest::newRow("doubled slashes")
        << "a//b.txt"
        << "" << 1u << 32u << false << "a/=b.txt|a/|#|6|6|||00000001||32";
    QTest::newRow("backslashes") << "old\\dos\\f.txt"
                                 << "" << 1u << 32u << false
                                 << "old/dos/=f.txt|old/dos/|#|6|6|||00000001||32";
    // Attributes are listed as a signed 32-bit number: 0x81A40000 is 2175008768, and less
    // 4294967296 that gives -2119958528.
    QTest::newRow("unix mode, encrypted")
        << "x.sh"
        << "" << 1u << 0x81A40000u << true << "=x.sh||#|6|6|||00000001|Encrypted|-2119958528";
    // A tab inside a field would shift the fields after it, so it is listed as a space.
    QTest::newRow("tab in comment")
        << "t.txt"
        << "a\tb" << 1u << 32u << false << "=t.txt||#|6|6||a b|00000001||32";
    // The first "=" need not be the one that ends the folder. Here it belongs to "k=v/", and the
    // dividing one follows the last slash.
    QTest::newRow("equals sign in folder")
        << "k=v/f=g.txt"
        << "" << 1u << 32u << false << "k=v/=f=g.txt|k=v/|#|6|6|||00000001||32";
}

void tst_Listing::entryRow()
{
    QFETCH(QString, name);
    QFETCH(QString, comment);
    QFETCH(uint, crc);
    QFETCH(uint, attributes);
    QFETCH(bool, encrypted);
    QFETCH(QString, row);
    TZipArchive archive;
    const QByteArray nameBytes = name.toUtf8(), commentBytes = comment.toUtf8();
    TEntryFields stored{nameBytes.constData()};
    stored.CRC = crc;
    stored.Attributes = attributes;
    stored.Comment = commentBytes.constData();
    stored.Encrypted = encrypted;
    AddEntry(archive, stored);
    TListing entries, tree;
    BuildListings(archive, false, entries, tree);
    QCOMPARE(entries.Count(), 1);
    // replace changes row itself and returns it, so both marks are exchanged in one expression. An
    // expected row can therefore hold no "|" or "#" of its own.
    QCOMPARE(entries.Strings[0], row.replace('|', '\t').replace("#", Date()));
    QCOMPARE(EntryListingRow(*archive.Entries()[0]), entries.Strings[0]);
}

// Digits are grouped in threes from the right, with a space between. 999 and 1000 stand on either
// side of the first space, and 4294967295 is the largest 32-bit size.
void tst_Listing::sizes_data()
{
    QTest::addColumn<uint>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0u << "0";
    QTest::newRow("999") << 999u << "999";
    QTest::newRow("1000") << 1000u << "1 000";
    QTest::newRow("1234567") << 1234567u << "1 234 567";
    QTest::newRow("4294967295") << 4294967295u << "4 294 967 295";
}

void tst_Listing::sizes()
{
    QFETCH(uint, size);
    QFETCH(QString, text);
    TZipArchive archive;
    TEntryFields stored{"f.bin"};
    stored.USize = size;
    // The packed size is one less, so a swap of the two fields would show: 1000 gives "1 000" and
    // "999". Zero stays zero, because 0 - 1 would wrap to 4294967295.
    stored.CSize = size == 0 ? 0 : size - 1;
    AddEntry(archive, stored);
    TListing entries, tree;
    BuildListings(archive, false, entries, tree);
    const QStringList fields = entries.Strings[0].split('\t');
    QCOMPARE(fields[3], text);
    QCOMPARE(fields[4], FormatListingSize(stored.CSize));
}

// Without files there is one string per folder, and its object is the index of the first entry
// inside: docs/ holds entries 0, 2 and 5 and gets 0, and readme.txt gives the root "" its 3. With
// files each entry gives its whole name in archive order, the repeated docs/c.txt included, and
// the object is its own index.
void tst_Listing::treeListing_data()
{
    QTest::addColumn<bool>("showFiles");
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QList<int>>("objects");
    // Names are exact: DOCS/ and docs/ are two folders, side by side in the order.
    QTest::newRow("folders, distinct and sorted")
        << false << QStringList{"", "DOCS/", "docs/", "docs/sub/"} << QList<int>{3, 1, 0, 4};
    QTest::newRow("whole names") << true
                                 << QStringList{"docs/a.txt", "DOCS/b.txt",     "docs/c.txt",
                                                "readme.txt", "docs/sub/d.txt", "docs/c.txt"}
                                 << QList<int>{0, 1, 2, 3, 4, 5};
}

void tst_Listing::treeListing()
{
    QFETCH(bool, showFiles);
    QFETCH(QStringList, strings);
    QFETCH(QList<int>, objects);
    TZipArchive archive;
    for (const char *name :
         {"docs/a.txt", "DOCS/b.txt", "docs/c.txt", "readme.txt", "docs/sub/d.txt", "docs/c.txt"})
        AddEntry(archive, {name});
    TListing entries, tree;
    BuildListings(archive, showFiles, entries, tree);
    QCOMPARE(entries.Count(), 6);
    QCOMPARE(tree.Strings, strings);
    QCOMPARE(tree.Objects, objects);
}

void tst_Listing::rebuildFillsBothViewsAndCloseEmptiesThem()
{
    TZipArchive archive;
    archive.Open(VELARC_TEST_DATA "/sample.zip");
    QVERIFY(archive.IsZipFile());
    TZipTreeView tree;
    TZipListView list;
    list.SetFiltered(true);
    list.SetShowFolders(true);
    RebuildArchiveViews(archive, &tree, &list);

    QCOMPARE(tree.RootNode()->text(0), "Zip");
    QCOMPARE(tree.RootNode()->childCount(), 1);
    QCOMPARE(tree.RootNode()->child(0)->text(0), "docs");
    QCOMPARE(tree.RootNode()->child(0)->child(0)->text(0), "sub");
    // The kept listing has a row for each entry of the archive, although the folder filter leaves
    // just two items on show.
    QCOMPARE(list.KeptListing().Count(), archive.Entries().Count());
    QCOMPARE(list.ItemCount(), 2);
    QCOMPARE(list.ItemCaption(0), "docs");
    QCOMPARE(list.ItemData(0), -1);
    QCOMPARE(list.ItemCaption(1), "b.txt");
    QCOMPARE(list.ItemData(1), archive.Entries().IndexOf("b.txt"));

    archive.Close();
    RebuildArchiveViews(archive, &tree, &list);
    QCOMPARE(tree.topLevelItemCount(), 0);
    QCOMPARE(list.ItemCount(), 0);
    // A new filter rebuilds the items from the kept listing, so this shows that the listing was
    // emptied too, and not just the items.
    list.SetFilterWildcard("*.txt");
    QCOMPARE(list.ItemCount(), 0);
}

void tst_Listing::namesInTheArchivesCodePage_data()
{
    QTest::addColumn<QByteArray>("stored"); // a folder and a file of that name, and the comment
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("folderShown");
    QTest::addColumn<QString>("nameShown");
    QTest::addColumn<QString>("commentShown");
    const QByteArray cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2", cp1252 = "Caf\xE9";
    const QByteArray sjis = "\x83\x5C", gbk = "\xD6\xD0\xCE\xC4"; // ソ: its trail byte is "\\"
    QTest::newRow("CP866") << cp866 << "CP866"
                           << "Привет/"
                           << "Привет"
                           << "Привет";
    // Under the automatic choice the same bytes read as CP437, so the Cyrillic name turns into
    // unrelated letters and signs.
    QTest::newRow("CP866 automatic") << cp866 << "auto"
                                     << "Åα¿óÑΓ/"
                                     << "Åα¿óÑΓ"
                                     << "Åα¿óÑΓ";
    QTest::newRow("CP1252") << cp1252 << "CP1252"
                            << "Café/"
                            << "Café"
                            << "Café";
    // 0xE9 opens a two-byte character in GBK, but neither "/" nor the end of the text can complete
    // it. It becomes U+FFFD by itself, and the slash after it still divides folder from name.
    QTest::newRow("CP1252 as GBK") << cp1252 << "GBK"
                                   << "Caf\uFFFD/"
                                   << "Caf\uFFFD"
                                   << "Caf\uFFFD";
    // The backslash byte is the second half of a character here, so names must be decoded before
    // separators are looked for, or this one would be split in the middle.
    QTest::newRow("Shift_JIS") << sjis << "SHIFT_JIS"
                               << "ソ/"
                               << "ソ"
                               << "ソ";
    // Read byte by byte, the trail byte is a backslash, a separator: the name ends in one and
    // lists as a folder.
    QTest::newRow("Shift_JIS automatic") << sjis << "auto"
                                         << "â/â/" << QString() << "â\\";
    QTest::newRow("GBK") << gbk << "GBK"
                         << "中文/"
                         << "中文"
                         << "中文";
    QTest::newRow("GBK as KOI8-R") << gbk << "KOI8-R"
                                   << "жпнд/"
                                   << "жпнд"
                                   << "жпнд";
}

// The listing shows names and comments as the archive's code page reads them.
void tst_Listing::namesInTheArchivesCodePage()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, codePage);
    QFETCH(QString, folderShown);
    QFETCH(QString, nameShown);
    QFETCH(QString, commentShown);
    TZipArchive archive;
    const QByteArray name = stored + "/" + stored;
    TEntryFields fields{name.constData()};
    fields.Comment = stored.constData();
    AddEntry(archive, fields);
    // The entry exists before its code page is set, so the rows have to follow the page in force
    // when the listings are built.
    archive.SetNamesCodePage(codePage.toStdString());
    TListing entries, tree;
    BuildListings(archive, false, entries, tree);
    QCOMPARE(entries.Count(), 1);
    const QStringList row = entries.Strings[0].split('\t');
    QCOMPARE(row.value(0), folderShown + "=" + nameShown);
    QCOMPARE(row.value(1), folderShown);
    QCOMPARE(row.value(6), commentShown);
    QCOMPARE(tree.Strings, QStringList{folderShown});
    QCOMPARE(EntryListingRow(*archive.Entries()[0]), entries.Strings[0]);
}

// The rows the list asks for one by one are those the builder makes at once, keyed by their
// folders, and they stay as they were once the archive has changed.
void tst_Listing::rowsOnDemandMatchTheBuiltRows()
{
    TZipArchive archive;
    for (const char *name : {"docs/a.txt", "readme.txt", "DOCS/b.txt", "docs/", "C:/work/c.txt",
                             "a//b.txt", "old\\dos\\f.txt", "k=v/f=g.txt", "t\tab/x\ty.txt",
                             "caf\xC3\xA9/\xC3\xA9t\xC3\xA9.txt", "docs/sub/d.txt", "docs/e.txt"})
        AddEntry(archive, {name});
    TEntryFields commented{"docs/noted.txt"};
    commented.Comment = "una\tnota";
    AddEntry(archive, commented);
    TListing built, builtTree, deferred, deferredTree;
    BuildListings(archive, false, built, builtTree);
    BuildDeferredListings(archive, false, deferred, deferredTree);
    QVERIFY(deferred.Deferred);
    QVERIFY(deferred.Strings.isEmpty());
    QCOMPARE(deferredTree.Strings, builtTree.Strings);
    QCOMPARE(deferredTree.Objects, builtTree.Objects);

    TZipListView eager, onDemand;
    for (TZipListView *list : {&eager, &onDemand}) {
        list->SetFiltered(true);
        list->SetShowFolders(true);
    }
    eager.LoadListing(built);
    onDemand.LoadListing(deferred);
    // The rows below are made after the archive has closed, so the deferred listing must hold all
    // that Row needs.
    archive.Close();
    QCOMPARE(deferred.Count(), built.Count());
    for (int i = 0; i < built.Count(); ++i) {
        const QString row = deferred.Row(i);
        QCOMPARE(row, built.Strings[i]);
        // KeyOfRow leads from a row to its folder in Keys. Both conditions are needed to prove
        // that the key is the whole folder: for "k=v/=f=g.txt" a key of "k" would pass the first,
        // but it leaves "v/=f=g.txt", whose slash fails the second.
        const QString key = deferred.Deferred->Keys[deferred.Deferred->KeyOfRow[i]];
        QVERIFY2(row.startsWith(key + "=")
                     && !row.mid(key.size() + 1).section('\t', 0, 0).contains('/'),
                 qPrintable(row));
    }
    auto shown = [](const TZipListView &List) {
        QStringList items;
        for (int row = 0; row < List.ItemCount(); ++row)
            items << List.ItemCaption(row) + "|" + List.Item(row).SubItems.join('|') + "|"
                         + QString::number(List.ItemData(row));
        return items;
    };
    // "nowhere/" and "Docs/" are folders the archive does not have, since names match exactly; the
    // two lists must agree on those as well.
    for (const QString &folder : builtTree.Strings + QStringList{"nowhere/", "DOCS/", "Docs/"}) {
        eager.SetFilterFolder(folder);
        onDemand.SetFilterFolder(folder);
        QCOMPARE(shown(onDemand), shown(eager));
    }
    for (TZipListView *list : {&eager, &onDemand}) {
        list->SetFilterFolder("docs/");
        list->SetFilterWildcard("[a-d]*.txt");
    }
    QCOMPARE(shown(onDemand), shown(eager));
    // Two lists showing nothing but ".." would also be equal, so more than that must be on show.
    QVERIFY(onDemand.ItemCount() > 1);
}

// Listings read ahead (while an open walks the local headers) are taken only for the parse they
// were read in, with the same code page and the same choice of files in the tree.
void tst_Listing::listingsReadAheadServeOnlyTheirOwnParse()
{
    TZipArchive archive;
    archive.Open(VELARC_TEST_DATA "/sample.zip");
    QVERIFY(archive.IsZipFile());
    // What both views show after a rebuild, and the totals counted.
    auto shown = [&](const std::shared_ptr<const TListingsAhead> &Ahead, bool ShowFiles) {
        TZipTreeView tree;
        tree.SetShowFiles(ShowFiles);
        TZipListView list;
        TArchiveTotals totals;
        RebuildArchiveViews(archive, &tree, &list, &totals, Ahead);
        QStringList items;
        for (int i = 0; i < list.KeptListing().Count(); ++i)
            items << list.KeptListing().Row(i);
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            items << (*it)->text(0);
        return items << QString::number(totals.Files) + " " + QString::number(totals.Bytes);
    };
    // An entry renamed in memory tells whether the rows came from the read ahead or afresh.
    auto rename = [&](const char *Name) {
        archive.Entries()[0]->CentralRecord.FileName = Name;
        archive.Entries()[0]->CentralRecord.FilenameLength = std::uint16_t(std::strlen(Name));
    };
    const std::shared_ptr<const TListingsAhead> ahead = ReadListingsAhead(archive, false);
    const QStringList before = shown(nullptr, false);
    rename("renamed.txt");
    const QStringList after = shown(nullptr, false);
    // Without this difference the comparisons below would pass whichever source the rows came
    // from.
    QVERIFY(after != before);
    QCOMPARE(shown(ahead, false), before);

    // The tree was read ahead without files, so a rebuild that wants them has to set it aside and
    // show the new name.
    QCOMPARE(shown(ahead, true), shown(nullptr, true));
    // Another code page makes the listings read ahead unusable but does not spoil them: once the
    // first page is back, they are taken again.
    archive.SetNamesCodePage("CP866");
    QCOMPARE(shown(ahead, false), after);
    archive.SetNamesCodePage(kAutoCodePage);
    QCOMPARE(shown(ahead, false), before);
    archive.Open(VELARC_TEST_DATA "/sample.zip"); // a parse of its own, the same entries
    rename("again.txt");
    QCOMPARE(shown(ahead, false), shown(nullptr, false));
    QVERIFY(shown(ahead, false) != before);
    const std::shared_ptr<const TListingsAhead> fresh = ReadListingsAhead(archive, false);
    // An entry added after the read makes listings out of date even within the same parse.
    AddEntry(archive, {"added.txt"});
    QCOMPARE(shown(fresh, false), shown(nullptr, false));
}

QTEST_MAIN(tst_Listing)
#include "tst_Listing.moc"
