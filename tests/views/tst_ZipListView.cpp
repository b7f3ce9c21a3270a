// The entry list: filters, folder rows, columns, ratios, icons, styles, sorting, the header
// arrow and in-place renaming, driven through the real widgets.
#include "views/ImageList.h"
#include "views/ViewDrag.h"
#include "views/ZipListView.h"
#include "views/ZipListView_p.h"
#include "views/ZipTreeView.h"

#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSplitter>
#include <QTreeView>
#include <QtTest>

// Drives a real TZipListView through its public calls and through mouse, key and drag events, and
// compares what it then shows. Helpers write listing rows as text; LoadListing keeps them, and the
// folder, the mask and the sort order decide which become items and in what order. A changed
// filter rebuilds the items from the kept listing, while a load drops the selection and the sort
// but not the filters. Items refer back to listing rows by index, with -1 for folder rows, and
// callbacks such as OnColumnClick and OnRename report what the user did.
class tst_ZipListView : public QObject
{
    Q_OBJECT

private slots:
    void folderFilter_data();
    void folderFilter();
    void filtersSurviveLoadsAndClearListingEmpties();
    void wildcard_data();
    void wildcard();
    void invalidMaskKeepsShownItems();
    void loadFailures_data();
    void loadFailures();
    void ratio_data();
    void ratio();
    void mainWindowColumnsShowFieldsByTag();
    void defaultColumns_data();
    void defaultColumns();
    void iconsSharedPerExtension();
    void viewStyles_data();
    void viewStyles();
    void multiSelectAndChangeEvents();
    void autoSizeColumnsOnlyGrow();
    void sortByColumnClicks_data();
    void sortByColumnClicks();
    void compareItemsMatchesSortedOrder();
    void headerArrowMovesWithoutStaleArrow();
    void renameInPlace();
    void dragFromListOntoTreeAndList();
    void doubleClickReachesOnDblClick();
};

