/*
 * Fills a form from the extraction options it is given and hands back a copy with the user's
 * changes. Once built, the widgets hold the choices, and Options() writes them over the copy kept
 * in FOptions, so a field with no widget comes back as it came in. Destination() is the one
 * reading of the folder box, shared by the browse button, accept() and Options(), so the path
 * checked is the path returned. accept() lets the dialog close only on an absolute path to an
 * existing folder.
 */
#include "ui/ExtractDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

TExtractDialog::TExtractDialog(QWidget *Owner, const TExtractOptions &Options, TBrowse Browse)
    : QDialog(Owner)
    , FOptions(Options)
    , FBrowse(std::move(Browse))
{
    setObjectName("extractDialog");
    setWindowTitle(QStringLiteral("Estrazione files"));
    auto *column = new QVBoxLayout(this);

    auto *folderLabel = new QLabel(QStringLiteral("&Cartella di destinazione:"), this);
    column->addWidget(folderLabel);
    auto *folderRow = new QHBoxLayout;
    FolderBox = new QComboBox(this);
    FolderBox->setObjectName("folderBox");
    FolderBox->setEditable(true);
    // Without this, Enter in the box would add the typed text to the list of recent folders.
    FolderBox->setInsertPolicy(QComboBox::NoInsert);
    FolderBox->setMinimumContentsLength(40);
    FolderBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The first item added to an empty combo box becomes current and shows in its edit field. The
    // edit text is therefore set afterwards, which also clears the field when there is no folder
    // to propose.
    FolderBox->addItems(Options.RecentFolders);
    QString start = Options.Folder;
    if (start.isEmpty() && !Options.ArchivePath.isEmpty())
        start = QFileInfo(Options.ArchivePath).absolutePath();
    FolderBox->setEditText(QDir::toNativeSeparators(start));
    folderLabel->setBuddy(FolderBox);
    folderRow->addWidget(FolderBox, 1);
    BrowseButton = new QPushButton(QStringLiteral("Sfoglia..."), this);
    BrowseButton->setObjectName("browseButton");
    folderRow->addWidget(BrowseButton);
    column->addLayout(folderRow);
    // The picker starts from the folder now typed. A cancelled choice comes back empty and leaves
    // that text alone.
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        if (!FBrowse)
            return;
        const QString chosen = FBrowse(this, FOptions.Caption, Destination());
        if (!chosen.isEmpty())
            FolderBox->setEditText(QDir::toNativeSeparators(chosen));
    });

    NewFolderCheck =
        new QCheckBox(QStringLiteral("Crea una cartella con il nome dell'archivio"), this);
    NewFolderCheck->setObjectName("newFolderCheck");
    NewFolderCheck->setChecked(Options.NewFolder);
    if (!Options.NewFolderName.isEmpty())
        NewFolderCheck->setToolTip(
            QStringLiteral("Estrae in \"%1\"; un archivio con un solo elemento in cima lo "
                           "estrae direttamente nella destinazione.")
                .arg(Options.NewFolderName));
    column->addWidget(NewFolderCheck);
    KeepFoldersCheck = new QCheckBox(QStringLiteral("&Mantieni le cartelle dell'archivio"), this);
    KeepFoldersCheck->setObjectName("keepFoldersCheck");
    KeepFoldersCheck->setChecked(Options.KeepFolders);
    KeepFoldersCheck->setToolTip(
        QStringLiteral("Se non è scelto, tutti i file vanno direttamente nella destinazione."));
    column->addWidget(KeepFoldersCheck);
    // A new folder holds the entries under their whole names, as the archive has them.
    const auto newFolderToggled = [this](bool NewFolder) {
        KeepFoldersCheck->setEnabled(!NewFolder);
        if (NewFolder)
            KeepFoldersCheck->setChecked(true);
    };
    connect(NewFolderCheck, &QCheckBox::toggled, this, newFolderToggled);
    // The box got its state before the signal was connected, so the rule is applied once by hand.
    // Clearing the box later frees the other one but leaves it ticked.
    newFolderToggled(NewFolderCheck->isChecked());

    auto *existingBox = new QGroupBox(QStringLiteral("Se un file esiste già"), this);
    existingBox->setObjectName("existingBox");
    auto *existingGrid = new QGridLayout(existingBox);
    ExistingGroup = new QButtonGroup(this);
    // Each button's id in the group is its action, which lets Options() cast the checked id
    // straight back. Asking each time is oaSkip, distinct from oaSkipAll.
    const struct
    {
        const char *Name, *Caption;
        TOverwriteAction Action;
    } choices[] = {
        {"askButton", "C&hiedi ogni volta", oaSkip},
        {"skipButton", "&Salta il file", oaSkipAll},
        {"overwriteButton", "S&ovrascrivi", oaOverwriteAll},
        {"renameButton", "&Rinomina il file estratto", oaRenameAll},
        {"newerButton", "Sovrascrivi se è più r&ecente", oaOverwriteNewer},
    };
    // The grid fills downwards, three to a column: place 2 is row 2 of column 0, place 3 is row 0
    // of column 1.
    int place = 0;
    for (const auto &choice : choices) {
        auto *button = new QRadioButton(QString::fromUtf8(choice.Caption), existingBox);
        button->setObjectName(QString::fromLatin1(choice.Name));
        ExistingGroup->addButton(button, static_cast<int>(choice.Action));
        // The ask and skip answers stand in the first column, the writing ones beside them.
        existingGrid->addWidget(button, place % 3, place / 3);
        ++place;
    }
    // An action with no button here gives null, and the asking button is chosen instead. One
    // button is thus checked from the start, and checkedId() does not return -1.
    QAbstractButton *chosen = ExistingGroup->button(static_cast<int>(Options.Existing));
    (chosen ? chosen : ExistingGroup->button(static_cast<int>(oaSkip)))->setChecked(true);
    column->addWidget(existingBox);

    OpenFolderCheck = new QCheckBox(QStringLiteral("Apri la cartella al termine"), this);
    OpenFolderCheck->setObjectName("openFolderCheck");
    OpenFolderCheck->setChecked(Options.OpenFolder);
    column->addWidget(OpenFolderCheck);

    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName("errorLabel");
    // The message can quote the typed folder, which must not be taken for markup.
    ErrorLabel->setTextFormat(Qt::PlainText);
    ErrorLabel->setWordWrap(true);
    QPalette red = ErrorLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ErrorLabel->setPalette(red);
    ErrorLabel->hide();
    column->addWidget(ErrorLabel);
    // A complaint is about the text that was refused, so it goes as soon as that text changes.
    connect(FolderBox, &QComboBox::editTextChanged, ErrorLabel, &QLabel::hide);

    auto *buttons = new QDialogButtonBox(this);
    ExtractButton = buttons->addButton(QStringLiteral("&Estrai"), QDialogButtonBox::AcceptRole);
    ExtractButton->setObjectName("extractButton");
    CancelButton = buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName("cancelButton");
    ExtractButton->setDefault(true);
    // accept() is virtual, so this connection runs the check below before the dialog can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Keeps the dialog at its size hint, so it grows when the error label appears and shrinks when
    // it hides.
    column->setSizeConstraint(QLayout::SetFixedSize);
    FolderBox->setFocus();
    FolderBox->lineEdit()->selectAll();
}

