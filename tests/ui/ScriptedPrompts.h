// TScriptedPrompts: answers the windows' questions from lists a test fills, and records what
// was asked.
#pragma once

#include "ui/Prompts.h"

#include <QList>

#include <optional>

class TScriptedPrompts : public TPrompts
{
public:
    static inline const QString kSkipAll = QStringLiteral("<skip all>");
    QStringList fileNames;                      // one per file dialog; "" cancels it, and
                                                // names joined by '\n' are chosen together
    QList<QMessageBox::StandardButton> answers; // one per message box
    QStringList folders;                        // one per folder browse; "" cancels it
    QList<TOverwriteAction> overwriteAnswers;
    QList<bool> openAnswers;   // one per hand-over to another program; accepted when none is left
    QList<bool> editorAnswers; // one per start of the text editor; started when none is left
    QStringList passwords;     // one per password dialog; a null string cancels it, and
                               // kSkipAll skips every encrypted entry still to come
    QList<TEncryptionKind> encryptionAnswers; // one per dialog that offers the choice

    QStringList browseStarts;     // the folder each folder browse started in
    QStringList browseCaptions;   // and its caption
    QStringList overwriteAsked;   // the file of each overwrite question
    QList<qint64> overwriteSizes; // and the size of the entry that would replace it
    QStringList documentsOpened;  // each file handed to its associated program
    QStringList editorFiles;      // each file handed to the text editor

    QList<TFileDialog> dialogsShown; // as each dialog was set up when shown
    QStringList captionsAsked;
    QStringList textsAsked;
    QList<QMessageBox::Icon> iconsAsked;
    QStringList passwordTexts; // the text of each password dialog
    // One per extract dialog: the choices beside the folder, which comes from folders as a
    // folder browse's would (its caption and start are recorded there). None left: the choices
    // as offered.
    QList<TExtractOptions> extractChoices;
    QList<TExtractOptions> extractOffered; // the options each extract dialog offered
    // One per create dialog: its answer, or none to cancel it; createProposals records what
    // each dialog was started with.
    QList<std::optional<TCreateOptions>> createAnswers;
    QList<TCreateOptions> createProposals;

    QStringList FileNames(QWidget *, const TFileDialog &Dialog) override
    {
        dialogsShown.append(Dialog);
        const QString name = fileNames.isEmpty() ? QString() : fileNames.takeFirst();
        return name.isEmpty() ? QStringList() : name.split(QLatin1Char('\n'));
    }
    QString BrowseFolder(QWidget *, const QString &Caption, const QString &StartFolder) override
    {
        browseCaptions.append(Caption);
        browseStarts.append(StartFolder);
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
    TOverwriteAction AskOverwrite(QWidget *, const QString &FileName, qint64 EntrySize,
                                  const QDateTime &) override
    {
        overwriteAsked.append(FileName);
        overwriteSizes.append(EntrySize);
        return overwriteAnswers.isEmpty() ? oaSkip : overwriteAnswers.takeFirst();
    }
    bool OpenDocument(QWidget *, const QString &FileName) override
    {
        documentsOpened.append(FileName);
        return openAnswers.isEmpty() || openAnswers.takeFirst();
    }
    bool StartTextEditor(QWidget *, const QString &FileName) override
    {
        editorFiles.append(FileName);
        return editorAnswers.isEmpty() || editorAnswers.takeFirst();
    }
    bool AskPassword(QWidget *, const QString &, const QString &Text, bool ChooseEncryption,
                     TPassword &Password, TEncryptionKind &Kind, bool *SkipAll) override
    {
        passwordTexts.append(Text);
        const QString answer = passwords.isEmpty() ? QString() : passwords.takeFirst();
        if (answer.isNull())
            return false;
        if (answer == kSkipAll) {
            if (SkipAll)
                *SkipAll = true;
            return false;
        }
        Password = TPassword(answer.toStdString());
        Kind = ChooseEncryption && !encryptionAnswers.isEmpty() ? encryptionAnswers.takeFirst()
                                                                : ekAes;
        return true;
    }
    bool AskExtractOptions(QWidget *Parent, TExtractOptions &Options) override
    {
        extractOffered.append(Options);
        Options.Folder = BrowseFolder(Parent, Options.Caption, Options.Folder);
        if (!extractChoices.isEmpty()) {
            const TExtractOptions chosen = extractChoices.takeFirst();
            Options.NewFolder = chosen.NewFolder;
            Options.KeepFolders = chosen.KeepFolders;
            Options.Existing = chosen.Existing;
            Options.OpenFolder = chosen.OpenFolder;
        }
        return !Options.Folder.isEmpty();
    }
    bool AskCreateArchive(QWidget *, TCreateOptions &Options) override
    {
        createProposals.append(Options);
        const std::optional<TCreateOptions> answer =
            createAnswers.isEmpty() ? std::nullopt : createAnswers.takeFirst();
        if (!answer)
            return false;
        Options = *answer;
        return true;
    }
};
