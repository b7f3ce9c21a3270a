// The commands that act on the archive file as a whole: New, Open, Save as, Close, Test, Repair.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "ui/TestResultsWindow.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

QStringList TMainWindow::ExecuteDialog(TFileDialog &Dialog)
{
    const QStringList names = FPrompts->FileNames(this, Dialog);
    if (!names.isEmpty())
        Dialog.FileName = names.first();
    return names;
}

void TMainWindow::WriteArchiveFile(const QString &Target,
                                   const std::function<void(TStream &)> &Write)
{
    // Creating the file empties it: the archive open in the window must not be the target.
    if (Archive->ArchiveStream() && !Archive->FileName().empty()) {
        std::error_code error;
        if (std::filesystem::equivalent(Target.toStdString(), Archive->FileName(), error))
            throw EWindowError("Impossibile creare il file \"" + Target.toStdString()
                               + "\": è l'archivio aperto nella finestra");
    }
    TFileStream stream(Target.toStdString(), fmCreate);
    try {
        Write(stream);
    } catch (const EOperationStopped &) {
        // A copy cut short is no archive: it goes.
        QFile::remove(Target);
        throw;
    }
}

QMessageBox::StandardButton TMainWindow::AskDamaged()
{
    return FPrompts->Message(this, QMessageBox::Question, QStringLiteral("File corrotto"),
                             QStringLiteral("Questo Zip potrebbe essere danneggiato!\n"
                                            "Vuoi aprirlo comunque?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void TMainWindow::EnableEditingForArchive()
{
    SetEditingCommandsEnabled(!Archive->ReadOnly());
    // Said before any change: where the folder cannot keep an earlier state, none is undone.
    if (Archive->IsZipFile() && !Archive->ReadOnly() && !Archive->HistoryAvailable())
        SetStatusText(1, HistoryUnavailableMessage());
}

void TMainWindow::SetArchiveCaption(const QString &FileName)
{
    setWindowTitle(kMainCaption + QStringLiteral("   ") + FileName);
}

void TMainWindow::NewArchiveClicked()
{
    const QStringList names = ExecuteDialog(SaveArchiveDialog);
    if (names.isEmpty())
        return;
    Archive->Close();
    setWindowTitle(kMainCaption);
    SetStatusText(1, QString());
    WriteArchiveFile(names.first(), [this](TStream &Stream) { Archive->CreateZip(Stream); });
    Archive->Open(names.first().toStdString());
    EnableEditingForArchive();
    SetArchiveCaption(names.first());
}

void TMainWindow::OpenArchiveClicked()
{
    const QStringList names = ExecuteDialog(OpenArchiveDialog);
    if (names.isEmpty())
        return;
    OpenArchive(names.first());
}

bool TMainWindow::OpenArchive(const QString &fileName)
{
    // What the window said about the archive or command before belongs to them.
    SetStatusText(1, QString());
    setWindowTitle(kMainCaption);
    try {
        Archive->Open(fileName.toStdString());
    } catch (const EOperationStopped &) {
        throw; // the engine left no archive open
    } catch (const EZipError &Error) {
        // One part of a split archive is not the archive: nothing is listed, and opening it
        // anyway is not offered.
        if (Error.Code == ecSplitArchive) {
            CloseArchiveClicked();
            SetEditingCommandsEnabled(false);
            FPrompts->Message(this, QMessageBox::Warning, kMainCaption, ItalianMessage(Error),
                              QMessageBox::Ok);
            return false;
        }
        if (AskDamaged() != QMessageBox::Yes) {
            Archive->Close();
            return false;
        }
    } catch (...) {
        if (AskDamaged() != QMessageBox::Yes) {
            Archive->Close();
            return false;
        }
    }
    if (!Archive->IsZipFile()) {
        // Nothing was found to list: an empty file, or one that holds no ZIP archive.
        CloseArchiveClicked();
        FPrompts->Message(this, QMessageBox::Warning, kMainCaption,
                          QStringLiteral("Il file \"%1\" non è un archivio ZIP.")
                              .arg(QDir::toNativeSeparators(fileName)),
                          QMessageBox::Ok);
        return false;
    }
    if (Archive->HasDamagedEntries() && AskDamaged() != QMessageBox::Yes) {
        Archive->Close();
        return false;
    }
    EnableEditingForArchive();
    if (FolderTree->topLevelItemCount() > 0)
        FolderTree->setCurrentItem(FolderTree->topLevelItem(0));
    SetArchiveCaption(fileName);
    ProgressBar->setValue(0);
    FolderTree->setFocus();
    return true;
}

void TMainWindow::SaveAsClicked()
{
    const QStringList names = ExecuteDialog(SaveArchiveDialog);
    if (names.isEmpty())
        return;
    WriteArchiveFile(names.first(), [this](TStream &Stream) {
        if (Archive->IsZipFile()) {
            Stream.Seek(0);
            Archive->SaveToStream(Stream);
        } else {
            Archive->CreateZip(Stream);
        }
    });
    Archive->Open(names.first().toStdString());
    EnableEditingForArchive();
    SetArchiveCaption(names.first());
    ProgressBar->setValue(0);
}

void TMainWindow::CloseArchiveClicked()
{
    EntryList->ClearItems();
    FolderTree->ClearNodes();
    Archive->Close();
    setWindowTitle(kMainCaption);
}

void TMainWindow::TestArchiveClicked()
{
    if (!Archive->IsZipFile())
        return;
    TTestResultsWindow resultsWindow(this);
    resultsWindow.ShowResults(Archive.get());
    if (resultsWindow.Stopped())
        throw EOperationStopped();
}

void TMainWindow::RepairArchiveClicked()
{
    if (!Archive->IsZipFile())
        return;
    TScopeExit idle([this] {
        ProgressBar->setValue(0);
        SetStatusText(1, QString());
    });
    const QString current = QString::fromStdString(Archive->FileName());
    if (current.isEmpty()) {
        SaveArchiveDialog.FileName = QStringLiteral("Riparato.zip");
    } else {
        const QFileInfo info(current);
        SaveArchiveDialog.FileName = current.left(current.size() - info.fileName().size())
                                     + QStringLiteral("Riparato_") + info.fileName();
    }
    const QStringList names = ExecuteDialog(SaveArchiveDialog);
    if (names.isEmpty())
        return;
    WriteArchiveFile(names.first(), [this](TStream &Stream) {
        // What the repair managed to write before a failure is kept and opened all the same.
        try {
            Archive->RepairToStream(Stream);
        } catch (const EOperationStopped &) {
            throw;
        } catch (...) {
        }
    });
    // When entries were left out, the summary names each with its reason.
    const std::vector<TDroppedEntry> dropped = Archive->DroppedEntries();
    if (!dropped.empty()) {
        const int kept = Archive->Entries().Count() - static_cast<int>(dropped.size());
        QString text = QStringLiteral("Voci conservate: %1, scartate: %2\n")
                           .arg(kept)
                           .arg(static_cast<int>(dropped.size()));
        for (const TDroppedEntry &entry : dropped)
            text += QStringLiteral("\n") + DroppedEntryName(entry) + QStringLiteral(": ")
                    + RepairDropMessage(entry.Reason);
        FPrompts->Message(this, QMessageBox::Warning, QStringLiteral("Ripara"), text,
                          QMessageBox::Ok);
    }
    Archive->Open(names.first().toStdString());
    EnableEditingForArchive();
    SetArchiveCaption(QString::fromStdString(Archive->FileName()));
}