namespace {

// Writes a row in the ten-field form that the list parses. The field after the packed size stays
// empty, since the list works out the ratio itself. The parameters do not follow the field order:
// Comment and Encrypted come last here but land in the seventh and ninth fields.
QString Row(const QString &Folder, const QString &Name, quint64 USize = 6, quint64 CSize = 6,
            const QString &CRC = "0A1B2C3D", const QString &Date = "05.03.2004 14:07:10",
            const QString &Attributes = "32", const QString &Comment = QString(),
            const QString &Encrypted = QString())
{
    return Folder + "=" + Name + "\t" + Folder + "\t" + Date + "\t" + FormatListingSize(USize)
           + "\t" + FormatListingSize(CSize) + "\t\t" + Comment + "\t" + CRC + "\t" + Encrypted
           + "\t" + Attributes;
}

TListing MakeListing(const QStringList &Rows)
{
    TListing listing;
    for (const QString &row : Rows)
        listing.Add(row);
    return listing;
}

// Captions in list order, folder rows in brackets.
QStringList Captions(const TZipListView &List)
{
    QStringList captions;
    // Data of -1 is what marks a folder row; the brackets keep it apart from a file with the same
    // caption.
    for (int i = 0; i < List.ItemCount(); ++i)
        captions << (List.ItemData(i) == -1 ? "[" + List.ItemCaption(i) + "]"
                                            : List.ItemCaption(i));
    return captions;
}

// The main window's list: its ten columns and settings.
void SetUpAsMainWindow(TZipListView &List)
{
    // The columns are in place before Loaded, which would give a list without columns its default
    // ones, as defaultColumns shows.
    AddMainWindowColumns(List);
    List.SetViewStyle(vsReport);
    List.SetMultiSelect(true);
    List.SetShowFolders(true);
    List.SetFiltered(true);
    List.Loaded();
}

// docs/ has an entry of its own, with an empty name, while docs/sub/ and k=v/ exist just through
// the files in them. The list has to show a folder row in both cases.
const QStringList kTreeRows = {
    Row("docs/", ""), Row("docs/", "a.txt"),  Row("docs/sub/", "b.txt"),
    Row("", "c.txt"), Row("k=v/", "f=g.txt"),
};

// Clicks the middle of a section, away from the edges where a press would start a resize. The
// point is in viewport coordinates and must be in view, so tests that click far columns widen the
// list first.
void ClickHeader(TZipListView &List, int Column)
{
    QHeaderView *header = List.Header();
    const QPoint at(header->sectionViewportPosition(Column) + header->sectionSize(Column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Filtering by folder shows the files directly in it and a row for each folder directly below it,
// led by ".." unless the folder is the root. A folder that does not exist, such as DOCS/, still
// has its "..".
void tst_ZipListView::folderFilter_data()
{
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("showFolders");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("top level") << true << true << "" << QStringList{"[docs]", "[k=v]", "c.txt"};
    QTest::newRow("docs") << true << true << "docs/" << QStringList{"[..]", "[sub]", "a.txt"};
    QTest::newRow("docs/sub") << true << true << "docs/sub/" << QStringList{"[..]", "b.txt"};
    QTest::newRow("other case is another folder") << true << true << "DOCS/" << QStringList{"[..]"};
    QTest::newRow("equals sign") << true << true << "k=v/" << QStringList{"[..]", "f=g.txt"};
    QTest::newRow("no folder rows") << true << false << "docs/" << QStringList{"a.txt"};
    // Unfiltered, the files of all folders come in one run by name, and the entry for docs/ itself
    // is left out. Setting a folder adds the ".." row and hides nothing.
    QTest::newRow("unfiltered") << false << true << ""
                                << QStringList{"a.txt", "b.txt", "c.txt", "f=g.txt"};
    QTest::newRow("unfiltered, folder set")
        << false << true << "docs/" << QStringList{"[..]", "a.txt", "b.txt", "c.txt", "f=g.txt"};
}

void tst_ZipListView::folderFilter()
{
    QFETCH(bool, filtered);
    QFETCH(bool, showFolders);
    QFETCH(QString, folder);
    QFETCH(QStringList, items);
    TZipListView list;
    list.SetFiltered(filtered);
    list.SetShowFolders(showFolders);
    list.SetFilterFolder(folder);
    const TListing listing = MakeListing(kTreeRows);
    list.LoadListing(listing);
    QCOMPARE(Captions(list), items);
    for (int i = 0; i < list.ItemCount(); ++i) {
        if (list.ItemData(i) == -1) {
            // A folder row has no sub items, and its -1 must not be used as a row number below.
            QCOMPARE(list.Item(i).SubItems.size(), 0);
            continue;
        }
        // A file row's data is its row in the listing, which is its entry's index.
        const QString row = listing.Strings[list.ItemData(i)];
        // The caption sits between a "=" and the next tab, so for f=g.txt the row must hold
        // "=f=g.txt" and a tab.
        QVERIFY(row.contains("=" + list.ItemCaption(i) + "\t"));
    }
    // The order by name after a load does not count as a click: both columns stay at -1.
    QCOMPARE(list.SortColumn(), -1);
    QCOMPARE(list.LastClickedColumn(), -1);
}

void tst_ZipListView::filtersSurviveLoadsAndClearListingEmpties()
{
    TZipListView list;
    list.SetFiltered(true);
    list.SetShowFolders(true);
    list.LoadListing(MakeListing(kTreeRows));
    list.SetFilterFolder("docs/");
    list.SetFilterWildcard("*.txt");
    QCOMPARE(Captions(list), (QStringList{"[..]", "[sub]", "a.txt"}));
    // The filters are not set again. The new listing has to pass the old ones, which let new.txt
    // in and keep x.doc out.
    list.LoadListing(
        MakeListing(kTreeRows + QStringList{Row("docs/", "new.txt"), Row("docs/", "x.doc")}));
    QCOMPARE(Captions(list), (QStringList{"[..]", "[sub]", "a.txt", "new.txt"}));
    QCOMPARE(list.KeptListing().Count(), kTreeRows.size() + 2);

    // From here a change of filter has nothing to rebuild from, so no old row may come back.
    list.ClearListing();
    QCOMPARE(list.ItemCount(), 0);
    QCOMPARE(list.KeptListing().Count(), 0);
    list.SetFilterFolder("");
    list.SetFilterWildcard("*.*");
    QCOMPARE(list.ItemCount(), 0);
}

void tst_ZipListView::wildcard_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("items");
    // The order ignores case: NOTES.TXT and README follow b.doc, though capitals come first by
    // character code.
    const QStringList all{"[docs]", "a.txt", "ab.txt", "abc.txt", "b.doc", "NOTES.TXT", "README"};
    QTest::newRow("none") << "" << all;
    // "*.*" means all files, so README passes without having a dot.
    QTest::newRow("*.*") << "*.*" << all;
    QTest::newRow("*.TXT") << "*.TXT"
                           << QStringList{"[docs]", "a.txt", "ab.txt", "abc.txt", "NOTES.TXT"};
    // "?" stands for exactly one character: ab.txt fits, a.txt is too short and abc.txt too long.
    QTest::newRow("a?.txt") << "a?.txt" << QStringList{"[docs]", "ab.txt"};
    QTest::newRow("set") << "[ab]*.*"
                         << QStringList{"[docs]", "a.txt", "ab.txt", "abc.txt", "b.doc"};
    // "!" turns the set round, so names starting with a drop out. The folder row stays, as the
    // mask applies to files.
    QTest::newRow("negated set") << "[!a]*"
                                 << QStringList{"[docs]", "b.doc", "NOTES.TXT", "README"};
    QTest::newRow("no match") << "*.zip" << QStringList{"[docs]"};
}

void tst_ZipListView::wildcard()
{
    QFETCH(QString, mask);
    QFETCH(QStringList, items);
    TZipListView list;
    list.SetFiltered(true);
    list.SetShowFolders(true);
    // Both rows lie in docs/, so together they give one folder row, and d.txt itself must not show
    // at the root under any mask.
    QStringList rows{Row("docs/", "d.txt"), Row("docs/", "")};
    for (const char *name : {"README", "abc.txt", "ab.txt", "a.txt", "NOTES.TXT", "b.doc"})
        rows << Row("", name);
    list.LoadListing(MakeListing(rows));
    list.SetFilterWildcard(mask);
    QCOMPARE(Captions(list), items);
}

// A bad mask throws but leaves the items, the selection and the redrawing as they were.
void tst_ZipListView::invalidMaskKeepsShownItems()
{
    TZipListView list;
    list.LoadListing(MakeListing({Row("", "a.txt"), Row("", "b.txt")}));
    list.SetItemSelected(1, true);
    try {
        list.SetFilterWildcard("[a");
        QFAIL("an unclosed set is no mask");
    } catch (const EMaskError &error) {
        // The mask has two characters, so position 3 is just past its end, where the set is still
        // open.
        QCOMPARE(QString(error.what()), "'[a' is an invalid mask at (3)");
    }
    QCOMPARE(Captions(list), (QStringList{"a.txt", "b.txt"}));
    QVERIFY(list.ItemSelected(1));
    QVERIFY(list.updatesEnabled());
    // The bad mask stays set, so a load fails on it too, until a valid one replaces it.
    QVERIFY_THROWS_EXCEPTION(EMaskError, list.LoadListing(list.KeptListing()));
    list.SetFilterWildcard("b*");
    QCOMPARE(Captions(list), QStringList{"b.txt"});
}

// Two ways for a load to fail while it builds items. With the name column alone, a field that
// should be shown finds no column, its index is -1, and the very first item fails. In the other,
// blanks are dropped as digit grouping, so "1 2x" is read as "12x"; that row is the third, after
// two good ones.
void tst_ZipListView::loadFailures_data()
{
    QTest::addColumn<bool>("onlyNameColumn");
    QTest::addColumn<QString>("badRow");
    QTest::addColumn<QString>("message");
    QTest::newRow("member without a column")
        << true << QString() << "List index out of bounds (-1)";
    QTest::newRow("size not a number") << false << "=z.txt\t\td\t1 2x\t1\t\t\t00000000\t\t32"
                                       << "'12x' is not a valid integer value";
}

void tst_ZipListView::loadFailures()
{
    QFETCH(bool, onlyNameColumn);
    QFETCH(QString, badRow);
    QFETCH(QString, message);
    TZipListView list;
    if (onlyNameColumn)
        list.AddColumn("Nome", 150, 0);
    QStringList rows{Row("", "a.txt"), Row("", "b.txt")};
    if (!badRow.isEmpty())
        rows << badRow;
    try {
        list.LoadListing(MakeListing(rows));
        QFAIL("the load should fail");
    } catch (const std::exception &error) {
        QCOMPARE(QString(error.what()), message);
    }
    // The items built before the failure stay; redrawing is back on.
    QCOMPARE(list.ItemCount(), onlyNameColumn ? 0 : 2);
    // Updates left switched off after the exception would freeze the list on screen.
    QVERIFY(list.updatesEnabled());
}

// The ratio is the share saved, (size - packed) / size, in whole percent: 1000 to 950 saves 50 of
// 1000, which is 5%, and 3 to 1 saves 66.7, shown as 67%. A single digit is padded with a space,
// but an empty file gives a plain "0%" and must not lead to a division by zero. Packed data larger
// than the file gives a negative figure.
void tst_ZipListView::ratio_data()
{
    QTest::addColumn<quint64>("usize");
    QTest::addColumn<quint64>("csize");
    QTest::addColumn<QString>("ratio");
    QTest::newRow("empty file") << quint64(0) << quint64(0) << "0%";
    QTest::newRow("one digit") << quint64(1000) << quint64(950) << " 5%";
    QTest::newRow("grew") << quint64(10) << quint64(12) << "-20%";
    QTest::newRow("two digits") << quint64(100) << quint64(55) << "45%";
    QTest::newRow("all gone") << quint64(100) << quint64(0) << "100%";
    QTest::newRow("rounded") << quint64(3) << quint64(1) << "67%";
    // 6000000000 does not fit in 32 bits, so the sizes have to be read and subtracted in a wider
    // type.
    QTest::newRow("above 4 GiB") << quint64(6000000000) << quint64(3000000000) << "50%";
}

void tst_ZipListView::ratio()
{
    QFETCH(quint64, usize);
    QFETCH(quint64, csize);
    QFETCH(QString, ratio);
    TZipListView list;
    SetUpAsMainWindow(list);
    list.LoadListing(MakeListing({Row("", "f.bin", usize, csize)}));
    // Sub item n stands under column n + 1, since column 0 is the caption; the ratio is column 4.
    QCOMPARE(list.ItemSubItem(0, 3), ratio);
}

// A column's tag, and not its place, says which field fills it. The path is the second field of a
// row, yet it appears here in the last column.
void tst_ZipListView::mainWindowColumnsShowFieldsByTag()
{
    TZipListView list;
    SetUpAsMainWindow(list);
    list.LoadListing(MakeListing({Row("docs/", "a.txt", 1234567, 345678, "0A1B2C3D",
                                      "05.03.2004 14:07:10", "-2119958528", "nota", "Encrypted")}));
    list.SetFilterFolder("docs/");
    QCOMPARE(list.ColumnCount(), 10);
    // Tag 1 is the folder path, in the last column and so at sub item 8. Tag 0 is the name, which
    // is no sub item, and tag 10 belongs to no column; both give -1.
    QCOMPARE(list.SubItemIndexOfTag(1), 8);
    QCOMPARE(list.SubItemIndexOfTag(0), -1);
    QCOMPARE(list.SubItemIndexOfTag(10), -1);
    QCOMPARE(Captions(list), (QStringList{"[..]", "a.txt"}));
    // Ten sub items for the nine columns after the name: the last is an empty string that no
    // header shows.
    const QStringList expected{
        "05.03.2004 14:07:10", "1 234 567",   "345 678", "72%", "nota", "0A1B2C3D",
        "Encrypted",           "-2119958528", "docs/",   ""};
    QCOMPARE(list.Item(1).SubItems, expected);
    // What the report view shows under each header.
    QAbstractItemModel *model = list.ReportView()->model();
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), "Grandezza   ");
    QCOMPARE(model->index(1, 2).data().toString(), "1 234 567");
    QCOMPARE(model->index(1, 9).data().toString(), "docs/");
    QCOMPARE(model->index(1, 0).data().toString(), "a.txt");
    QCOMPARE(model->index(1, 8).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
             Qt::AlignRight);
}

// The default columns follow the order of the listing fields, with those not chosen left out. The
// sub items match them one for one and end with an extra empty string.
void tst_ZipListView::defaultColumns_data()
{
    QTest::addColumn<QList<int>>("members"); // TShowColumn values; empty list = all
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("subItems");
    QTest::newRow("all")
        << QList<int>{}
        << QStringList{"File Name", "File Path", "File Date", "File Size", "Compressed Size",
                       "Ratio",     "Comment",   "CRC",       "Encrypted", "Attributes"}
        << QStringList{
               "d/", "05.03.2004 14:07:10", "1 000", "500", "50%", "c", "0A1B2C3D", "", "32", ""};
    QTest::newRow("date and CRC") << QList<int>{scDate, scCRC}
                                  << QStringList{"File Name", "File Date", "CRC"}
                                  << QStringList{"05.03.2004 14:07:10", "0A1B2C3D", ""};
}

void tst_ZipListView::defaultColumns()
{
    QFETCH(QList<int>, members);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, subItems);
    TZipListView list;
    if (!members.isEmpty()) {
        TShowColumns show;
        for (int member : members)
            show.Include(TShowColumn(member));
        list.SetShowColumns(show);
    }
    // Loaded is where the default columns are made, so the choice of columns has to be set before
    // it.
    list.Loaded();
    QStringList shown;
    for (int i = 0; i < list.ColumnCount(); ++i)
        shown << list.Column(i).Caption;
    QCOMPARE(shown, captions);
    QCOMPARE(list.Column(0).Width, 150);
    list.LoadListing(
        MakeListing({Row("d/", "a.txt", 1000, 500, "0A1B2C3D", "05.03.2004 14:07:10", "32", "c")}));
    QCOMPARE(list.Item(0).SubItems, subItems);
}

