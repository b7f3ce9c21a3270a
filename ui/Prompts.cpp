/*
 * Puts each question to the user through a modal Qt dialog built on the stack, so the dialog is
 * gone before the answer reaches the caller. Most methods hold no state and depend only on their
 * arguments. Where a question fills in caller-owned values, as for passwords and extraction, they
 * are written only after the dialog is accepted, so a cancel leaves the earlier choices intact.
 */
#include "ui/Prompts.h"

#include "ui/CreateDialog.h"
#include "ui/ExtractDialog.h"
#include "ui/OverwriteDialog.h"
#include "ui/PasswordDialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

QStringList TDialogPrompts::FileNames(QWidget *Parent, const TFileDialog &Dialog)
{
    QFileDialog dialog(Parent);
    dialog.setObjectName(Dialog.Name);
    dialog.setNameFilters(Dialog.Filters);
    dialog.setDefaultSuffix(Dialog.DefaultExt);
    if (Dialog.OpenMode) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(Dialog.MultiSelect ? QFileDialog::ExistingFiles
                                              : QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt's option is the negative of the field, hence the inversion. MultiSelect has no effect
        // on this branch.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !Dialog.ConfirmOverwrite);
    }
    if (!Dialog.FileName.isEmpty())
        dialog.selectFile(Dialog.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString TDialogPrompts::BrowseFolder(QWidget *Parent, const QString &Caption,
                                     const QString &StartFolder)
{
    return QFileDialog::getExistingDirectory(Parent, Caption, StartFolder);
}

QMessageBox::StandardButton TDialogPrompts::Message(QWidget *Parent, QMessageBox::Icon Icon,
                                                    const QString &Caption, const QString &Text,
                                                    QMessageBox::StandardButtons Buttons)
{
    QMessageBox box(Icon, Caption, Text, Buttons, Parent);
    return QMessageBox::StandardButton(box.exec());
}

TOverwriteAction TDialogPrompts::AskOverwrite(QWidget *Parent, const QString &FileName,
                                              qint64 EntrySize, const QDateTime &EntryModified)
{
    TOverwriteDialog dialog(Parent);
    dialog.ShowFiles(FileName, EntrySize, EntryModified);
    // The return value is not used: the answer is whatever Action holds once the dialog has ended.
    dialog.Execute();
    return dialog.Action;
}

bool TDialogPrompts::OpenDocument(QWidget *, const QString &FileName)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(FileName));
}

QStringList TextEditorNames()
{
    return {"gnome-text-editor", "gedit",   "kwrite", "kate",     "mousepad", "pluma", "xed",
            "featherpad",        "leafpad", "geany",  "notepadqq"};
}

bool TDialogPrompts::StartTextEditor(QWidget *, const QString &FileName)
{
    // The name goes in as an argument, so quotes or blanks in it cannot change the command.
    for (const QString &editor : TextEditorNames()) {
        const QString program = QStandardPaths::findExecutable(editor);
        // The first editor found decides the result: if it fails to start, the later names are not
        // tried. True means the process was launched, not that the user has finished with the
        // file.
        if (!program.isEmpty())
            return QProcess::startDetached(program, {FileName});
    }
    return false;
}

bool TDialogPrompts::AskPassword(QWidget *Parent, const QString &Caption, const QString &Text,
                                 bool ChooseEncryption, TPassword &Password, TEncryptionKind &Kind,
                                 bool *SkipAll)
{
    // The caller's pointer doubles as the request for the skip button: null means no button.
    TPasswordDialog dialog(Parent, Caption, Text, ChooseEncryption, SkipAll != nullptr);
    if (dialog.exec() != QDialog::Accepted) {
        // Written on every rejection, so a plain cancel stores false. Acceptance leaves *SkipAll
        // untouched, so callers should initialise it.
        if (SkipAll)
            *SkipAll = dialog.SkipAllChosen();
        return false;
    }
    Password = dialog.TakePassword();
    Kind = dialog.Encryption();
    return true;
}

bool TDialogPrompts::AskExtractOptions(QWidget *Parent, TExtractOptions &Options)
{
    TExtractDialog dialog(Parent, Options,
                          [this](QWidget *Owner, const QString &Caption, const QString &Start) {
                              // Goes through the virtual BrowseFolder, so a subclass that
                              // overrides it also answers the folder question asked inside this
                              // dialog.
                              return BrowseFolder(Owner, Caption, Start);
                          });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Options = dialog.Options();
    return true;
}

QString TCreateOptions::ArchivePath() const
{
    // Any suffix counts, not just zip: "backup" becomes "backup.zip", while "backup.tar" and
    // "notes.v2" stay as typed.
    const QString name = QFileInfo(Name).suffix().isEmpty() ? Name + QStringLiteral(".zip") : Name;
    // QDir::filePath returns an absolute name unchanged, in which case Folder is ignored.
    return QDir(Folder).filePath(name);
}

bool TDialogPrompts::AskCreateArchive(QWidget *Parent, TCreateOptions &Options)
{
    TCreateDialog dialog(Parent, Options, *this);
    return dialog.Execute(Options);
}
