// The commands that act on the archive file as a whole: New, Open, Save as, Close, Test, Repair.
#include "engine/ZipArchive.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "views/DUZevListView.h"
#include "views/DUZevTreeView.h"
#include "views/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

// Stores the first chosen name in the dialog, so its FileName carries over to the next use. An
// empty list means nothing was chosen, and the callers then return before touching the archive or
// a file.
QStringList TForm1::ExecuteDialog(TFileDialog &Dialog)
{
    const QStringList names = FPrompts->FileNames(this, Dialog);
    if (!names.isEmpty())
        Dialog.FileName = names.first();
    return names;
}

// Shared by New, Save as and Repair. A stop is thrown on to the caller, which therefore never
// reaches its Open of the new file.
void TForm1::WriteArchiveFile(const QString &Target, const std::function<void(TStream &)> &Write)
{
    // Creating the file empties it: the archive open in the window must not be the target.
    if (DUZev1->ArchiveStream() && !DUZev1->FileName().empty()) {
        std::error_code error;
        // Compares the files themselves, not the spelling of the paths, so a relative path or a
        // link to the open archive is caught too. With an error code passed in, the call yields
        // false instead of throwing when Target does not exist yet.
        if (std::filesystem::equivalent(Target.toStdString(), DUZev1->FileName(), error))
            throw EZipError("Impossibile creare il file \"" + Target.toStdString()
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

QMessageBox::StandardButton TForm1::AskDamaged()
{
    return FPrompts->Message(this, QMessageBox::Question, QStringLiteral("File corrotto"),
                             QStringLiteral("Questo Zip potrebbe essere danneggiato!\n"
                                            "Vuoi aprirlo comunque?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void TForm1::SetArchiveCaption(const QString &FileName)
{
    setWindowTitle(kMainCaption + QStringLiteral("   ") + FileName);
}

void TForm1::NewZipArchive1Click()
{
    const QStringList names = ExecuteDialog(SaveDialog1);
    if (names.isEmpty())
        return;
    DUZev1->Close();
    setWindowTitle(kMainCaption);
    SetStatusText(1, QString());
    WriteArchiveFile(names.first(), [this](TStream &Stream) { DUZev1->CreateZip(Stream); });
    // Open reads the file by name, so it has to come after WriteArchiveFile, whose stream ends
    // with that call.
    DUZev1->Open(names.first().toStdString());
    SetArchiveCaption(names.first());
}

void TForm1::OpenZipArchive1Click()
{
    const QStringList names = ExecuteDialog(OpenDialog1);
    if (names.isEmpty())
        return;
    OpenArchive(names.first());
}

bool TForm1::OpenArchive(const QString &fileName)
{
    // What the window said about the archive or command before belongs to them.
    SetStatusText(1, QString());
    setWindowTitle(kMainCaption);
    try {
        DUZev1->Open(fileName.toStdString());
    } catch (const EOperationStopped &) {
        throw; // the engine left no archive open
    } catch (...) {
        // A failure other than a stop is left to the user. No and Cancel both give up; after Yes
        // the checks below still apply to whatever the engine could read.
        if (AskDamaged() != QMessageBox::Yes) {
            DUZev1->Close();
            return false;
        }
    }
    if (!DUZev1->IsZipFile()) {
        // Nothing was found to list: an empty file, or one that holds no ZIP archive.
        CloseZipArchive1Click();
        FPrompts->Message(this, QMessageBox::Warning, kMainCaption,
                          QStringLiteral("Il file \"%1\" non è un archivio ZIP.")
                              .arg(QDir::toNativeSeparators(fileName)),
                          QMessageBox::Ok);
        return false;
    }
    if (DUZev1->HasDamagedEntries() && AskDamaged() != QMessageBox::Yes) {
        DUZev1->Close();
        return false;
    }
    SetEditingCommandsEnabled(true);
    // Switched on first, then off for a read-only archive, so no state is left over from the
    // previous one.
    if (DUZev1->ReadOnly())
        SetEditingCommandsEnabled(false);
    if (DUZevTreeView1->topLevelItemCount() > 0)
        DUZevTreeView1->setCurrentItem(DUZevTreeView1->topLevelItem(0));
    SetArchiveCaption(fileName);
    ProgressBar->setValue(0);
    DUZevTreeView1->setFocus();
    return true;
}

// Writes a copy of the open archive, or an empty archive when none is open, then opens the result,
// so later commands work on the new file.
void TForm1::Saveas1Click()
{
    const QStringList names = ExecuteDialog(SaveDialog1);
    if (names.isEmpty())
        return;
    WriteArchiveFile(names.first(), [this](TStream &Stream) {
        if (DUZev1->IsZipFile()) {
            Stream.Seek(0);
            DUZev1->SaveToStream(Stream);
        } else {
            DUZev1->CreateZip(Stream);
        }
    });
    DUZev1->Open(names.first().toStdString());
    SetArchiveCaption(names.first());
    ProgressBar->setValue(0);
}

void TForm1::CloseZipArchive1Click()
{
    DUZevListView1->ClearItems();
    DUZevTreeView1->ClearNodes();
    DUZev1->Close();
    setWindowTitle(kMainCaption);
}

void TForm1::TestZipIntegrity1Click()
{
    if (!DUZev1->IsZipFile())
        return;
    // This window must be the parent: TForm2 reaches ResetProgress through parentWidget() when the
    // test ends.
    TForm2 Form2(this);
    Form2.ShowResults(DUZev1.get());
    // ShowResults is modal, so the flag is final here.
    if (Form2.Stopped())
        throw EOperationStopped();
}

void TForm1::FixZip1Click()
{
    if (!DUZev1->IsZipFile())
        return;
    // Set up before the dialog, so that a cancel or an exception resets the progress bar and
    // status text too.
    TScopeExit idle([this] {
        ProgressBar->setValue(0);
        SetStatusText(1, QString());
    });
    const QString current = QString::fromStdString(DUZev1->FileName());
    if (current.isEmpty()) {
        SaveDialog1.FileName = QStringLiteral("Riparato.zip");
    } else {
        const QFileInfo info(current);
        // Keeps the folder and puts the prefix before the bare name: "C:/zip/a.zip" has 12
        // characters and "a.zip" 5, so left(7) gives "C:/zip/" and the suggestion is
        // "C:/zip/Riparato_a.zip".
        SaveDialog1.FileName = current.left(current.size() - info.fileName().size())
                               + QStringLiteral("Riparato_") + info.fileName();
    }
    const QStringList names = ExecuteDialog(SaveDialog1);
    if (names.isEmpty())
        return;
    WriteArchiveFile(names.first(), [this](TStream &Stream) {
        // What the repair managed to write before a failure is kept and opened all the same.
        try {
            DUZev1->RepairToStream(Stream);
        } catch (const EOperationStopped &) {
            // This handler must stand before the catch-all, which would swallow the stop and let
            // the summary and Open below run.
            throw;
        } catch (...) {
        }
    });
    // When entries were left out, the summary names each with its reason.
    const std::vector<TDroppedEntry> dropped = DUZev1->DroppedEntries();
    if (!dropped.empty()) {
        // Counts the entries of the archive still open in the window, so it must run before Open
        // below: 10 entries with 2 dropped give 8 kept.
        const int kept = DUZev1->Entries().Count() - static_cast<int>(dropped.size());
        QString text = QStringLiteral("Voci conservate: %1, scartate: %2\n")
                           .arg(kept)
                           .arg(static_cast<int>(dropped.size()));
        for (const TDroppedEntry &entry : dropped)
            text += QStringLiteral("\n") + QString::fromStdString(entry.Name) + QStringLiteral(": ")
                    + RepairDropMessage(entry.Reason);
        FPrompts->Message(this, QMessageBox::Warning, QStringLiteral("Ripara"), text,
                          QMessageBox::Ok);
    }
    DUZev1->Open(names.first().toStdString());
    SetArchiveCaption(QString::fromStdString(DUZev1->FileName()));
}