void tst_ZipListView::iconsSharedPerExtension()
{
    // Declared before the list that points to it, so it is destroyed after the list. The one
    // object serves as both large and small images, and its picture size follows the view style.
    TImageList images;
    TZipListView list;
    list.SetLargeImages(&images);
    list.SetSmallImages(&images);
    list.SetViewStyle(vsReport);
    list.SetFiltered(true);
    list.SetShowFolders(true);
    list.LoadListing(MakeListing({Row("", "a.TXT"), Row("", "b.txt"), Row("", "README"),
                                  Row("", "Makefile"), Row("", "c.doc"), Row("docs/", "x")}));
    QCOMPARE(Captions(list),
             (QStringList{"[docs]", "a.TXT", "b.txt", "c.doc", "Makefile", "README"}));
    auto image = [&](int Row) { return list.Item(Row).ImageIndex; };
    QCOMPARE(image(0), 0); // the folder picture
    // Extensions match without regard to case, and names without one share a picture as well. With
    // the folder's, that makes four pictures: folder, txt, doc and no extension.
    QCOMPARE(image(1), image(2));
    QCOMPARE(image(4), image(5));
    QVERIFY(image(3) != image(1) && image(3) != image(4) && image(1) != image(4));
    QCOMPARE(images.Count(), 4);
    QCOMPARE(list.ItemImage(1).size(), QSize(16, 16));
    QVERIFY(!list.ReportView()->model()->index(1, 0).data(Qt::DecorationRole).isNull());

    list.SetViewStyle(vsIcon);
    // The new style needs its pictures at 32 pixels. The count stays at four, so the old ones were
    // replaced and not added to.
    QCOMPARE(images.ImageSize(), QSize(32, 32));
    QCOMPARE(list.ItemImage(1).size(), QSize(32, 32));
    QCOMPARE(images.Count(), 4);

    // Switching icons off sets the items to -1 but leaves the pictures in the image list.
    list.SetShowIcons(false);
    for (int i = 0; i < list.ItemCount(); ++i)
        QCOMPARE(image(i), -1);
    QCOMPARE(images.Count(), 4);
}

