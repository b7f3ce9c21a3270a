#include "ui/OverwriteDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TOverwriteDialog::TOverwriteDialog(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("Form5");
    setWindowTitle("Sovrascrittura files");
    setFixedSize(414, 88);

    Label1 = new QLabel(QStringLiteral("Il file \"%s\" esiste già! Sovrascrivere?"), this);
    Label1->setObjectName("Label1");
    // A file name is shown as it is, never read as markup.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(Label1, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);

    const struct
    {
        QPushButton *TOverwriteDialog::*Button;
        const char *Name, *Caption;
        TOverwriteAction Action;
    } buttons[] = {
        {&TOverwriteDialog::Button1, "Button1", "&Si", oaOverwrite},
        {&TOverwriteDialog::Button2, "Button2", "Si &tutti", oaOverwriteAll},
        {&TOverwriteDialog::Button3, "Button3", "&No", oaSkip},
        {&TOverwriteDialog::Button4, "Button4", "N&o tutti", oaSkipAll},
        {&TOverwriteDialog::Button5, "Button5", "&Annulla", oaSkipAll},
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.Caption), this);
        button->setObjectName(QString::fromLatin1(b.Name));
        this->*b.Button = button;
        row->addWidget(button);
        const TOverwriteAction action = b.Action;
        const bool cancel = b.Button == &TOverwriteDialog::Button5;
        connect(button, &QPushButton::clicked, this, [this, action, cancel] {
            Action = action;
            done(cancel ? QDialog::Rejected : QDialog::Accepted);
        });
    }
    Button1->setDefault(true);
    Button1->setFocus();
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
        Button5->click();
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
