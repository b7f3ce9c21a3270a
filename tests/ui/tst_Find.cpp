// Finding, filtering and selecting in the main window and the find window, on real archives.
#include "ArchiveTest.h"
#include "ScriptedPrompts.h"
#include "ui/FindWindow.h"
#include "ui/MainWindow.h"
#include "views/ImageList.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

// Each test builds its own window and archive, so no selection or filter carries over. The prompts
// are declared before the window that is given their address, and so are destroyed after it.
class tst_Find : public TArchiveTest
{
    Q_OBJECT

private slots:
    void findWalksTheArchiveAndWrapsAround_data();
    void findWalksTheArchiveAndWrapsAround();
    void findIgnoresCaseAndRestartsBelowAMismatch();
    void starDotStarFindsNamesWithoutADotAndFolderRows();
    void emptyFindBoxOnlyResetsTheProgressBar();
    void selectAndDeselectByMask();
    void applyFilterShowsMatchingRows();
    void selectAllDeselectAllInvert();
    void illFormedMaskChangesNothing_data();
    void illFormedMaskChangesNothing();
    void viewStylesSwitchIconSizes();
    void findWindowsHideAndStay();

private:
    // Opens an archive of Entries in a shown main window.
    void Open(TMainWindow &Form, TScriptedPrompts &Prompts, const QList<TFixtureEntry> &Entries)
    {
        // The path is queued before the action is triggered, since the scripted prompts answer the
        // open command with it.
        const QString path = WriteZip("t.zip", Entries);
        Prompts.fileNames = {path};
        Form.show();
        // Later steps send keys and check focus, which needs an active window, not just a visible
        // one.
        QVERIFY(QTest::qWaitForWindowActive(&Form));
        Form.OpenArchiveAction->trigger();
        QVERIFY(Form.Archive->IsZipFile());
    }
    static QStringList Captions(const TZipListView &List)
    {
        // Reads the rows as shown, top to bottom, so the result reflects the folder on show, the
        // filter and the sort order together.
        QStringList captions;
        for (int row = 0; row < List.ItemCount(); ++row)
            captions.append(List.ItemCaption(row));
        return captions;
    }
    static QStringList Selected(const TZipListView &List)
    {
        // Expected selections in the tests are written in row order, not in the order in which
        // rows were selected.
        QStringList captions;
        for (int row : List.SelectedRows())
            captions.append(List.ItemCaption(row));
        return captions;
    }
    static void SelectCaptions(TZipListView &List, const QStringList &Names)
    {
        // Adds to the selection without clearing it; a name that has no row in the folder on show
        // is passed over silently.
        for (int row = 0; row < List.ItemCount(); ++row)
            if (Names.contains(List.ItemCaption(row)))
                List.SetItemSelected(row, true);
    }
    static TFindWindow *NewFindWindow(TMainWindow &Form)
    {
        // Find windows are children of the main window, so a new one shows up as one more child,
        // last in the list. The result is null unless the command added exactly one, which catches
        // a command that reuses an old window.
        const int before = Form.findChildren<TFindWindow *>().size();
        Form.FindFileAction->trigger();
        const QList<TFindWindow *> windows = Form.findChildren<TFindWindow *>();
        return windows.size() == before + 1 ? windows.last() : nullptr;
    }
};

// Four presses of *.txt over docs/a.txt, docs/b.txt and c.txt: the folder on show and the row
// selected after each, from the search bar and from a find window alike.
void tst_Find::findWalksTheArchiveAndWrapsAround_data()
{
    QTest::addColumn<bool>("findWindow");
    QTest::newRow("search bar") << false;
    QTest::newRow("find window") << true;
}

void tst_Find::findWalksTheArchiveAndWrapsAround()
{
    QFETCH(bool, findWindow);
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    // z.bin after c.txt makes the fourth press go through both passes.
    Open(form, prompts,
         {{"docs/", ""}, {"docs/a.txt", "a"}, {"docs/b.txt", "b"}, {"c.txt", "c"}, {"z.bin", "z"}});
    TZipListView &list = *form.EntryList;
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt", "z.bin"}));

    TFindWindow *window = findWindow ? NewFindWindow(form) : nullptr;
    // hasFocus() is true only in the active window, so the focus check in the loop depends on this
    // wait.
    if (findWindow)
        QVERIFY(QTest::qWaitForWindowActive(window));
    QLineEdit *box = findWindow ? window->MaskEdit : form.FindEdit;
    QPushButton *button = findWindow ? window->FindNextButton : form.FindButton;
    box->setText("*.txt");
    // The search follows the archive across folders: the third press leaves docs/ for the root to
    // reach c.txt. The fourth starts below c.txt, finds no match in z.bin and wraps around to
    // docs/a.txt.
    const struct
    {
        const char *Folder, *Row;
    } steps[] = {{"docs/", "a.txt"}, {"docs/", "b.txt"}, {"", "c.txt"}, {"docs/", "a.txt"}};
    // The loop variable must stay a reference: the test for the first step compares its address
    // with that of the array.
    for (const auto &step : steps) {
        // The first press comes from Enter in the box, the others from the button.
        if (&step == steps)
            QTest::keyClick(box, Qt::Key_Return);
        else
            button->click();
        QCOMPARE(list.FilterFolder(), QString(step.Folder));
        QCOMPARE(Selected(list), QStringList{step.Row});
        // Selecting a row, even in another folder, must not take the focus from the box, so that
        // Enter can be pressed again.
        QVERIFY(box->hasFocus());
    }
    QCOMPARE(form.ProgressBar->value(), 0);
    QVERIFY(prompts.textsAsked.isEmpty());
}