void tst_ZipListView::viewStyles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("report");
    QTest::addColumn<int>("iconSize");
    QTest::newRow("vsIcon") << int(vsIcon) << false << 32;
    QTest::newRow("vsSmallIcon") << int(vsSmallIcon) << false << 16;
    QTest::newRow("vsList") << int(vsList) << false << 16;
    QTest::newRow("vsReport") << int(vsReport) << true << 16;
}

void tst_ZipListView::viewStyles()
{
    QFETCH(int, style);
    QFETCH(bool, report);
    QFETCH(int, iconSize);
    TImageList images;
    TZipListView list;
    list.SetLargeImages(&images);
    list.SetSmallImages(&images);
    // Sixty items do not fit into 300 pixels of height, which forces further columns in vsList and
    // gives ScrollToRow something to do.
    list.resize(400, 300);
    QStringList rows;
    for (int i = 0; i < 60; ++i)
        rows << Row("", QString("file%1.txt").arg(i, 2, 10, QChar('0')));
    list.LoadListing(MakeListing(rows));
    list.show();
    list.SetItemSelected(40, true);
    // The report style has a view of its own, so the selection must be carried over when the style
    // changes from one view to another.
    list.SetViewStyle(TViewStyle(style));
    QAbstractItemView *view = list.ItemView();
    QCOMPARE(view == list.ReportView(), report);
    QVERIFY(view->isVisible());
    QCOMPARE(view->iconSize(), QSize(iconSize, iconSize));
    QCOMPARE(images.ImageSize(), QSize(iconSize, iconSize));
    QCOMPARE(list.SelectedRows(), QList<int>{40});
    // Items really lie out in the style: the first two items sit side by side in the icon
    // and small-icon styles, one under the other in the list and report styles.
    const QRect first = view->visualRect(view->model()->index(0, 0));
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QVERIFY(first.isValid() && second.isValid());
    const bool sideBySide = style == vsIcon || style == vsSmallIcon;
    QCOMPARE(second.left() > first.left(), sideBySide);
    QCOMPARE(second.top() > first.top(), !sideBySide);
    if (style == vsList) // columns of items: a later item starts a new column to the right
        QVERIFY(view->visualRect(view->model()->index(59, 0)).left() > first.left());
    list.ScrollToRow(59);
    QVERIFY(view->viewport()->rect().intersects(view->visualRect(view->model()->index(59, 0))));
}

