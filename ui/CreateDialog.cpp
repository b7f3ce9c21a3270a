/*
 * Shows a form for a new archive and turns its fields into a TCreateOptions. The widgets hold the
 * whole state: each change to a text field or to the encryption runs Check, which asks Problem for
 * the first obstacle and enables the create button only when there is none. Execute runs the form
 * modally, asks Problem once more and then reads the result through Options.
 */
#include "ui/CreateDialog.h"

#include "views/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Both password fields are built here so that they behave alike; Parent owns the result.
QLineEdit *NewPasswordEdit(QWidget *Parent, const char *Name)
{
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(QString::fromLatin1(Name));
    edit->setEchoMode(QLineEdit::Password);
    // Nothing typed here goes to the clipboard or the input method's memory.
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return edit;
}

} // namespace

// Prompts is kept by reference and used on later clicks, so it must outlive the dialog.
TCreateDialog::TCreateDialog(QWidget *Parent, const TCreateOptions &Proposal, TPrompts &Prompts)
    : QDialog(Parent)
    , FPrompts(Prompts)
{
    setObjectName("createDialog");
    setWindowTitle(CreateDialogCaption());
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    column->addLayout(form);

    NameEdit = new QLineEdit(Proposal.Name, this);
    NameEdit->setObjectName("nameEdit");
    form->addRow(QStringLiteral("&Nome dell'archivio:"), NameEdit);

    auto *folderRow = new QHBoxLayout;
    FolderEdit = new QLineEdit(QDir::toNativeSeparators(Proposal.Folder), this);
    FolderEdit->setObjectName("folderEdit");
    BrowseButton = new QPushButton(QStringLiteral("S&foglia..."), this);
    BrowseButton->setObjectName("browseButton");
    folderRow->addWidget(FolderEdit, 1);
    folderRow->addWidget(BrowseButton);
    // A row whose field is a layout gets no buddy from the form, so the label is made by hand to
    // let its shortcut key focus the folder field.
    auto *folderLabel = new QLabel(QStringLiteral("&Cartella:"), this);
    folderLabel->setBuddy(FolderEdit);
    form->addRow(folderLabel, folderRow);
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        const QString folder = FPrompts.BrowseFolder(
            this, QStringLiteral("Seleziona la cartella dell'archivio"), FolderEdit->text());
        // An empty answer means no folder was chosen, and the field keeps its text. A new text
        // triggers Check through textChanged.
        if (!folder.isEmpty())
            FolderEdit->setText(QDir::toNativeSeparators(folder));
    });

    LevelBox = new QComboBox(this);
    LevelBox->setObjectName("levelBox");
    // The enum value travels as item data, so the order of the list need not follow the numbering
    // of the enum.
    for (TZipCompressionType level : {ctMaximum, ctNormal, ctFast, ctSuperFast, ctNone})
        LevelBox->addItem(CompressionLevelName(level), static_cast<int>(level));
    // findData gives -1 for a level that is not listed; the clamp then picks the first entry,
    // ctMaximum. The encryption box falls back to its first entry, no encryption, in the same way.
    LevelBox->setCurrentIndex(std::max(0, LevelBox->findData(static_cast<int>(Proposal.Level))));
    form->addRow(QStringLiteral("Com&pressione:"), LevelBox);

    EncryptionBox = new QComboBox(this);
    EncryptionBox->setObjectName("encryptionBox");
    EncryptionBox->addItem(QStringLiteral("Nessuna"), static_cast<int>(ekNone));
    EncryptionBox->addItem(QStringLiteral("AES-256"), static_cast<int>(ekAes));
    EncryptionBox->addItem(QStringLiteral("ZipCrypto (debole)"), static_cast<int>(ekZipCrypto));
    EncryptionBox->setCurrentIndex(
        std::max(0, EncryptionBox->findData(static_cast<int>(Proposal.Encryption))));
    form->addRow(QStringLiteral("C&ifratura:"), EncryptionBox);

    PasswordEdit = NewPasswordEdit(this, "passwordEdit");
    RepeatEdit = NewPasswordEdit(this, "repeatEdit");
    form->addRow(QStringLiteral("Pass&word:"), PasswordEdit);
    form->addRow(QStringLiteral("&Ripeti la password:"), RepeatEdit);

    WeakLabel = new QLabel(ZipCryptoWarning(), this);
    WeakLabel->setObjectName("weakLabel");
    WeakLabel->setWordWrap(true);
    WeakLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    column->addWidget(WeakLabel);

    FollowLinksCheck = new QCheckBox(
        QStringLiteral("&Segui i collegamenti simbolici (altrimenti sono salvati come "
                       "collegamenti)"),
        this);
    FollowLinksCheck->setObjectName("followLinksCheck");
    FollowLinksCheck->setChecked(Proposal.FollowLinks);
    column->addWidget(FollowLinksCheck);

    ProblemLabel = new QLabel(this);
    ProblemLabel->setObjectName("problemLabel");
    ProblemLabel->setWordWrap(true);
    column->addWidget(ProblemLabel);

    auto *buttons = new QDialogButtonBox(this);
    CreateButton = buttons->addButton(QStringLiteral("Crea"), QDialogButtonBox::AcceptRole);
    CreateButton->setObjectName("createButton");
    CreateButton->setDefault(true);
    QPushButton *cancel =
        buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // Connected only now because Check reads widgets from the whole form. The fields were filled
    // before this, so the call to Check below sets the first state.
    for (QLineEdit *edit : {NameEdit, FolderEdit, PasswordEdit, RepeatEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] { Check(); });
    connect(EncryptionBox, &QComboBox::currentIndexChanged, this, [this] { Check(); });
    Check();
    NameEdit->setFocus();
    NameEdit->selectAll();
    // Measured after Check, which decides whether the warning takes up room. A hint of 400 is
    // widened to 480, one of 600 stays.
    resize(std::max(sizeHint().width(), 480), sizeHint().height());
}

