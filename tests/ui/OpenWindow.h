// The main window with an archive open through its own Open command, and what window tests ask
// of it: the archive's names, unzip's verdict, the tree's nodes and the list's rows.
#pragma once

#include "ScriptedPrompts.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTreeWidgetItem>

// The window with an archive open, shown so that the views have their geometry.
struct TOpenWindow
{
    TScriptedPrompts Prompts;
    TMainWindow Form{&Prompts};
    QString Archive;

    explicit TOpenWindow(const QString &Path)
        : Archive(Path)
    {
        Prompts.fileNames = {Path};
        Form.show();
        QVERIFY(QTest::qWaitForWindowActive(&Form));
        Form.OpenArchiveAction->trigger();
    }

    TZipTreeView &Tree() { return *Form.FolderTree; }
    TZipListView &List() { return *Form.EntryList; }

    // The archive's names in archive order, sorted for comparison.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < Form.Archive->Entries().Count(); ++i)
            names << QString::fromStdString(Form.Archive->Entries()[i]->ArchiveName());
        names.sort();
        return names;
    }

    bool PassesUnzipTest() const
    {
        QProcess unzip;
        unzip.start("unzip", {"-tqq", Archive});
        return unzip.waitForFinished(30000) && unzip.exitStatus() == QProcess::NormalExit
               && unzip.exitCode() == 0;
    }

    QTreeWidgetItem *Node(const QString &Path)
    {
        QTreeWidgetItem *node = Tree().RootNode();
        for (const QString &part : Path.split('/', Qt::SkipEmptyParts)) {
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; node && i < node->childCount() && !next; ++i)
                if (node->child(i)->text(0) == part)
                    next = node->child(i);
            node = next;
        }
        return node;
    }

    int Row(const QString &Caption)
    {
        for (int row = 0; row < List().ItemCount(); ++row)
            if (List().ItemCaption(row) == Caption)
                return row;
        return -1;
    }

    QStringList Captions()
    {
        QStringList captions;
        for (int row = 0; row < List().ItemCount(); ++row)
            captions << List().ItemCaption(row);
        return captions;
    }

    // Shows Folder in the list and selects the rows of Captions.
    void SelectRows(const QString &Folder, const QStringList &Captions)
    {
        Tree().SelectFolder(Folder);
        List().ClearSelection();
        for (const QString &caption : Captions)
            List().SetItemSelected(Row(caption), true);
    }

    QStringList SelectedCaptions()
    {
        QStringList captions;
        for (int row : List().SelectedRows())
            captions << List().ItemCaption(row);
        return captions;
    }

    QPoint NodePoint(const QString &Path)
    {
        QTreeWidgetItem *node = Node(Path);
        for (QTreeWidgetItem *up = node->parent(); up; up = up->parent())
            up->setExpanded(true);
        Tree().scrollToItem(node);
        return Tree().visualItemRect(node).center();
    }
    QPoint RowPoint(const QString &Caption)
    {
        QAbstractItemView *view = List().ItemView();
        return view->visualRect(view->model()->index(Row(Caption), 0)).center();
    }
};

// Whether an in-place editor of View is open.
inline bool Editing(QAbstractItemView *View)
{
    for (QLineEdit *editor : View->findChildren<QLineEdit *>())
        if (editor->isVisible())
            return true;
    return false;
}

// Types Text into the open in-place editor of View and confirms it with Enter, then lets the
// edit end and the rename behind it run; true when the editor has closed.
inline bool TypeIntoEditor(QAbstractItemView *View, const QString &Text)
{
    for (QLineEdit *editor : View->findChildren<QLineEdit *>()) {
        if (!editor->isVisible())
            continue;
        editor->setText(Text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits the edit through a queued call, and the rename waits for that.
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
        return !Editing(View);
    }
    return false;
}
