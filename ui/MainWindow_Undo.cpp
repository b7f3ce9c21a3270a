// "Annulla" and "Ripeti": the archive's history of changes, as the engine keeps it, offered at
// the end of the editing menu; after a step both views show the folder the change was made in.
#include "ui/MainWindow.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QMenu>
#include <QTimer>

void TMainWindow::BindUndoCommands()
{
    UndoAction = NewAction("undoAction", UndoCommandText(false), QKeySequence("Ctrl+Z"));
    RedoAction = NewAction("redoAction", UndoCommandText(true), QKeySequence("Ctrl+Shift+Z"));
    RedoAction->setShortcuts({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")});
    // Behind the menu's other editing commands, which keep their places.
    ActionsMenu->addSeparator()->setObjectName(QStringLiteral("undoSeparator"));
    ActionsMenu->addActions({UndoAction, RedoAction});
    for (QAction *action : {UndoAction, RedoAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    Bind(UndoAction, &TMainWindow::UndoClicked);
    Bind(RedoAction, &TMainWindow::RedoClicked);
    // The window keeps every change it makes while the archive stays open.
    Archive->SetHistoryEnabled(true);
    Archive->OnHistoryChange = [this](TZipArchive *, bool Lost) { HistoryChanged(Lost); };
    UpdateUndoActions();
}

void TMainWindow::UndoClicked()
{
    StepHistory(true);
}

void TMainWindow::RedoClicked()
{
    StepHistory(false);
}

void TMainWindow::StepHistory(bool Back)
{
    if (!Archive->IsZipFile() || !(Back ? Archive->CanUndo() : Archive->CanRedo()))
        return;
    const TUndoLabel label = Back ? Archive->UndoLabel() : Archive->RedoLabel();
    FHistoryStepped = false;
    SetStatusText(1, QString());
    Back ? Archive->Undo() : Archive->Redo();
    ProgressBar->setValue(0);
    // Another program wrote the archive meanwhile: nothing was undone, the views stay.
    if (FHistoryStepped)
        ShowChangedFolder(QString::fromStdString(label.Folder));
}

void TMainWindow::UpdateUndoActions()
{
    if (!UndoAction)
        return;
    const bool open = Archive->IsZipFile() && FEditingEnabled && !Archive->ReadOnly();
    const bool undo = open && Archive->CanUndo();
    const bool redo = open && Archive->CanRedo();
    UndoAction->setEnabled(undo);
    RedoAction->setEnabled(redo);
    UndoAction->setText(undo ? UndoCommandText(Archive->UndoLabel(), false)
                             : UndoCommandText(false));
    RedoAction->setText(redo ? UndoCommandText(Archive->RedoLabel(), true) : UndoCommandText(true));
}

void TMainWindow::HistoryChanged(bool Lost)
{
    UpdateUndoActions();
    if (!Lost)
        return;
    // Said once the command that met it has ended, which clears the status line as it ends.
    const QString message = HistoryLostMessage(Archive->HistoryLoss());
    QTimer::singleShot(0, this, [this, message] { SetStatusText(1, message); });
}

void TMainWindow::LabelChange(TUndoKind Kind, int Count, const QString &From, const QString &To)
{
    Archive->LabelNextChange({.Kind = Kind,
                              .Count = Count,
                              .From = From.toStdString(),
                              .To = To.toStdString(),
                              .Folder = EntryList->FilterFolder().toStdString()});
}

void TMainWindow::ShowChangedFolder(const QString &Folder)
{
    // The folder may be gone in the state now shown: the nearest one above it that stands.
    QString folder = Folder;
    for (;;) {
        FolderTree->SelectFolder(folder);
        if (FolderTree->SelectedFolder() == folder || folder.isEmpty())
            break;
        const qsizetype cut = folder.lastIndexOf(QChar(kPathDelim), folder.size() - 2);
        folder = cut < 0 ? QString() : folder.left(cut + 1);
    }
    EntryList->SetFilterFolder(FolderTree->SelectedFolder());
}
