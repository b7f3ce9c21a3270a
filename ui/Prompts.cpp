#include "Prompts.h"

#include <QFileDialog>
#include <QPushButton>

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

TOverwriteAction TDialogPrompts::AskOverwrite(QWidget *Parent, const QString &FileName)
{
    QMessageBox box(QMessageBox::Question, "Sovrascrittura files",
                    QString("Il file \"%1\" esiste già! Sovrascrivere?").arg(FileName),
                    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No
                        | QMessageBox::NoToAll | QMessageBox::Cancel,
                    Parent);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return oaOverwrite;
    case QMessageBox::YesToAll:
        return oaOverwriteAll;
    case QMessageBox::No:
        return oaSkip;
    default:
        return oaSkipAll;
    }
}