QString TExtractDialog::Destination() const
{
    QString folder = FolderBox->currentText().trimmed();
    // "~/zip" becomes the home folder plus "/zip", and "~" alone the home folder. "~x/zip" is left
    // as typed, and accept() then refuses it as relative.
    if (folder == QStringLiteral("~") || folder.startsWith(QStringLiteral("~/")))
        folder = QDir::homePath() + folder.mid(1);
    // cleanPath works on the text alone: "/a/../b/" becomes "/b" without a look at the disk.
    return folder.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

TExtractOptions TExtractDialog::Options() const
{
    TExtractOptions options = FOptions;
    options.Folder = Destination();
    options.NewFolder = NewFolderCheck->isChecked();
    options.KeepFolders = KeepFoldersCheck->isChecked();
    options.Existing = static_cast<TOverwriteAction>(ExistingGroup->checkedId());
    options.OpenFolder = OpenFolderCheck->isChecked();
    return options;
}

void TExtractDialog::accept()
{
    // The destination must be a folder that exists: a typed name is never guessed at, and
    // nothing is made where the user did not mean it.
    const QString folder = Destination();
    // The relative test must come before isDir(), which would resolve "zip" against the program's
    // current folder and could find one there.
    QString problem;
    if (folder.isEmpty())
        problem = QStringLiteral("Indicare la cartella di destinazione.");
    else if (QDir::isRelativePath(folder))
        problem = QStringLiteral("Indicare il percorso completo della cartella di destinazione.");
    else if (!QFileInfo(folder).isDir())
        problem = QStringLiteral("La cartella \"%1\" non esiste.").arg(folder);
    if (!problem.isEmpty()) {
        ErrorLabel->setText(problem);
        ErrorLabel->show();
        FolderBox->setFocus();
        return;
    }
    QDialog::accept();
}