// README finds readme in any letter case; a selected row that does not match, with nothing
// below it, sends the search to the archive's first entry.
void tst_Find::findIgnoresCaseAndRestartsBelowAMismatch()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts,
         {{"docs/", ""}, {"docs/ReadMe", "r"}, {"zz.txt", "z"}, {"sub/", ""}, {"sub/readme", "s"}});
    TZipListView &list = *form.EntryList;
    // In the archive sub/readme follows zz.txt, but in the list nothing lies below zz.txt. A
    // search that went on from the entry itself would land in sub/; the expected hit is
    // docs/ReadMe, the first match from the top.
    SelectCaptions(list, {"zz.txt"});
    form.FindEdit->setText("README");
    form.FindButton->click();
    QCOMPARE(list.FilterFolder(), QString("docs/"));
    QCOMPARE(Selected(list), QStringList{"ReadMe"});
}

// "*.*" matches every non-empty name, without a dot too, and every folder row, ".." included.
void tst_Find::starDotStarFindsNamesWithoutADotAndFolderRows()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"LICENSE", "l"}, {"docs/", ""}, {"docs/x.bin", "x"}});
    TZipListView &list = *form.EntryList;
    form.FindEdit->setText("*.*");
    // LICENSE comes first in the archive, yet docs is hit first because folder rows lead the list.
    // After the root's last row the search enters docs/, where ".." is a row like the others and
    // is hit before x.bin.
    const struct
    {
        const char *Folder, *Row;
    } steps[] = {{"", "docs"}, {"", "LICENSE"}, {"docs/", ".."}, {"docs/", "x.bin"}};
    for (const auto &step : steps) {
        form.FindButton->click();
        QCOMPARE(list.FilterFolder(), QString(step.Folder));
        QCOMPARE(Selected(list), QStringList{step.Row});
    }
}

void tst_Find::emptyFindBoxOnlyResetsTheProgressBar()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}});
    TZipListView &list = *form.EntryList;
    SelectCaptions(list, {"c.txt"});
    // Moved off zero first, since otherwise the check for a reset would pass without one.
    form.ProgressBar->setValue(form.ProgressBar->maximum() / 2);
    form.FindButton->click();
    QCOMPARE(form.ProgressBar->value(), 0);
    TFindWindow *window = NewFindWindow(form);
    QVERIFY(window);
    // The new window's box is left as it opens. The check that follows covers both searches:
    // neither may change the folder on show or the selected row.
    window->FindNextButton->click();
    QCOMPARE(list.FilterFolder(), QString());
    QCOMPARE(Selected(list), QStringList{"c.txt"});
}

void tst_Find::selectAndDeselectByMask()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts,
         {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}, {"D.TXT", "d"}, {"readme", "r"}});
    TZipListView &list = *form.EntryList;
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt", "D.TXT", "readme"}));

    form.SelectByMaskButton->click(); // "*.*" selects every row, the folder row included
    QCOMPARE(Selected(list), Captions(list));
    form.DeselectByMaskButton->click();
    QCOMPARE(Selected(list), QStringList());

    // Selecting by mask adds to what is selected: readme does not match *.txt but must stay. D.TXT
    // shows that letter case is ignored.
    SelectCaptions(list, {"readme"});
    form.FilterEdit->setText("*.txt");
    form.SelectByMaskButton->click();
    QCOMPARE(Selected(list), (QStringList{"c.txt", "D.TXT", "readme"}));
    // Of the rows matching d*, D.TXT is selected already, so docs is the one added and the
    // selection is now complete.
    form.FilterEdit->setText("d*"); // a folder row that matches is selected like a file row
    form.SelectByMaskButton->click();
    QCOMPARE(Selected(list), Captions(list));
    // Deselecting takes out only the matches, c.txt and D.TXT, and leaves docs and readme.
    form.FilterEdit->setText("*.TXT");
    form.DeselectByMaskButton->click();
    QCOMPARE(Selected(list), (QStringList{"docs", "readme"}));

    // From here the masks act on the rows of docs/, where "*.*" takes in the ".." row as well.
    form.FolderTree->SelectFolder("docs/");
    QCOMPARE(Captions(list), (QStringList{"..", "a.txt"}));
    form.FilterEdit->setText("*.*");
    form.SelectByMaskButton->click();
    QCOMPARE(Selected(list), (QStringList{"..", "a.txt"}));
    form.DeselectByMaskButton->click();
    QCOMPARE(Selected(list), QStringList());
    QVERIFY(prompts.textsAsked.isEmpty());
}

