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
        const QString path = WriteZip("t.zip", Entries);
        Prompts.fileNames = {path};
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));
        Form.OpenZipArchive1->trigger();
        QVERIFY(Form.DUZev1->IsZipFile());
    }
    static QStringList Captions(const TZipListView &List)
    {
        QStringList captions;
        for (int row = 0; row < List.ItemCount(); ++row)
            captions.append(List.ItemCaption(row));
        return captions;
    }
    static QStringList Selected(const TZipListView &List)
    {
        QStringList captions;
        for (int row : List.SelectedRows())
            captions.append(List.ItemCaption(row));
        return captions;
    }
    static void SelectCaptions(TZipListView &List, const QStringList &Names)
    {
        for (int row = 0; row < List.ItemCount(); ++row)
            if (Names.contains(List.ItemCaption(row)))
                List.SetItemSelected(row, true);
    }
    static TFindWindow *NewFindWindow(TMainWindow &Form)
    {
        const int before = Form.findChildren<TFindWindow *>().size();
        Form.Find1->trigger();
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
    TZipListView &list = *form.DUZevListView1;
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt", "z.bin"}));

    TFindWindow *window = findWindow ? NewFindWindow(form) : nullptr;
    if (findWindow)
        QVERIFY(QTest::qWaitForWindowActive(window));
    QLineEdit *box = findWindow ? window->Edit1 : form.Edit2;
    QPushButton *button = findWindow ? window->Button1 : form.Button4;
    box->setText("*.txt");
    const struct
    {
        const char *Folder, *Row;
    } steps[] = {{"docs/", "a.txt"}, {"docs/", "b.txt"}, {"", "c.txt"}, {"docs/", "a.txt"}};
    for (const auto &step : steps) {
        // The first press comes from Enter in the box, the others from the button.
        if (&step == steps)
            QTest::keyClick(box, Qt::Key_Return);
        else
            button->click();
        QCOMPARE(list.FilterFolder(), QString(step.Folder));
        QCOMPARE(Selected(list), QStringList{step.Row});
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
    TZipListView &list = *form.DUZevListView1;
    SelectCaptions(list, {"zz.txt"});
    form.Edit2->setText("README");
    form.Button4->click();
    QCOMPARE(list.FilterFolder(), QString("docs/"));
    QCOMPARE(Selected(list), QStringList{"ReadMe"});
}

// "*.*" matches every non-empty name, without a dot too, and every folder row, ".." included.
void tst_Find::starDotStarFindsNamesWithoutADotAndFolderRows()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"LICENSE", "l"}, {"docs/", ""}, {"docs/x.bin", "x"}});
    TZipListView &list = *form.DUZevListView1;
    form.Edit2->setText("*.*");
    const struct
    {
        const char *Folder, *Row;
    } steps[] = {{"", "docs"}, {"", "LICENSE"}, {"docs/", ".."}, {"docs/", "x.bin"}};
    for (const auto &step : steps) {
        form.Button4->click();
        QCOMPARE(list.FilterFolder(), QString(step.Folder));
        QCOMPARE(Selected(list), QStringList{step.Row});
    }
}

void tst_Find::emptyFindBoxOnlyResetsTheProgressBar()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}});
    TZipListView &list = *form.DUZevListView1;
    SelectCaptions(list, {"c.txt"});
    form.ProgressBar->setValue(form.ProgressBar->maximum() / 2);
    form.Button4->click();
    QCOMPARE(form.ProgressBar->value(), 0);
    TFindWindow *window = NewFindWindow(form);
    QVERIFY(window);
    window->Button1->click();
    QCOMPARE(list.FilterFolder(), QString());
    QCOMPARE(Selected(list), QStringList{"c.txt"});
}

void tst_Find::selectAndDeselectByMask()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts,
         {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}, {"D.TXT", "d"}, {"readme", "r"}});
    TZipListView &list = *form.DUZevListView1;
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt", "D.TXT", "readme"}));

    form.Button2->click(); // "*.*" selects every row, the folder row included
    QCOMPARE(Selected(list), Captions(list));
    form.Button3->click();
    QCOMPARE(Selected(list), QStringList());

    SelectCaptions(list, {"readme"});
    form.Edit1->setText("*.txt");
    form.Button2->click();
    QCOMPARE(Selected(list), (QStringList{"c.txt", "D.TXT", "readme"}));
    form.Edit1->setText("d*"); // a folder row that matches is selected like a file row
    form.Button2->click();
    QCOMPARE(Selected(list), Captions(list));
    form.Edit1->setText("*.TXT");
    form.Button3->click();
    QCOMPARE(Selected(list), (QStringList{"docs", "readme"}));

    form.DUZevTreeView1->SelectFolder("docs/");
    QCOMPARE(Captions(list), (QStringList{"..", "a.txt"}));
    form.Edit1->setText("*.*");
    form.Button2->click();
    QCOMPARE(Selected(list), (QStringList{"..", "a.txt"}));
    form.Button3->click();
    QCOMPARE(Selected(list), QStringList());
    QVERIFY(prompts.textsAsked.isEmpty());
}

void tst_Find::applyFilterShowsMatchingRows()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}, {"readme", "r"}});
    TZipListView &list = *form.DUZevListView1;
    form.Edit1->setText("*.TXT");
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QCOMPARE(list.FilterWildcard(), QString("*.TXT"));
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt"}));
    form.Edit1->setText("*.*");
    form.Button1->click();
    QCOMPARE(Captions(list), (QStringList{"docs", "c.txt", "readme"}));
}

