/*
 * Builds the overwrite question, which compares the file on disk with the archive's entry, and
 * records the reply in Action. The caller fills the texts with ShowFiles, runs Execute and then
 * reads Action, because Execute returns true however the window was closed. Each button stores its
 * own action before closing the window; the close box stores nothing, so Action keeps its initial
 * value. The free functions at the end only format texts and need no window.
 */
#include "ui/OverwriteDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TOverwriteDialog::TOverwriteDialog(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("overwriteDialog");
    setWindowTitle("Sovrascrittura files");
    setFixedSize(520, 150);

    QuestionLabel = new QLabel(QStringLiteral("Il file \"%s\" esiste già! Sovrascrivere?"), this);
    QuestionLabel->setObjectName("questionLabel");
    // A file name is shown as it is, never read as markup.
    QuestionLabel->setTextFormat(Qt::PlainText);
    QuestionLabel->setAlignment(Qt::AlignCenter);
    QuestionLabel->setWordWrap(true);
    QFont bold = QuestionLabel->font();
    bold.setBold(true);
    QuestionLabel->setFont(bold);
    QPalette red = QuestionLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    QuestionLabel->setPalette(red);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(QuestionLabel, 1);

    // Which file is which, one line each: what stands on disk and what would replace it.
    auto *files = new QGridLayout;
    files->setHorizontalSpacing(12);
    files->setVerticalSpacing(2);
    // Puts one file's caption, size and date in columns 1 to 3 and hands the new labels back
    // through Size and Date. Name prefixes the object names: "entry" gives "entrySizeLabel" and
    // "entryDateLabel".
    const auto addLine = [&](int Row, const QString &Caption, const char *Name, QLabel **Size,
                             QLabel **Date) {
        files->addWidget(new QLabel(Caption, this), Row, 1);
        *Size = new QLabel(this);
        (*Size)->setObjectName(QString::fromLatin1(Name) + "SizeLabel");
        (*Size)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        files->addWidget(*Size, Row, 2);
        *Date = new QLabel(this);
        (*Date)->setObjectName(QString::fromLatin1(Name) + "DateLabel");
        files->addWidget(*Date, Row, 3);
    };
    addLine(0, QStringLiteral("File esistente:"), "existing", &ExistingSizeLabel,
            &ExistingDateLabel);
    addLine(1, QStringLiteral("File nell'archivio:"), "entry", &EntrySizeLabel, &EntryDateLabel);
    // The two lines stand centred under the question, apart from the buttons.
    files->setColumnStretch(0, 1);
    files->setColumnStretch(4, 1);
    column->addLayout(files);
    column->addSpacing(6);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);

    // One line per button, in the order they join the row; the pointer to member names the field
    // that receives the button. "N&o tutti" and "&Annulla" both give oaSkipAll and differ only in
    // the dialog's result code.
    const struct
    {
        QPushButton *TOverwriteDialog::*Button;
        const char *Name, *Caption;
        TOverwriteAction Action;
    } buttons[] = {
        {&TOverwriteDialog::YesButton, "yesButton", "&Si", oaOverwrite},
        {&TOverwriteDialog::YesToAllButton, "yesToAllButton", "Si &tutti", oaOverwriteAll},
        {&TOverwriteDialog::NoButton, "noButton", "&No", oaSkip},
        {&TOverwriteDialog::NoToAllButton, "noToAllButton", "N&o tutti", oaSkipAll},
        {&TOverwriteDialog::RenameButton, "renameButton", "Rinomina", oaRename},
        {&TOverwriteDialog::CancelButton, "cancelButton", "&Annulla", oaSkipAll},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.Caption), this);
        button->setObjectName(QString::fromLatin1(b.Name));
        this->*b.Button = button;
        row->addWidget(button);
        // Copied out of the table because the click handler runs after the constructor has
        // returned, when the table no longer exists.
        const TOverwriteAction action = b.Action;
        const bool cancel = b.Button == &TOverwriteDialog::CancelButton;
        connect(button, &QPushButton::clicked, this, [this, action, cancel] {
            Action = action;
            done(cancel ? QDialog::Rejected : QDialog::Accepted);
        });
    }
    YesButton->setDefault(true);
    YesButton->setFocus();
}

void TOverwriteDialog::ShowFiles(const QString &FileName, qint64 EntrySize,
                                 const QDateTime &EntryModified)
{
    // The label's own text is the template and is overwritten by the result, so one dialog serves
    // one file: after the first call the template's %s is gone.
    QuestionLabel->setText(FormatOverwriteQuestion(QuestionLabel->text(), FileName));
    const QFileInfo existing(FileName);
    // A file missing from the disk gives -1 here and a null time below, and both are shown as "?".
    ExistingSizeLabel->setText(OverwriteSizeText(existing.exists() ? existing.size() : -1));
    ExistingDateLabel->setText(
        OverwriteDateText(existing.exists() ? existing.lastModified() : QDateTime()));
    EntrySizeLabel->setText(OverwriteSizeText(EntrySize));
    EntryDateLabel->setText(OverwriteDateText(EntryModified));
}

bool TOverwriteDialog::Execute()
{
    exec();
    return true;
}

void TOverwriteDialog::keyPressEvent(QKeyEvent *Event)
{
    // Escape is the cancel button's key; only the close box leaves the answer at oaSkip.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        // The button's handler stores oaSkipAll; QDialog's own handling of Escape would close the
        // window with Action still at oaSkip.
        CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

QString FormatOverwriteQuestion(const QString &Template, const QString &FileName)
{
    QString text = Template;
    // Only the first %s is replaced, and the inserted name is not searched again. In the
    // constructor's text it stands at index 9, and those two characters give way to the name. A
    // template without %s comes back unchanged.
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, FileName);
    return text;
}

QString OverwriteSizeText(qint64 Bytes)
{
    if (Bytes < 0)
        return QStringLiteral("?");
    // Italian grouping applies whatever the system's locale: 1234567 gives "1.234.567 byte". Zero
    // is a known size and gives "0 byte".
    return QLocale(QLocale::Italian).toString(Bytes) + QStringLiteral(" byte");
}

QString OverwriteDateText(const QDateTime &Time)
{
    return Time.isValid() ? Time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : QStringLiteral("?");
}
