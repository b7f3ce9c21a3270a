#include "ui/PasswordDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPasswordDialog::TPasswordDialog(QWidget *Parent, const QString &Caption, const QString &Text,
                                 bool ChooseEncryption)
    : QDialog(Parent)
{
    setObjectName("PasswordDialog");
    setWindowTitle(Caption);
    auto *column = new QVBoxLayout(this);
    auto *label = new QLabel(Text, this);
    label->setWordWrap(true);
    column->addWidget(label);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    // Nothing typed here goes to the clipboard or the input method's memory.
    Edit1->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    column->addWidget(Edit1);
    CheckBox1 = new QCheckBox("Mostra password", this);
    CheckBox1->setObjectName("CheckBox1");
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool Shown) {
        Edit1->setEchoMode(Shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    column->addWidget(CheckBox1);
    if (ChooseEncryption) {
        ComboBox1 = new QComboBox(this);
        ComboBox1->setObjectName("ComboBox1");
        ComboBox1->addItem("AES-256", static_cast<int>(ekAes));
        ComboBox1->addItem("ZipCrypto (debole, per programmi vecchi)",
                           static_cast<int>(ekZipCrypto));
        column->addWidget(ComboBox1);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Annulla");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    Edit1->setFocus();
}

TPasswordDialog::~TPasswordDialog()
{
    Edit1->clear();
}

TPassword TPasswordDialog::TakePassword()
{
    QByteArray bytes = Edit1->text().toUtf8();
    TPassword password(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');
    Edit1->clear();
    return password;
}

TEncryptionKind TPasswordDialog::Encryption() const
{
    return ComboBox1 ? static_cast<TEncryptionKind>(ComboBox1->currentData().toInt()) : ekAes;
}