void tst_ZipListView::multiSelectAndChangeEvents()
{
    TZipListView list;
    list.LoadListing(MakeListing({Row("", "a"), Row("", "b"), Row("", "c")}));
    QStringList changes;
    list.OnChange = [&](TZipListView *, int Row, bool Selected) {
        changes << QString("%1%2").arg(list.ItemCaption(Row), Selected ? "+" : "-");
    };
    list.SetItemSelected(0, true);
    list.SetItemSelected(2, true);
    QCOMPARE(list.SelectedRows(), QList<int>{2});
    // In single selection, choosing c takes the mark from a, and the handler hears of both
    // changes, the loss before the gain.
    QCOMPARE(changes, (QStringList{"a+", "a-", "c+"}));
    QCOMPARE(list.ItemView()->selectionMode(), QAbstractItemView::SingleSelection);

    list.SetMultiSelect(true);
    QCOMPARE(list.ItemView()->selectionMode(), QAbstractItemView::ExtendedSelection);
    list.SetItemSelected(0, true);
    QCOMPARE(list.SelectedRows(), (QList<int>{0, 2}));
    QCOMPARE(list.SelectedRow(), 0);
    // A reload replaces the items without reporting every row.
    changes.clear();
    list.LoadListing(list.KeptListing());
    QCOMPARE(list.SelectedCount(), 0);
    QCOMPARE(changes, QStringList{});
}

void tst_ZipListView::autoSizeColumnsOnlyGrow()
{
    TZipListView list;
    list.AddColumn("Nome", 40, 0);
    list.AddColumn("Path", 500, 1);
    // The list has just the name and path columns. With all fields chosen the load would fail with
    // index -1, as in loadFailures.
    list.SetShowColumns({scPath});
    list.SetAutoSizeColumns(true);
    const QString longName = QString(60, 'x') + ".txt";
    list.LoadListing(MakeListing({Row("d/", longName)}));
    const QFontMetrics metrics(list.font());
    // The name column grows from 40 to the width of its text, measured with a W on each side, plus
    // fixed margins. The path column keeps its 500, since "d/" needs far less.
    QCOMPARE(list.ColumnWidth(0), metrics.horizontalAdvance("W" + longName + "W") + 12 + 4);
    QCOMPARE(list.ColumnWidth(1), 500);
}