void tst_Find::selectAllDeselectAllInvert()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    TZipListView &list = *form.DUZevListView1;
    SelectCaptions(list, {"docs", "b.txt"});
    form.InvertSelection1->trigger();
    QCOMPARE(Selected(list), (QStringList{"a.txt", "c.txt"}));
    form.MenuItem13->trigger();
    QCOMPARE(Selected(list), (QStringList{"docs", "b.txt"}));
    form.DelesectAll1->trigger();
    QCOMPARE(Selected(list), QStringList());
    form.MenuItem11->trigger();
    QCOMPARE(Selected(list), Captions(list));
    form.MenuItem12->trigger();
    QCOMPARE(Selected(list), QStringList());
    // The main menu's keys act from the search bar's boxes too.
    const struct
    {
        QWidget *Place;
        Qt::Key Key;
        QStringList Rows;
    } keys[] = {{list.ItemView(), Qt::Key_A, Captions(list)},
                {form.Edit1, Qt::Key_D, {}},
                {form.Edit2, Qt::Key_A, Captions(list)},
                {form.Edit2, Qt::Key_I, {}},
                {form.Edit1, Qt::Key_I, Captions(list)}};
    for (const auto &key : keys) {
        key.Place->setFocus();
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), key.Key, Qt::ControlModifier);
        QCOMPARE(Selected(list), key.Rows);
    }
}

// "[a" in each box: the mask error in the standard error box, and the list as it was.
void tst_Find::illFormedMaskChangesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Applica") << "Button1";
    QTest::newRow("Seleziona") << "Button2";
    QTest::newRow("Deseleziona") << "Button3";
    QTest::newRow("Trova") << "Button4";
    QTest::newRow("Cerca prossimo") << "Form3";
}

void tst_Find::illFormedMaskChangesNothing()
{
    QFETCH(QString, command);
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}, {"[a", "x"}});
    TZipListView &list = *form.DUZevListView1;
    SelectCaptions(list, {"c.txt"});
    const QStringList captions = Captions(list);

    if (command == "Form3") {
        TFindWindow *window = NewFindWindow(form);
        QVERIFY(window);
        window->Edit1->setText("[a");
        window->Button1->click();
    } else {
        (command == "Button4" ? form.Edit2 : form.Edit1)->setText("[a");
        form.findChild<QPushButton *>(command)->click();
    }
    QCOMPARE(prompts.captionsAsked, QStringList{kApplicationTitle});
    QCOMPARE(prompts.textsAsked, QStringList{"'[a' is an invalid mask at (3)"});
    QCOMPARE(prompts.iconsAsked, QList<QMessageBox::Icon>{QMessageBox::Critical});
    QCOMPARE(list.FilterWildcard(), QString());
    QCOMPARE(list.FilterFolder(), QString());
    QCOMPARE(Captions(list), captions);
    QCOMPARE(Selected(list), QStringList{"c.txt"});
    QCOMPARE(form.ProgressBar->value(), 0);
    // The refused wildcard does not stay behind to fail the next reload.
    form.DUZevTreeView1->SelectFolder("docs/");
    QCOMPARE(Captions(list), (QStringList{"..", "a.txt"}));
    QCOMPARE(prompts.textsAsked.size(), 1);
}

void tst_Find::viewStylesSwitchIconSizes()
{
    TScriptedPrompts prompts;
    TMainWindow form(&prompts);
    Open(form, prompts, {{"docs/", ""}, {"docs/a.txt", "a"}, {"c.txt", "c"}});
    TZipListView &list = *form.DUZevListView1;
    QCOMPARE(list.ViewStyle(), vsReport);
    const struct
    {
        QAction *Item;
        TViewStyle Style;
        int IconSize;
    } steps[] = {{form.LargeIcons1, vsIcon, 32},
                 {form.SmallIcons1, vsSmallIcon, 16},
                 {form.LargeIcons1, vsIcon, 32},
                 {form.List1, vsList, 16},
                 {form.Report1, vsReport, 16}};
    for (const auto &step : steps) {
        step.Item->trigger();
        QCOMPARE(list.ViewStyle(), step.Style);
        QCOMPARE(form.ImageList1.ImageSize(), QSize(step.IconSize, step.IconSize));
        QCOMPARE(list.ItemImage(1).size(), QSize(step.IconSize, step.IconSize));
        QCOMPARE(list.ItemView()->iconSize(), QSize(step.IconSize, step.IconSize));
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
    QVERIFY(first && second && first != second);
    QCOMPARE(first->windowTitle(), QString("Cerca file"));
    QCOMPARE(first->Button1->text(), QString("Cerca prossimo"));
    QCOMPARE(first->Button2->text(), QString("&Annulla"));
    QVERIFY(first->isVisible() && second->isVisible());
    QVERIFY(!first->isModal());
    // It shows over the main window and keeps its place there when the main window moves.
    QVERIFY(form.frameGeometry().contains(first->frameGeometry()));
    const QPoint before = first->pos();
    form.move(form.pos() + QPoint(30, 20));
    QTRY_COMPARE(first->pos(), before + QPoint(30, 20));

    QTest::keyClick(first->Edit1, Qt::Key_Escape);
    second->Button2->click();
    QVERIFY(!first->isVisible() && !second->isVisible());
    QCOMPARE(form.findChildren<TFindWindow *>().size(), 2);
    // A hidden window still searches when shown again.
    second->show();
    second->Edit1->setText("A.TXT");
    second->Button1->click();
    QCOMPARE(Selected(*form.DUZevListView1), QStringList{"a.txt"});
}

QTEST_MAIN(tst_Find)
#include "tst_Find.moc"
