// TPrompts: every question a window asks the user (file pickers, message boxes, folder browse,
// the overwrite question) and the hand-over of files to other programs, so that tests can hand
// in the answers a user would give and launch nothing.
#pragma once

#include "engine/ZipArchive.h"

#include <QDateTime>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// A file dialog as the window's design sets it up. FileName is the name chosen last (or a
// proposal); the dialog starts with it.
struct TFileDialog
{
    QString Name; // the control's name, "openArchiveDialog"
    QString DefaultExt;
    QStringList Filters;
    QString FileName;
    bool OpenMode = true;
    bool MultiSelect = false;
    bool ConfirmOverwrite = false;
};

// The extract dialog's question: what the window offers and what the user chooses.
struct TExtractOptions
{
    QString Caption;           // what the destination is asked for
    QString ArchivePath;       // the archive extracted from
    QString NewFolderName;     // the folder named after the archive
    QStringList RecentFolders; // the destinations chosen in this run, the latest first
    QString Folder;            // the destination, the one chosen last when offered
    bool NewFolder = false;    // into a new folder named after the archive
    bool KeepFolders = true;   // the archive's folders are made again under the destination
    TOverwriteAction Existing = oaSkip; // an existing file: oaSkip asks about each
    bool OpenFolder = false;            // the destination is shown in the file manager at the end
};

// A new archive as the create dialog sets it up: where it goes and how its entries are written.
// The dialog starts with the values given and hands back what the user chose.
struct TCreateOptions
{
    QString Folder; // where the archive goes
    QString Name;   // its file name; ".zip" is added when it has no extension
    TZipCompressionType Level = ctMaximum;
    TEncryptionKind Encryption = ekNone;
    TPassword Password;       // set when Encryption is not ekNone
    bool FollowLinks = false; // add what a link points to, instead of the link itself

    QString ArchivePath() const;
};

class TPrompts
{
public:
    virtual ~TPrompts() = default;

    // The chosen files, empty when the user cancels. Save dialogs give at most one name.
    virtual QStringList FileNames(QWidget *Parent, const TFileDialog &Dialog) = 0;
    // The chosen folder, empty when the user cancels.
    virtual QString BrowseFolder(QWidget *Parent, const QString &Caption,
                                 const QString &StartFolder) = 0;
    virtual QMessageBox::StandardButton Message(QWidget *Parent, QMessageBox::Icon Icon,
                                                const QString &Caption, const QString &Text,
                                                QMessageBox::StandardButtons Buttons) = 0;
    // Whether an existing file may be overwritten during an extraction. EntrySize and
    // EntryModified describe the entry that would replace it (-1 and null when not known).
    virtual TOverwriteAction AskOverwrite(QWidget *Parent, const QString &FileName,
                                          qint64 EntrySize = -1,
                                          const QDateTime &EntryModified = {}) = 0;
    // Hands a file to the program the desktop associates with its type; false when refused.
    virtual bool OpenDocument(QWidget *Parent, const QString &FileName) = 0;
    // Starts the desktop's plain-text editor on a file; false when none of TextEditorNames()
    // is installed or it did not start.
    virtual bool StartTextEditor(QWidget *Parent, const QString &FileName) = 0;
    // The password dialog, owned by Parent; false when the user cancels. With
    // ChooseEncryption the user also picks how additions are encrypted (Kind). With SkipAll the
    // dialog also offers to skip every encrypted entry still to come: chosen, it gives false and
    // sets *SkipAll.
    virtual bool AskPassword(QWidget *Parent, const QString &Caption, const QString &Text,
                             bool ChooseEncryption, TPassword &Password, TEncryptionKind &Kind,
                             bool *SkipAll = nullptr) = 0;
    // The extract dialog: where and how entries are extracted; false when the user cancels.
    virtual bool AskExtractOptions(QWidget *Parent, TExtractOptions &Options) = 0;
    // The create dialog, owned by Parent; false when the user cancels.
    virtual bool AskCreateArchive(QWidget *Parent, TCreateOptions &Options) = 0;
};

// The desktop's plain-text editors looked for, the common ones first.
QStringList TextEditorNames();

// The real dialogs of the desktop.
class TDialogPrompts : public TPrompts
{
public:
    QStringList FileNames(QWidget *Parent, const TFileDialog &Dialog) override;
    QString BrowseFolder(QWidget *Parent, const QString &Caption,
                         const QString &StartFolder) override;
    QMessageBox::StandardButton Message(QWidget *Parent, QMessageBox::Icon Icon,
                                        const QString &Caption, const QString &Text,
                                        QMessageBox::StandardButtons Buttons) override;
    TOverwriteAction AskOverwrite(QWidget *Parent, const QString &FileName, qint64 EntrySize = -1,
                                  const QDateTime &EntryModified = {}) override;
    bool OpenDocument(QWidget *Parent, const QString &FileName) override;
    bool StartTextEditor(QWidget *Parent, const QString &FileName) override;
    bool AskPassword(QWidget *Parent, const QString &Caption, const QString &Text,
                     bool ChooseEncryption, TPassword &Password, TEncryptionKind &Kind,
                     bool *SkipAll = nullptr) override;
    bool AskExtractOptions(QWidget *Parent, TExtractOptions &Options) override;
    bool AskCreateArchive(QWidget *Parent, TCreateOptions &Options) override;
};