void tst_ZipListView::sortByColumnClicks_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("descending");
    // ".." stays first in each order below. The other folders turn round when the name column is
    // sorted descending, and keep their places when another column is sorted.
    const QStringList folders{"[..]", "[docs]", "[zeta]"};
    QTest::newRow("after load") << QList<int>{} << folders + QStringList{"a.txt", "b.txt", "c.txt"}
                                << false;
    QTest::newRow("name") << QList<int>{0} << folders + QStringList{"a.txt", "b.txt", "c.txt"}
                          << false;
    QTest::newRow("name twice") << QList<int>{0, 0} << QStringList{"[..]",  "[zeta]", "[docs]",
                                                                   "c.txt", "b.txt",  "a.txt"}
                                << true;
    QTest::newRow("size") << QList<int>{2} << folders + QStringList{"c.txt", "b.txt", "a.txt"}
                          << false;
    QTest::newRow("size twice") << QList<int>{2, 2}
                                << folders + QStringList{"a.txt", "b.txt", "c.txt"} << true;
    // The sort keeps the earlier order among equals. Folder rows are equal by size, so zeta stays
    // ahead of docs after the name sort.
    QTest::newRow("name down, then size")
        << QList<int>{0, 0, 2} << QStringList{"[..]", "[zeta]", "[docs]", "c.txt", "b.txt", "a.txt"}
        << false;
    // Dates compare as text, day first; a and c share a date and keep the size order.
    QTest::newRow("size, then date")
        << QList<int>{2, 1} << folders + QStringList{"c.txt", "a.txt", "b.txt"} << false;
    // FFFFFFFF comes last: the CRC is not ordered as a signed number, where it would be -1 and
    // come first.
    QTest::newRow("CRC") << QList<int>{6} << folders + QStringList{"c.txt", "b.txt", "a.txt"}
                         << false;
    // The ratios of c, b and a are -20%, 5% and 45%, and they are ordered by value. By character
    // code " 5%" would come before "-20%".
    QTest::newRow("ratio") << QList<int>{4} << folders + QStringList{"c.txt", "b.txt", "a.txt"}
                           << false;
    // As text "128" comes before "32", so a leads. b and c are equal and keep their name order,
    // also when the direction turns.
    QTest::newRow("attributes as text")
        << QList<int>{8} << folders + QStringList{"a.txt", "b.txt", "c.txt"} << false;
    QTest::newRow("attributes twice")
        << QList<int>{8, 8} << folders + QStringList{"b.txt", "c.txt", "a.txt"} << true;
}

namespace {

// Files under top/: a 20 000 bytes, CRC FFFFFFFF, 01.12.2005, attributes 128; b 1 000 bytes,
// 7FFFFFFF, 02.01.2004; c 10 bytes grown to 12, 0000ABCD, 01.12.2005.
TListing SortListing()
{
    return MakeListing({
        Row("top/zeta/", "z.txt"),
        Row("top/", "b.txt", 1000, 950, "7FFFFFFF", "02.01.2004 10:00:00", "32"),
        Row("top/", "a.txt", 20000, 11000, "FFFFFFFF", "01.12.2005 10:00:00", "128"),
        Row("top/docs/", "d.txt"),
        Row("top/", "c.txt", 10, 12, "0000ABCD", "01.12.2005 10:00:00", "32"),
    });
}

} // namespace

void tst_ZipListView::sortByColumnClicks()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, order);
    QFETCH(bool, descending);
    TZipListView list;
    SetUpAsMainWindow(list);
    list.resize(1200, 200);
    list.SetFilterFolder("top/");
    list.LoadListing(SortListing());
    list.show();
    QList<int> clicked;
    list.OnColumnClick = [&](TZipListView *, int Column) { clicked << Column; };
    for (int column : clicks)
        ClickHeader(list, column);
    QCOMPARE(clicked, clicks);
    QCOMPARE(Captions(list), order);
    QCOMPARE(list.SortDescending(), descending);
    QCOMPARE(list.SortColumn(), clicks.isEmpty() ? -1 : clicks.last());

    // Every load starts ascending by name again, and the next click sorts ascending.
    list.LoadListing(list.KeptListing());
    QCOMPARE(Captions(list), (QStringList{"[..]", "[docs]", "[zeta]", "a.txt", "b.txt", "c.txt"}));
    // In the data rows whose last click was on column 2, a sort remembered across the load would
    // turn this click descending.
    ClickHeader(list, 2);
    QVERIFY(!list.SortDescending());
}

void tst_ZipListView::compareItemsMatchesSortedOrder()
{
    TZipListView list;
    SetUpAsMainWindow(list);
    list.SetFilterFolder("top/");
    list.LoadListing(SortListing());
    for (int column : {0, 1, 2, 4, 6, 8}) {
        for (int twice = 0; twice < 2; ++twice) {
            // The second click on a column reverses it, so both directions are tried. CompareItems
            // has to take the direction into account, as no item may compare greater than the one
            // below it.
            list.ColumnClick(column);
            for (int i = 0; i + 1 < list.ItemCount(); ++i)
                QVERIFY2(
                    list.CompareItems(i, i + 1) <= 0,
                    qPrintable(QString("column %1 rows %2, %3").arg(column).arg(i).arg(i + 1)));
        }
    }
    // ".." equals every folder row; folder rows come before file rows either way.
    list.ColumnClick(0);
    QCOMPARE(list.CompareItems(0, 1), 0);
    QVERIFY(list.CompareItems(1, 3) < 0 && list.CompareItems(3, 1) > 0);
}

