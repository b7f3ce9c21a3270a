#include "ui/OverwriteDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TOverwriteDialog::TOverwriteDialog(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("overwriteDialog");
    setWindowTitle("Sovrascrittura files");
    setFixedSize(414, 88);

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
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);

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
        {&TOverwriteDialog::CancelButton, "cancelButton", "&Annulla", oaSkipAll},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.Caption), this);
        button->setObjectName(QString::fromLatin1(b.Name));
        this->*b.Button = button;
        row->addWidget(button);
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

bool TOverwriteDialog::Execute()
{
    exec();
    return true;
}

void TOverwriteDialog::keyPressEvent(QKeyEvent *Event)
{
    // Escape is the cancel button's key; only the close box leaves the answer at oaSkip.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

QString FormatOverwriteQuestion(const QString &Template, const QString &FileName)
{
    QString text = Template;
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, FileName);
    return text;
}