void tst_Find::applyFilterShowsMatchingRows()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}, {"readme", "r"}});
    TZipListView &list = *form.EntryList;
    form.FilterEdit->setText("*.TXT");
    // Enter in the box must do what the apply button does; the second half of the test uses the
    // button.
    QTest::keyClick(form.FilterEdit, Qt::Key_Return);
    QCOMPARE(list.FilterWildcard(), QString("*.TXT"));
    // The docs row stays although it does not match: the filter hides files only, whereas
    // selecting by mask judges folder rows too. The wildcard is kept as typed but matched without
    // regard to case.
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt"}));
    form.FilterEdit->setText("*.*");
    form.ApplyFilterButton->click();
    // readme has no dot and still comes back, so "*.*" here means no filtering.
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt", "readme"}));
}

void tst_Find::selectAllDeselectAllInvert()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    TZipListView &list = *form.EntryList;
    SelectCaptions(list, {"docs", "b.txt"});
    // Inverting docs and b.txt gives a.txt and c.txt, and inverting again through the list's own
    // action restores the first pair. Each step builds on the selection left by the one before.
    form.InvertSelectionAction->trigger();
    QCOMPARE(Selected(list), (QStringList{"a.txt", "c.txt"}));
    form.ListInvertSelectionAction->trigger();
    QCOMPARE(Selected(list), (QStringList{"docs", "b.txt"}));
    form.DeselectAllAction->trigger();
    QCOMPARE(Selected(list), QStringList());
    form.ListSelectAllAction->trigger();
    QCOMPARE(Selected(list), Captions(list));
    form.ListDeselectAllAction->trigger();
    QCOMPARE(Selected(list), QStringList());
    // The main menu's keys act from the search bar's boxes too.
    const struct
    {
        QWidget *Place;
        Qt::Key Key;
        // Expected selection after the key. The rows depend on their order: all, none, all, then
        // two inversions giving none and all again.
        QStringList Rows;
    } keys[] = {{list.ItemView(), Qt::Key_A, Captions(list)},
                {form.FilterEdit, Qt::Key_D, {}},
                {form.FindEdit, Qt::Key_A, Captions(list)},
                {form.FindEdit, Qt::Key_I, {}},
                {form.FilterEdit, Qt::Key_I, Captions(list)}};
    for (const auto &key : keys) {
        key.Place->setFocus();
        QApplication::processEvents();
        // The key goes to whichever widget holds the focus, as a real one would. A line edit
        // normally takes Ctrl+A to select its own text, so these rows show that the window's
        // shortcut wins there.
        QTest::keyClick(QApplication::focusWidget(), key.Key, Qt::ControlModifier);
        QCOMPARE(Selected(list), key.Rows);
    }
}

// "[a" in each box: the mask error in the standard error box, and the list as it was.
void tst_Find::illFormedMaskChangesNothing_data()
{
    // Object name of the button to press, except "findWindow", which makes the test open a find
    // window and search from there.
    QTest::addColumn<QString>("command");
    QTest::newRow("Applica") << "applyFilterButton";
    QTest::newRow("Seleziona") << "selectByMaskButton";
    QTest::newRow("Deseleziona") << "deselectByMaskButton";
    QTest::newRow("Trova") << "findButton";
    QTest::newRow("Cerca prossimo") << "findWindow";
}

