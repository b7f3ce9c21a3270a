// TOverwriteDialog, the overwrite question: turns one of five buttons into an overwrite action.
#pragma once

#include "engine/ZipArchive.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TOverwriteDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TOverwriteDialog(QWidget *Owner = nullptr);

    // Its text is a template with one %s, which the caller fills with the file's name.
    QLabel *QuestionLabel;
    QPushButton *YesButton, *YesToAllButton, *NoButton, *NoToAllButton, *CancelButton;

    // The answer; a window closed by its close box skips just this one file.
    TOverwriteAction Action = oaSkip;

    // Shows the window modally; true however it was closed.
    bool Execute();

protected:
    void keyPressEvent(QKeyEvent *Event) override;
};

// QuestionLabel's template with %s replaced by FileName, taken unchanged.
QString FormatOverwriteQuestion(const QString &Template, const QString &FileName);