// Empties the password fields while they still exist. Each clear that changes a text runs Check
// again, which works because the child widgets are deleted only after this body.
TCreateDialog::~TCreateDialog()
{
    PasswordEdit->clear();
    RepeatEdit->clear();
}

// Reads the fields without validating them, so callers consult Problem first.
TCreateOptions TCreateDialog::Options() const
{
    TCreateOptions options;
    options.Name = NameEdit->text().trimmed();
    options.Folder = QDir::fromNativeSeparators(FolderEdit->text().trimmed());
    options.Level = static_cast<TZipCompressionType>(LevelBox->currentData().toInt());
    options.Encryption = static_cast<TEncryptionKind>(EncryptionBox->currentData().toInt());
    // Disabled password fields keep their text, so it is left out of the options when no
    // encryption is chosen.
    if (options.Encryption != ekNone) {
        QByteArray bytes = PasswordEdit->text().toUtf8();
        options.Password =
            TPassword(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // The view handed to TPassword points into this buffer, so it may be zeroed only after the
        // password has been built.
        bytes.fill('\0');
    }
    options.FollowLinks = FollowLinksCheck->isChecked();
    return options;
}

// Tests run from top to bottom of the form and the first failure is reported. An archive that
// already exists is no problem here.
QString TCreateDialog::Problem() const
{
    const QString name = NameEdit->text().trimmed();
    if (name.isEmpty())
        return QStringLiteral("Scrivere il nome dell'archivio.");
    // The name must stay a single path component: "a/b.zip" would land in another folder, and "."
    // and ".." name folders.
    if (name.contains(QLatin1Char('/')) || name == QStringLiteral(".")
        || name == QStringLiteral(".."))
        return QStringLiteral("Il nome dell'archivio non può contenere \"/\".");
    const QString folder = QDir::fromNativeSeparators(FolderEdit->text().trimmed());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QStringLiteral("La cartella scelta non esiste.");
    if (EncryptionBox->currentData().toInt() != ekNone) {
        // Passwords are compared as typed, without trimming, so a leading or trailing space
        // counts, unlike in the name and folder.
        if (PasswordEdit->text().isEmpty())
            return QStringLiteral("Scrivere la password due volte.");
        if (PasswordEdit->text() != RepeatEdit->text())
            return QStringLiteral("Le due password non coincidono.");
    }
    return {};
}

// With encryption off the password fields are greyed and Problem ignores them, so text left there
// does not block creation.
void TCreateDialog::Check()
{
    const bool encrypted = EncryptionBox->currentData().toInt() != ekNone;
    PasswordEdit->setEnabled(encrypted);
    RepeatEdit->setEnabled(encrypted);
    WeakLabel->setVisible(EncryptionBox->currentData().toInt() == ekZipCrypto);
    const QString problem = Problem();
    ProblemLabel->setText(problem);
    CreateButton->setEnabled(problem.isEmpty());
}

bool TCreateDialog::Execute(TCreateOptions &Options)
{
    // Check runs only on edits, so the folder may have vanished since the last one; Problem is
    // asked again. On false the caller's Options stay untouched.
    if (exec() != QDialog::Accepted || !Problem().isEmpty())
        return false;
    // The parameter hides the method of the same name, hence the explicit this.
    Options = this->Options();
    return true;
}