void tst_Find::illFormedMaskChangesNothing()
{
    QFETCH(QString, command);
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    // One entry is really named "[a", so a mask taken as plain text would find or select it and
    // the test would notice.
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}, {"[a", "x"}});
    TZipListView &list = *form.EntryList;
    SelectCaptions(list, {"c.txt"});
    const QStringList captions = Captions(list);

    if (command == "findWindow") {
        TFindWindow *window = NewFindWindow(form);
        QVERIFY(window);
        window->MaskEdit->setText("[a");
        window->FindNextButton->click();
    } else {
        (command == "findButton" ? form.FindEdit : form.FilterEdit)->setText("[a");
        // The findButton row types into the search box; the other three buttons share the filter
        // box.
        form.findChild<QPushButton *>(command)->click();
    }
    // Comparing whole lists also proves that exactly one message box was asked for.
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    // The mask has two characters, so position 3 is just past its end.
    QCOMPARE(prompts.textsAsked, QStringList{"'[a' is an invalid mask at (3)"});
    QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Critical});
    QCOMPARE(list.FilterWildcard(), QString());
    QCOMPARE(list.FilterFolder(), QString());
    QCOMPARE(Captions(list), captions);
    QCOMPARE(Selected(list), QStringList{"c.txt"});
    QCOMPARE(form.ProgressBar->value(), 0);
    // The refused wildcard does not stay behind to fail the next reload.
    form.FolderTree->SelectFolder("docs/");
    QCOMPARE(Captions(list), (QStringList{"..", "a.txt"}));
    // Still the one message from before: changing folder reloaded the list without a second error.
    QCOMPARE(prompts.textsAsked.size(), 1);
}

void tst_Find::viewStylesSwitchIconSizes()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}});
    TZipListView &list = *form.EntryList;
    QCOMPARE(list.ViewStyle(), vsReport);
    // Large icons come up twice, so the image size has to go from 16 to 32 and back more than
    // once, not just grow on first use.
    const struct
    {
        QAction *Item;
        TViewStyle Style;
        int IconSize;
    } steps[] = {{form.LargeIconsAction, vsIcon, 32},
                 {form.SmallIconsAction, vsSmallIcon, 16},
                 {form.LargeIconsAction, vsIcon, 32},
                 {form.ListStyleAction, vsList, 16},
                 {form.DetailsStyleAction, vsReport, 16}};
    for (const auto &step : steps) {
        step.Item->trigger();
        QCOMPARE(list.ViewStyle(), step.Style);
        // The size is held in three places, the image list, the picture of a row and the view, and
        // they must agree after every switch. Row 1 is c.txt, below the docs folder row.
        QCOMPARE(form.ListImages.ImageSize(), QSize(step.IconSize, step.IconSize));
        QCOMPARE(list.ItemImage(1).size(), QSize(step.IconSize, step.IconSize));
        QCOMPARE(list.ItemView()->iconSize(), QSize(step.IconSize, step.IconSize));
        // One view serves the icon, small icon and list styles and another the report style, so a
        // switch may swap the widget; the one in use must also be the one on screen.
        QCOMPARE(list.ItemView() == list.IconView(), step.Style != vsReport);
        QVERIFY(list.ItemView()->isVisible());
    }
}

// Each command opens another modeless window; Escape and "&Annulla" only hide it.
void tst_Find::findWindowsHideAndStay()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"a.txt", "a"}});
    TFindWindow *first = NewFindWindow(form);
    TFindWindow *second = NewFindWindow(form);
    // NewFindWindow gives null when no window was added, so this also fails if the second command
    // merely raised the first window.
    QVERIFY(first && second && first != second);
    QCOMPARE(first->windowTitle(), QString("Cerca file"));
    QCOMPARE(first->FindNextButton->text(), QString("Cerca prossimo"));
    QCOMPARE(first->CancelButton->text(), QString("&Annulla"));
    QVERIFY(first->isVisible() && second->isVisible());
    QVERIFY(!first->isModal());
    // It shows over the main window and keeps its place there when the main window moves.
    QVERIFY(form.frameGeometry().contains(first->frameGeometry()));
    const QPoint before = first->pos();
    form.move(form.pos() + QPoint(30, 20));
    // Window moves may take effect only after events have been processed, hence the retrying
    // comparison.
    QTRY_COMPARE(first->pos(), before + QPoint(30, 20));

    // Each way of closing is tried on its own window, so one cannot hide a failure of the other.
    QTest::keyClick(first->MaskEdit, Qt::Key_Escape);
    second->CancelButton->click();
    QVERIFY(!first->isVisible() && !second->isVisible());
    // Both are still children of the main window: closing did not destroy them, which keeps the
    // pointers valid for the steps below.
    QCOMPARE(form.findChildren<TFindWindow *>().size(), 2);
    // A hidden window still searches when shown again.
    second->show();
    second->MaskEdit->setText("A.TXT");
    second->FindNextButton->click();
    QCOMPARE(Selected(*form.EntryList), QStringList{"a.txt"});
}

QTEST_MAIN(tst_Find)
#include "tst_Find.moc"
