// The create dialog: a new archive's name and folder, its compression level, its encryption
// with the password typed twice, and whether links are followed or stored as links.
#pragma once

#include "ui/Prompts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TCreateDialog : public QDialog
{
public:
    // Proposal fills the fields; Prompts asks for a folder when "Sfoglia..." is clicked.
    TCreateDialog(QWidget *Parent, const TCreateOptions &Proposal, TPrompts &Prompts);
    ~TCreateDialog() override;

    // Shows the dialog; true with the user's choice in Options when "Crea" was clicked.
    bool Execute(TCreateOptions &Options);
    // What the fields say now (the password is copied, the fields keep it).
    TCreateOptions Options() const;
    // Why "Crea" cannot be clicked now, empty when it can.
    QString Problem() const;

    QLineEdit *NameEdit = nullptr;
    QLineEdit *FolderEdit = nullptr;
    QPushButton *BrowseButton = nullptr;
    QComboBox *LevelBox = nullptr;
    QComboBox *EncryptionBox = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QLineEdit *RepeatEdit = nullptr;
    QLabel *WeakLabel = nullptr;
    QCheckBox *FollowLinksCheck = nullptr;
    QLabel *ProblemLabel = nullptr;
    QPushButton *CreateButton = nullptr;

private:
    void Check();

    TPrompts &FPrompts;
};