void tst_ZipListView::headerArrowMovesWithoutStaleArrow()
{
    TZipListView list;
    SetUpAsMainWindow(list);
    list.resize(1000, 160);
    list.SetFilterFolder("top/");
    list.LoadListing(SortListing());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    TSortHeader *header = list.Header();
    const QImage up = ResourceBitmap("LVUP").toImage().convertToFormat(QImage::Format_RGB32);
    const QImage down = ResourceBitmap("LVDOWN").toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(up != down && up.size() == QSize(12, 6));
    // What sits where a column's arrow goes: "up", "down" or "none".
    auto arrowAt = [&](int Column) {
        const QImage shot = header->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect section(header->sectionViewportPosition(Column), 0, header->sectionSize(Column),
                            header->height());
        // The spot is cut out where the header itself places the arrow and compared pixel by
        // pixel, so an arrow drawn elsewhere or in part counts as "none".
        const QImage spot = shot.copy(QRect(header->ArrowPosition(section, false), QSize(12, 6)));
        return spot == up ? QString("up") : spot == down ? QString("down") : QString("none");
    };
    // All columns are looked at after a click, so an arrow left behind on the former column is
    // caught.
    auto arrows = [&] {
        QStringList all;
        for (int c = 0; c < list.ColumnCount(); ++c)
            all << arrowAt(c);
        return all;
    };
    QStringList none(list.ColumnCount(), "none");
    QCOMPARE(arrows(), none);

    ClickHeader(list, 2);
    QStringList expected = none;
    expected[2] = "down"; // ascending
    QCOMPARE(arrows(), expected);
    ClickHeader(list, 2);
    expected[2] = "up";
    QCOMPARE(arrows(), expected);
    ClickHeader(list, 1);
    expected = none;
    expected[1] = "down";
    QCOMPARE(arrows(), expected);

    // The report style with its arrow, as the user sees it.
    const QString shot =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("ZipListView-report.png");
    QVERIFY(list.grab().save(shot));
    QVERIFY(QFileInfo(shot).size() > 0);

    // Without the glyph a click still sorts: past the three folder rows the files stand in CRC
    // order. Switching it on again draws the arrow for column 6 without a new click.
    list.SetShowSortGlyph(false);
    ClickHeader(list, 6);
    QCOMPARE(arrows(), none);
    QCOMPARE(Captions(list).mid(3), (QStringList{"c.txt", "b.txt", "a.txt"}));
    list.SetShowSortGlyph(true);
    expected = none;
    expected[6] = "down";
    QCOMPARE(arrows(), expected);

    list.LoadListing(list.KeptListing());
    QCOMPARE(arrows(), none);
}

void tst_ZipListView::renameInPlace()
{
    TZipListView list;
    SetUpAsMainWindow(list);
    list.SetFilterFolder("top/");
    list.LoadListing(SortListing());
    list.show();
    QStringList events;
    // The handler is asked before an editor opens; AllowEdit set to false for ".." stops it there.
    list.OnEditing = [&](TZipListView *, int Row, bool &AllowEdit) {
        events << "editing " + list.ItemCaption(Row);
        AllowEdit = list.ItemCaption(Row) != "..";
    };
    list.OnEdited = [&](TZipListView *, int Row, QString &S) {
        events << "edited " + list.ItemCaption(Row) + ">" + S;
        // The handler may change the text. The caption becomes new.txt2, which OnRename then reads
        // back from the list.
        S += "2";
    };
    list.OnRename = [&](TZipListView *Sender) {
        QCOMPARE(Sender, &list);
        events << "rename " + list.ItemCaption(list.SelectedRow());
        // The main window renames the entry now; the archive change reloads the list.
        list.LoadListing(list.KeptListing());
    };
    // Returns true if an editor opened for the row and went away after the key. A closed editor
    // may remain a child of the list until the event loop deletes it, so just a visible one counts
    // as open.
    auto edit = [&](int Row, const QString &Text, Qt::Key Key) -> bool {
        list.SetItemSelected(Row, true);
        list.EditCaption(Row);
        QLineEdit *editor = nullptr;
        for (QLineEdit *open : list.findChildren<QLineEdit *>())
            if (open->isVisible())
                editor = open;
        if (!editor)
            return false;
        editor->setText(Text);
        // The guarded pointer turns null when the editor is deleted, so the loop below can test it
        // without touching freed memory. The wait gives up after about a second.
        const QPointer<QLineEdit> open(editor);
        QTest::keyClick(editor, Key);
        // The delegate commits and closes through the event loop.
        for (int i = 0; i < 100 && open && open->isVisible(); ++i)
            QTest::qWait(10);
        return !open || !open->isVisible();
    };
    // Qt logs this line when a view refuses to edit. The expectation must be set beforehand, and
    // the test fails if the line does not come.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    QVERIFY(!edit(0, "x", Qt::Key_Return));
    QCOMPARE(events, QStringList{"editing .."});

    events.clear();
    QVERIFY(edit(3, "new.txt", Qt::Key_Escape));
    QCOMPARE(events, QStringList{"editing a.txt"});
    QCOMPARE(list.ItemCaption(3), "a.txt");

    events.clear();
    QVERIFY(edit(3, "new.txt", Qt::Key_Return));
    QCOMPARE(events, (QStringList{"editing a.txt", "edited a.txt>new.txt", "rename new.txt2"}));
    QCOMPARE(list.ItemCaption(3), "a.txt"); // reloaded from the unchanged listing
}

