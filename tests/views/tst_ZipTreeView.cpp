// The folder tree: loading listings, folder nodes, selection by path, images and editing.
#include "views/ZipTreeView.h"

#include <QLineEdit>
#include <QtTest>

// Each slot with a _data partner runs once for every row that partner adds. All tests build their
// own TZipTreeView, so no nodes, selection or handlers carry over from one to the next.
class tst_ZipTreeView : public QObject
{
    Q_OBJECT

private slots:
    void loadListing_data();
    void loadListing();
    void selectFolder_data();
    void selectFolder();
    void imagesFollowState();
    void rootCannotBeEditedAndRebuildDuringEditIsSafe();
};

namespace {

TListing MakeListing(const QStringList &Strings)
{
    // Each entry carries its position in Strings as data, so the numbers in a dump tell which
    // entry a file node came from: {"docs/a.txt", "b.txt"} yields a.txt(0) and b.txt(1).
    TListing listing;
    for (int i = 0; i < Strings.size(); ++i)
        listing.Add(Strings[i], i);
    return listing;
}

// "text(data)[children]" for a node and everything below it.
QString Dump(const QTreeWidgetItem *Node)
{
    // In the expected rows the root shows -2, folders show -1 and files show their entry's number,
    // so a negative value marks a node that is not a file.
    QString text = Node->text(0) + "(" + QString::number(TZipTreeView::NodeData(Node)) + ")";
    if (Node->childCount() > 0) {
        QStringList children;
        // Children are written in tree order, so comparing two dumps checks sorting as well as
        // content.
        for (int i = 0; i < Node->childCount(); ++i)
            children << Dump(Node->child(i));
        text += "[" + children.join(",") + "]";
    }
    return text;
}

} // namespace

void tst_ZipTreeView::loadListing_data()
{
    QTest::addColumn<bool>("showFiles");
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<QString>("tree");
    // Folders that differ only in case stay separate, while "docs/" and the prefix of "docs/sub/"
    // meet in one node.
    QTest::newRow("exact names: two folders")
        << false << QStringList{"docs/", "docs/sub/", "Docs/other/"}
        << "Zip(-2)[docs(-1)[sub(-1)],Docs(-1)[other(-1)]]";
    QTest::newRow("empty") << false << QStringList{} << "Zip(-2)";
    QTest::newRow("only the top level") << false << QStringList{""} << "Zip(-2)";
    // No entry names docs itself; its node comes from the path of a.txt. It sorts after b.txt, so
    // folders get no precedence over files.
    QTest::newRow("file nodes") << true << QStringList{"docs/a.txt", "b.txt"}
                                << "Zip(-2)[b.txt(1),docs(-1)[a.txt(0)]]";
    QTest::newRow("equal file names stay apart")
        << true << QStringList{"a.txt", "a.txt"} << "Zip(-2)[a.txt(0),a.txt(1)]";
    // Hiding files still leaves the folder that a file's path implies.
    QTest::newRow("files hidden") << false << QStringList{"docs/a.txt", "b.txt"}
                                  << "Zip(-2)[docs(-1)]";
    // By character code the capitals would come first, giving Beta, Zeta, alpha.
    QTest::newRow("locale order, not code order")
        << false << QStringList{"Zeta/", "alpha/", "Beta/", "Beta/x/"}
        << "Zip(-2)[alpha(-1),Beta(-1)[x(-1)],Zeta(-1)]";
}

void tst_ZipTreeView::loadListing()
{
    QFETCH(bool, showFiles);
    QFETCH(QStringList, listing);
    QFETCH(QString, tree);
    TZipTreeView view;
    view.SetShowFiles(showFiles);
    // This first listing and its selection give the second load something to clear: neither the
    // old node nor the current item may survive.
    view.LoadListing(MakeListing({"old/"}));
    view.SelectFolder("old/");
    view.LoadListing(MakeListing(listing));
    QCOMPARE(view.topLevelItemCount(), 1);
    QCOMPARE(Dump(view.RootNode()), tree);
    QVERIFY(view.RootNode()->isExpanded());
    QCOMPARE(view.currentItem(), nullptr);
    QCOMPARE(view.SelectedFolder(), QString());
}

void tst_ZipTreeView::selectFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("changes"); // folder path of every node the change event got
    // The root's path is the empty string, so an empty path selects the root and raises one change
    // event.
    QTest::newRow("empty path") << ""
                                << "" << QStringList{""};
    QTest::newRow("two levels") << "docs/sub/"
                                << "docs/sub/" << QStringList{"docs/", "docs/sub/"};
    QTest::newRow("other case is another folder") << "DOCS/SUB/"
                                                  << "" << QStringList{""};
    QTest::newRow("missing folder") << "nope/"
                                    << "" << QStringList{""};
    // The walk selects docs/ before it finds that nope is missing, then falls back to the root,
    // hence two events.
    QTest::newRow("missing second level") << "docs/nope/"
                                          << "" << QStringList{"docs/", ""};
    // Only parts closed by a separator count, so "sub" is dropped and the walk ends at docs/.
    QTest::newRow("no trailing separator") << "docs/sub"
                                           << "docs/" << QStringList{"docs/"};
}

