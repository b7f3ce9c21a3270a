// Creating an archive from files chosen in the file picker, as the file manager's "Comprimi..."
// does: the create dialog asks for its name, place, level and encryption, the progress window
// shows the work, and the archive made is opened in the window.
#include "ui/DesktopTask.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QMenu>

void TMainWindow::BindCreateCommand()
{
    CreateFromFilesAction =
        NewAction("createFromFilesAction", QStringLiteral("Crea archivio da file..."), {});
    CreateFromFilesAction->setShortcutContext(Qt::WindowShortcut);
    // The File menu's commands keep their places; this one comes after them.
    FileMenu->addSeparator()->setObjectName("createFromFilesSeparator");
    FileMenu->addAction(CreateFromFilesAction);
    addAction(CreateFromFilesAction);
    Bind(CreateFromFilesAction, &TMainWindow::CreateFromFilesClicked);
}

void TMainWindow::CreateFromFilesClicked()
{
    const QStringList files = ExecuteDialog(OpenFilesDialog);
    if (files.isEmpty())
        return;
    TDesktopTask task(*FPrompts, {dmCompress, QString(), files});
    if (task.Run() == 0)
        OpenArchiveFile(task.Archive());
}