void tst_ZipListView::dragFromListOntoTreeAndList()
{
    QSplitter window;
    auto *tree = new TZipTreeView(&window);
    auto *list = new TZipListView(&window);
    SetUpAsMainWindow(*list);
    window.resize(800, 300);
    TListing folders;
    folders.Add("top/", 0);
    folders.Add("top/docs/", 1);
    tree->LoadListing(folders);
    list->SetFilterFolder("top/");
    list->LoadListing(SortListing());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    list->SetItemSelected(3, true);

    QStringList seen;
    tree->OnDragOver = [&](TZipTreeView *Sender, QWidget *Source, QPoint Pos, bool &Accept) {
        QTreeWidgetItem *node = Sender->itemAt(Pos);
        // A drop is allowed over a node with negative data, which the top node has although its
        // listing row carries 0.
        Accept = Source == list && node && TZipTreeView::NodeData(node) < 0;
        seen << "tree over " + (node ? node->text(0) : QString("nothing"));
    };
    tree->OnDragDrop = [&](TZipTreeView *Sender, QWidget *Source, QPoint Pos) {
        seen << QString("tree drop %1 from %2")
                    .arg(Sender->itemAt(Pos)->text(0), Source == list ? "list" : "?");
    };
    list->OnDragOver = [&](TZipListView *Sender, QWidget *, QPoint Pos, bool &Accept) {
        const int row = Sender->RowAt(Pos);
        Accept = row >= 0 && Sender->IsFolderRow(row);
        seen << "list over " + (row >= 0 ? Sender->ItemCaption(row) : QString("nothing"));
    };
    list->OnDragDrop = [&](TZipListView *Sender, QWidget *, QPoint Pos) {
        seen << "list drop " + Sender->ItemCaption(Sender->RowAt(Pos));
    };

    // The pointer passes over the tree and the list, then lets go over a folder row.
    const std::unique_ptr<QMimeData> data(NewViewDragData(list));
    // Sends the events straight to a viewport, because a real drag would run a loop of its own and
    // wait for the pointer. A pass is an enter and a move; a drop is sent by itself. The events
    // point to data, which has to outlive them.
    auto send = [&](QWidget *Viewport, QPoint Pos, bool Drop) {
        if (Drop) {
            QDropEvent drop(Pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
            QApplication::sendEvent(Viewport, &drop);
            return drop.isAccepted();
        }
        QDragEnterEvent enter(Pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &enter);
        QDragMoveEvent move(Pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(Viewport, &move);
        return enter.isAccepted() && move.isAccepted();
    };
    const QPoint topNode = tree->visualItemRect(tree->RootNode()->child(0)).center();
    // With top/ as the folder the rows are "..", docs, zeta, a.txt, b.txt and c.txt: row 4 is a
    // file and refuses the drop, row 1 a folder and takes it.
    const QRect fileRow = list->ItemView()->visualRect(list->ItemView()->model()->index(4, 0));
    const QRect docsRow = list->ItemView()->visualRect(list->ItemView()->model()->index(1, 0));
    QVERIFY(send(tree->viewport(), topNode, false));
    QVERIFY(!send(list->ItemView()->viewport(), fileRow.center(), false));
    QVERIFY(send(list->ItemView()->viewport(), docsRow.center(), true));
    // An enter and a move together make one "over" call. The drop asks OnDragOver again before it
    // calls OnDragDrop, so docs appears twice.
    QCOMPARE(seen,
             (QStringList{"tree over top", "list over b.txt", "list over docs", "list drop docs"}));

    // Drags that did not start in a view of this program are not offered to the handlers.
    seen.clear();
    // Plain text does not name a source view, so the event is refused before a handler sees it.
    QMimeData foreign;
    foreign.setText("docs");
    QDragEnterEvent enter(topNode, Qt::MoveAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(seen, QStringList{});
    QCOMPARE(list->ItemCount(), 6); // the views never remove what was dragged
}

void tst_ZipListView::doubleClickReachesOnDblClick()
{
    TZipListView list;
    SetUpAsMainWindow(list);
    list.LoadListing(MakeListing({Row("", "a.txt"), Row("", "b.txt")}));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    int opened = 0;
    list.OnDblClick = [&](TZipListView *Sender) {
        QCOMPARE(Sender, &list);
        ++opened;
    };
    QAbstractItemView *view = list.ItemView();
    const QPoint row = view->visualRect(view->model()->index(1, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row);
    QCOMPARE(opened, 1);
    QCOMPARE(list.SelectedRows(), QList<int>{1});
}

QTEST_MAIN(tst_ZipListView)
#include "tst_ZipListView.moc"
