// TScriptedPrompts: answers the windows' questions from lists a test fills, and records what
// was asked.
#pragma once

#include "Prompts.h"

#include <QList>

class TScriptedPrompts : public TPrompts
{
public:
    QStringList fileNames;                      // one per file dialog; "" cancels it
    QList<QMessageBox::StandardButton> answers; // one per message box
    QStringList folders;                        // one per folder browse; "" cancels it
    QList<TOverwriteAction> overwriteAnswers;

    QList<TFileDialog> dialogsShown; // as each dialog was set up when shown
    QStringList captionsAsked;
    QStringList textsAsked;
    QList<QMessageBox::Icon> iconsAsked;

    QStringList FileNames(QWidget *, const TFileDialog &Dialog) override
    {
        dialogsShown.append(Dialog);
        const QString name = fileNames.isEmpty() ? QString() : fileNames.takeFirst();
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    QString BrowseFolder(QWidget *, const QString &, const QString &) override
    {
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    QMessageBox::StandardButton Message(QWidget *, QMessageBox::Icon Icon, const QString &Caption,
                                        const QString &Text, QMessageBox::StandardButtons) override
    {
        iconsAsked.append(Icon);
        captionsAsked.append(Caption);
        textsAsked.append(Text);
        return answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
    }
    TOverwriteAction AskOverwrite(QWidget *, const QString &) override
    {
        return overwriteAnswers.isEmpty() ? oaSkip : overwriteAnswers.takeFirst();
    }
};
