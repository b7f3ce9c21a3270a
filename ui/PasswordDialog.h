// The password dialog: a masked field with "Mostra password" and, when a password is set for
// the additions, the choice of encryption.
#pragma once

#include "engine/ZipArchive.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TPasswordDialog : public QDialog
{
public:
    // ChooseEncryption adds the encryption choice (AES-256, or ZipCrypto marked weak);
    // OfferSkipAll a button that skips every encrypted entry still to come.
    TPasswordDialog(QWidget *Parent, const QString &Caption, const QString &Text,
                    bool ChooseEncryption, bool OfferSkipAll = false);
    ~TPasswordDialog() override;

    // What was typed, taken out of the field, which is cleared.
    TPassword TakePassword();
    TEncryptionKind Encryption() const;
    // The dialog was left through the skip button.
    bool SkipAllChosen() const { return FSkipAll; }

    QLineEdit *PasswordEdit = nullptr;
    QCheckBox *ShowPasswordCheck = nullptr;
    QComboBox *EncryptionBox = nullptr;
    QPushButton *SkipAllButton = nullptr;

private:
    bool FSkipAll = false;
};