void tst_ZipTreeView::selectFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, selected);
    QFETCH(QStringList, changes);
    TZipTreeView view;
    // The 50 folders a00/ to a49/ sort before docs/ and overfill this low view, so the target is
    // visible at the end only if selecting it scrolls.
    view.resize(200, 60);
    QStringList many;
    for (int i = 0; i < 50; ++i)
        many << QString("a%1/").arg(i, 2, 10, QChar('0'));
    view.LoadListing(MakeListing(many + QStringList{"docs/", "docs/sub/", "docs/zz/"}));
    view.show();
    QStringList seen;
    // The main window's handler sets the list's folder, the very text it may have passed in.
    QString shown = path;
    // For "docs/sub/" the first event overwrites shown with "docs/" while SelectFolder is still
    // walking, and the second level must be reached all the same. A failed QCOMPARE in here leaves
    // only the lambda, not the test.
    view.OnChange = [&](TZipTreeView *Sender, QTreeWidgetItem *Node) {
        QCOMPARE(Sender, &view);
        seen << TZipTreeView::NodePath(Node);
        shown = seen.last();
    };
    view.SelectFolder(shown);
    QCOMPARE(seen, changes);
    QCOMPARE(view.SelectedFolder(), selected);
    QTreeWidgetItem *node = view.currentItem();
    QVERIFY(node && node->isSelected() && node->isExpanded());
    QVERIFY(view.viewport()->rect().intersects(view.visualItemRect(node)));
}

void tst_ZipTreeView::imagesFollowState()
{
    TZipTreeView view;
    view.LoadListing(MakeListing({"docs/sub/"}));
    QTreeWidgetItem *root = view.RootNode();
    QTreeWidgetItem *docs = root->child(0);
    // The images expected here are 2 for the root, 0 for a closed folder, 1 for an open or current
    // one and 3 for a file.
    QCOMPARE(view.NodeImageIndex(root), 2);
    QCOMPARE(view.NodeImageIndex(docs), 0);
    docs->setExpanded(true);
    QCOMPARE(view.NodeImageIndex(docs), 1);
    QTreeWidgetItem *sub = docs->child(0);
    view.setCurrentItem(sub);
    QCOMPARE(view.NodeImageIndex(sub), 1);
    view.setCurrentItem(root);
    // Being current does not change the root's image, whereas sub drops back from 1 to 0 once it
    // loses that state.
    QCOMPARE(view.NodeImageIndex(root), 2);
    QCOMPARE(view.NodeImageIndex(sub), 0);

    view.SetShowFiles(true);
    view.LoadListing(MakeListing({"a.txt"}));
    QCOMPARE(view.NodeImageIndex(view.RootNode()->child(0)), 3);
    // Index is passed by reference, so the handler's 7 replaces the 3 seen just before.
    view.OnGetImageIndex = [](TZipTreeView *, QTreeWidgetItem *, int &Index) { Index = 7; };
    QCOMPARE(view.NodeImageIndex(view.RootNode()->child(0)), 7);
}

void tst_ZipTreeView::rootCannotBeEditedAndRebuildDuringEditIsSafe()
{
    TZipTreeView view;
    view.LoadListing(MakeListing({"docs/"}));
    view.show();
    int editingAsked = 0;
    view.OnEditing = [&](TZipTreeView *, QTreeWidgetItem *Node, bool &AllowEdit) {
        ++editingAsked;
        // The root's data is negative too, so the parent check is what refuses it; the sign check
        // refuses files.
        AllowEdit = Node->parent() && TZipTreeView::NodeData(Node) < 0;
    };
    // Must come before editItem, which logs this warning when the edit is refused; the test also
    // fails if the warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    view.editItem(view.RootNode());
    QCOMPARE(editingAsked, 1);
    QVERIFY(!view.findChild<QLineEdit *>());

    // The handler renames in the archive, whose change notification rebuilds the tree while
    // the edit is still ending.
    QString confirmed;
    view.OnEdited = [&](TZipTreeView *, QTreeWidgetItem *Node, QString &S) {
        // Node still holds the old name here. It has to be read before LoadListing, which replaces
        // the nodes.
        confirmed = Node->text(0) + ">" + S;
        view.LoadListing(MakeListing({S + "/"}));
    };
    view.editItem(view.RootNode()->child(0));
    QCOMPARE(editingAsked, 2);
    auto *editor = view.findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("papers");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(confirmed, "docs>papers"); // the delegate commits through the event loop
    QCOMPARE(Dump(view.RootNode()), "Zip(-2)[papers(-1)]");

    // Without a rebuild the node takes the confirmed text.
    view.OnEdited = [](TZipTreeView *, QTreeWidgetItem *, QString &S) { S = S.toUpper(); };
    // The child is fetched again from the root because the rebuild replaced the earlier node.
    view.editItem(view.RootNode()->child(0));
    editor = view.findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("notes");
    QTest::keyClick(editor, Qt::Key_Return);
    // S is a reference, so the typed "notes" reaches the node as the handler left it, "NOTES".
    QTRY_COMPARE(view.RootNode()->child(0)->text(0), "NOTES");
}

QTEST_MAIN(tst_ZipTreeView)
#include "tst_ZipTreeView.moc"
