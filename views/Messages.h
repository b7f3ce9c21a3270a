// The window's wording of what the engine raises and reports: its errors, the test's summary and
// why a repair left an entry out.
#pragma once

#include "engine/ZipArchive.h"

#include <QString>

#include <exception>
#include <stdexcept>

// An error the window words itself, in Italian already: the error box shows it as it is.
struct EWindowError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The error box's text for Error. An engine error is worded from its code and arguments; the few
// texts the program has always shown as they are ("Cannot process this file: ", the mask and
// index errors) stay so. Any other exception gets a general text: its own is no Italian.
QString ItalianMessage(const std::exception &Error);
QString ItalianErrorMessage(const TErrorInfo &Info);

// A folder for temporary copies could not be made in Parent. The system's reason is not known
// here: the folder classes give it only in English.
QString TempFolderMessage(const QString &Parent);

// The system's reason for errno Error, as a phrase to follow a colon.
QString ItalianSystemError(int Error);

// The test's line for Count entries not verified (an encrypted entry whose password was not
// given), and the summary of a whole test that ran to its end.
QString UnverifiedMessage(int Count);
QString TestSummaryMessage(int Errors, int Unverified);

// The status bar's line while a change waits for another program to let go of the archive.
QString ArchiveBusyMessage();
// Why a changed copy of the encrypted entry Name was not put back: no password was given.
QString WriteBackSkippedMessage(const QString &Name);

// Why the test found an entry damaged (the fault Verify gives), as a phrase to follow its name.
QString TestFaultMessage(const TErrorInfo &Fault);

// Why a repair left an entry out, as a phrase to follow its name.
QString RepairDropMessage(TRepairDrop Reason);
// The name the repair's summary gives an entry it left out: its place when it has no name.
QString DroppedEntryName(const TDroppedEntry &Entry);

// What the empty window's list says while no archive is open.
QString NoArchiveHint();

// The status bar's words for a command that had nothing to do, and for an extraction done.
QString NoArchiveToExtractMessage();
QString NothingSelectedMessage();
// Tried: the text editors looked for, in order.
QString NoTextEditorMessage(const QStringList &Tried);
QString UpdatePageUnreachableMessage();
QString ExtractedMessage(int Files, const QString &Folder);

// ---- The file manager's commands run without the main window, and the create dialog
QString ExtractFolderCaption();
QString ExtractingMessage(const QString &Archive);
QString CompressingMessage(const QString &Archive);
QString AddingToMessage(const QString &Archive);
// Why a file named to the command was not used, as a phrase to follow its name.
QString ItemMissingMessage();
QString NotAFileMessage();
QString ItemIsArchiveMessage();
QString NotAnArchiveMessage();
QString FolderNotMadeMessage();
QString DamagedArchiveExtractedMessage();
QString DamagedArchiveNotChangedMessage();
QString ArchiveIsFolderMessage(const QString &Path);
QString ReplaceArchiveQuestion(const QString &Path);
// The one message at the end of a command that listed Failures, one line each.
QString DesktopFailuresMessage(const QStringList &Failures);
// The question for an encrypted entry's password; Again when the last one given failed.
QString PasswordQuestion(const QString &Entry, bool Again);
// The compression levels as the create dialog offers them.
QString CompressionLevelName(TZipCompressionType Level);
QString ZipCryptoWarning();
QString CreateDialogCaption();
// ---- Undo and redo
// The menu's words for the change that "Annulla" takes back (Redo false) or "Ripeti" makes again:
// "Annulla eliminazione di 3 elementi", "Ripeti rinomina di docs/ in documenti/"; the bare
// command when there is nothing to name.
QString UndoCommandText(const TUndoLabel &Label, bool Redo);
QString UndoCommandText(bool Redo);
// The status bar's line when the history ended without being asked to, and before the first
// change of an archive whose changes cannot be undone.
QString HistoryLostMessage(THistoryLoss Loss);
QString HistoryUnavailableMessage();
