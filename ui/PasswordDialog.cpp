/*
 * Builds a password prompt with two optional parts, a choice of encryption and a button that skips
 * all encrypted files. OK and "Annulla" only accept or reject the dialog, so the caller fetches
 * the result afterwards through TakePassword and Encryption. TakePassword empties the field, so it
 * yields the typed password only once.
 */
#include "ui/PasswordDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPasswordDialog::TPasswordDialog(QWidget *Parent, const QString &Caption, const QString &Text,
                                 bool ChooseEncryption, bool OfferSkipAll)
    : QDialog(Parent)
{
    setObjectName("passwordDialog");
    setWindowTitle(Caption);
    auto *column = new QVBoxLayout(this);
    auto *label = new QLabel(Text, this);
    label->setWordWrap(true);
    column->addWidget(label);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName("passwordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // Nothing typed here goes to the clipboard or the input method's memory.
    PasswordEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData
                                      | Qt::ImhNoPredictiveText);
    column->addWidget(PasswordEdit);
    ShowPasswordCheck = new QCheckBox("Mostra password", this);
    ShowPasswordCheck->setObjectName("showPasswordCheck");
    connect(ShowPasswordCheck, &QCheckBox::toggled, this, [this](bool Shown) {
        PasswordEdit->setEchoMode(Shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    column->addWidget(ShowPasswordCheck);
    // Encryption() reads the kind from the current item's data, not its text, so a label can be
    // reworded without changing the result. The first item added is the initial choice; without
    // the box Encryption() answers ekAes.
    if (ChooseEncryption) {
        EncryptionBox = new QComboBox(this);
        EncryptionBox->setObjectName("encryptionBox");
        EncryptionBox->addItem("AES-256", static_cast<int>(ekAes));
        EncryptionBox->addItem("ZipCrypto (debole, per programmi vecchi)",
                               static_cast<int>(ekZipCrypto));
        column->addWidget(EncryptionBox);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Annulla");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (OfferSkipAll) {
        // For a button with the destructive role the box emits neither accepted nor rejected, so
        // this one needs its own handler.
        SkipAllButton = buttons->addButton(QStringLiteral("Salta tutti i file cifrati"),
                                           QDialogButtonBox::DestructiveRole);
        SkipAllButton->setObjectName("skipAllButton");
        connect(SkipAllButton, &QPushButton::clicked, this, [this] {
            // Set before reject(), so that the flag is in place when the dialog ends and tells
            // skipping all files from a plain cancel.
            FSkipAll = true;
            reject();
        });
    }
    column->addWidget(buttons);
    PasswordEdit->setFocus();
}

TPasswordDialog::~TPasswordDialog()
{
    PasswordEdit->clear();
}

TPassword TPasswordDialog::TakePassword()
{
    // The password has to be built before the bytes are overwritten with zeros. The view takes its
    // length from size(), so no terminator is relied on.
    QByteArray bytes = PasswordEdit->text().toUtf8();
    TPassword password(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');
    PasswordEdit->clear();
    return password;
}

TEncryptionKind TPasswordDialog::Encryption() const
{
    return EncryptionBox ? static_cast<TEncryptionKind>(EncryptionBox->currentData().toInt())
                         : ekAes;
}
