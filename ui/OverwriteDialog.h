// TOverwriteDialog, the overwrite question: shows both files and turns one of six buttons into an
// overwrite action.
#pragma once

#include "engine/ZipArchive.h"

#include <QDateTime>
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
    QPushButton *YesButton, *YesToAllButton, *NoButton, *NoToAllButton, *RenameButton,
        *CancelButton;
    // The file on disk and the entry that would replace it: size and time of last change.
    QLabel *ExistingSizeLabel, *ExistingDateLabel, *EntrySizeLabel, *EntryDateLabel;

    // Fills the question and the two files' lines: FileName's size and date are read from the
    // disk, the entry's are given (-1 and a null time when not known).
    void ShowFiles(const QString &FileName, qint64 EntrySize, const QDateTime &EntryModified);

    // The answer; a window closed by its close box skips just this one file.
    TOverwriteAction Action = oaSkip;

    // Shows the window modally; true however it was closed.
    bool Execute();

protected:
    void keyPressEvent(QKeyEvent *Event) override;
};

// QuestionLabel's template with %s replaced by FileName, taken unchanged.
QString FormatOverwriteQuestion(const QString &Template, const QString &FileName);
// A size and a time as the question shows them: "1.234 byte", "18/12/2026 09:30:05"; "?" when
// not known.
QString OverwriteSizeText(qint64 Bytes);
QString OverwriteDateText(const QDateTime &Time);
