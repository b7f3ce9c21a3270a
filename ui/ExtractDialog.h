// TExtractDialog, the extract dialog: where the entries go and how, asked before an extraction.
#pragma once

#include "ui/Prompts.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TExtractDialog : public QDialog
{
    Q_OBJECT

public:
    // Browse asks for a folder, starting from the one given; empty when the user cancels.
    using TBrowse =
        std::function<QString(QWidget *Parent, const QString &Caption, const QString &StartFolder)>;

    // Shows Options as offered; a blank destination proposes the archive's own folder.
    TExtractDialog(QWidget *Owner, const TExtractOptions &Options, TBrowse Browse);

    QComboBox *FolderBox;
    QPushButton *BrowseButton;
    QCheckBox *NewFolderCheck, *KeepFoldersCheck, *OpenFolderCheck;
    QButtonGroup *ExistingGroup; // the radio buttons' ids are overwrite actions
    QPushButton *ExtractButton, *CancelButton;
    QLabel *ErrorLabel;

    // The options with the user's choices; meaningful once the dialog was accepted.
    TExtractOptions Options() const;
    // The destination as typed, with "~" for the home folder; empty when none is typed.
    QString Destination() const;

    void accept() override;

private:
    TExtractOptions FOptions;
    TBrowse FBrowse;
};
