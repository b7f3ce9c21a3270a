// The file manager's commands run without the main window. Every archive is changed aside and
// put in place whole once the work has ended, so that a stop or a failure leaves nothing half
// made: a new archive is built under a hidden name beside its place, an existing one is copied
// there first and the copy renamed over it.
#include "ui/DesktopTask.h"

#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "ui/ProgressWindow.h"
#include "views/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Path without a trailing separator and with "." and ".." resolved, links left as they are.
QString CleanPath(const QString &Path)
{
    return QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
}

// What a walk that follows links adds: files read from where their links lead, under the
// names the links have, and the folders on the way.
struct TFollowedItems
{
    TStringList Sources;
    TStringList Names;
    TStringList Folders;
};

// Walks Path (named Name in the archive), following links; Inside holds the real folders the
// walk is in, so that a link back to one of them is not followed again; Skip is a file left
// out (the archive being made).
void WalkFollowing(const QString &Path, const QString &Name, QSet<QString> &Inside,
                   const QString &Skip, TFollowedItems &Items)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return; // a link that leads nowhere
    const QString real = QFileInfo(Path).canonicalFilePath();
    if (S_ISREG(st.st_mode)) {
        if (real != Skip) {
            Items.Sources.push_back(QFile::encodeName(real).toStdString());
            Items.Names.push_back(Name.toStdString());
        }
        return;
    }
    if (!S_ISDIR(st.st_mode) || Inside.contains(real))
        return; // pipes and devices, and loops
    Inside.insert(real);
    Items.Folders.push_back((Name + QLatin1Char('/')).toStdString());
    const QStringList children = QDir(Path).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &child : children)
        WalkFollowing(Path + QLatin1Char('/') + child, Name + QLatin1Char('/') + child, Inside,
                      Skip, Items);
    Inside.remove(real);
}

} // namespace

TDesktopTask::TDesktopTask(TPrompts &Prompts, TDesktopRequest Request)
    : FPrompts(Prompts)
    , FRequest(std::move(Request))
    , FWindow(std::make_unique<TProgressWindow>())
{
    FWindow->OnStop = [this] { Stop(); };
}

TDesktopTask::~TDesktopTask() = default;

void TDesktopTask::Stop()
{
    FStopped = true;
    if (FRunning)
        FRunning->RequestStop();
}

void TDesktopTask::Fail(const QString &Subject, const QString &Reason)
{
    FFailures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(Subject), Reason);
}

int TDesktopTask::Run()
{
    TOutcome worst = toDone;
    const auto note = [&](TOutcome Outcome) { worst = std::max(worst, Outcome); };
    switch (FRequest.Mode) {
    case dmExtract:
    case dmExtractTo:
    case dmExtractHere: {
        QString folder = FRequest.Target;
        if (FRequest.Mode == dmExtract) {
            const QString start = FRequest.Paths.isEmpty()
                                      ? QString()
                                      : QFileInfo(FRequest.Paths.first()).absolutePath();
            folder = FPrompts.BrowseFolder(nullptr, ExtractFolderCaption(), start);
            if (folder.isEmpty())
                return toFailed; // the user chose no folder: nothing was done
        }
        FWindow->show();
        for (const QString &file : FRequest.Paths) {
            if (FStopped)
                break;
            note(ExtractArchive(file, FRequest.Mode == dmExtractHere ? QString() : folder));
        }
        break;
    }
    case dmCompress:
        note(Compress());
        break;
    case dmAddTo:
        FWindow->show();
        note(AddTo());
        break;
    }
    if (!FFailures.isEmpty())
        FPrompts.Message(FWindow->isVisible() ? FWindow.get() : nullptr,
                         worst == toFailed ? QMessageBox::Critical : QMessageBox::Warning,
                         kApplicationTitle, DesktopFailuresMessage(FFailures), QMessageBox::Ok);
    FWindow->hide();
    return FStopped ? int(toFailed) : int(worst);
}

// ---------------------------------------------------------------------------------------------
// Extracting

TDesktopTask::TOutcome TDesktopTask::ExtractArchive(const QString &File, const QString &Folder)
{
    const QFileInfo info(File);
    const QString name = info.fileName();
    FWindow->SetTask(ExtractingMessage(name));
    FWindow->SetItem(QDir::toNativeSeparators(Folder.isEmpty() ? info.absolutePath() : Folder));
    FWindow->SetProgress(0, 0);
    if (!info.isFile()) {
        Fail(File, ItemMissingMessage());
        return toFailed;
    }
    TZipArchive zip;
    Bind(zip);
    FRunning = &zip;
    TScopeExit running([this] { FRunning = nullptr; });
    bool opened = false;
    try {
        if (FStopped)
            throw EOperationStopped();
        zip.Open(File.toStdString());
        if (!zip.IsZipFile()) {
            Fail(File, NotAnArchiveMessage());
            return toFailed;
        }
        opened = true;
        if (Folder.isEmpty()) {
            ExtractIntoNewFolder(zip, QFile::encodeName(info.absolutePath()).toStdString(),
                                 ArchiveFolderName(QFile::encodeName(File).toStdString()));
        } else {
            if (!QDir().mkpath(Folder)) {
                Fail(Folder, FolderNotMadeMessage());
                return toFailed;
            }
            zip.ExtractAll(QFile::encodeName(Folder).toStdString());
        }
    } catch (const EOperationStopped &) {
        FStopped = true;
        return toFailed;
    } catch (const EZipError &error) {
        // Once the archive is open, what the engine raises names entries it could not extract
        // (damaged, encrypted without a password, names leading outside); the others are out.
        Fail(File, ItalianMessage(error));
        return opened ? toProblems : toFailed;
    } catch (const std::exception &error) {
        Fail(File, ItalianMessage(error));
        return toFailed;
    }
    if (zip.HasDamagedEntries()) {
        Fail(File, DamagedArchiveExtractedMessage());
        return toProblems;
    }
    return toDone;
}

// ---------------------------------------------------------------------------------------------
// Compressing and adding

bool TDesktopTask::ItemsExist()
{
    bool all = !FRequest.Paths.isEmpty();
    for (const QString &path : FRequest.Paths) {
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            Fail(path, ItemMissingMessage());
            all = false;
        } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            Fail(path, NotAFileMessage());
            all = false;
        }
    }
    return all;
}

TDesktopTask::TOutcome TDesktopTask::Compress()
{
    if (!ItemsExist())
        return toFailed;
    const QFileInfo first(CleanPath(FRequest.Paths.first()));
    TCreateOptions options;
    options.Folder = first.absolutePath();
    QString base = first.isDir() ? first.fileName() : first.completeBaseName();
    if (base.isEmpty())
        base = first.fileName().isEmpty() ? QStringLiteral("Archivio") : first.fileName();
    options.Name = QString::fromStdString(
        NumberedFreeName(QFile::encodeName(options.Folder).toStdString(),
                         (base + QStringLiteral(".zip")).toStdString(), true));
    QString target;
    bool replace = false;
    for (;;) {
        if (!FPrompts.AskCreateArchive(nullptr, options))
            return toFailed; // cancelled: nothing was made
        target = options.ArchivePath();
        const QFileInfo existing(target);
        if (existing.isDir()) {
            FPrompts.Message(nullptr, QMessageBox::Warning, kApplicationTitle,
                             ArchiveIsFolderMessage(target), QMessageBox::Ok);
            continue;
        }
        replace = existing.exists() || existing.isSymLink();
        if (!replace
            || FPrompts.Message(nullptr, QMessageBox::Question, kApplicationTitle,
                                ReplaceArchiveQuestion(target), QMessageBox::Yes | QMessageBox::No)
                   == QMessageBox::Yes)
            break;
    }
    FArchive = target;
    FWindow->SetTask(CompressingMessage(QFileInfo(target).fileName()));
    FWindow->show();
    return BuildAside(target, false, replace, options);
}

TDesktopTask::TOutcome TDesktopTask::AddTo()
{
    FArchive = FRequest.Target;
    FWindow->SetTask(AddingToMessage(QFileInfo(FArchive).fileName()));
    if (!QFileInfo(FArchive).isFile()) {
        Fail(FArchive, ItemMissingMessage());
        return toFailed;
    }
    if (!ItemsExist())
        return toFailed;
    // The archive added into a copy of itself would be its old self inside the new one.
    const QString archive = QFileInfo(FArchive).canonicalFilePath();
    for (const QString &path : FRequest.Paths)
        if (QFileInfo(path).canonicalFilePath() == archive) {
            Fail(path, ItemIsArchiveMessage());
            return toFailed;
        }
    // The window's settings for additions: maximum compression, links stored as links.
    return BuildAside(FArchive, true, true, TCreateOptions());
}

TDesktopTask::TOutcome TDesktopTask::BuildAside(const QString &Target, bool FromCopy, bool Replace,
                                                const TCreateOptions &Options)
{
    const std::string target = QFile::encodeName(Target).toStdString();
    // Another program that changes the archive meanwhile would lose its change when the copy
    // is put in place: its lock is held from the copy on.
    TArchiveLock lock;
    for (int waited = 0; FromCopy; waited += 25) {
        const TArchiveLock::TAttempt attempt = lock.TryLock(target);
        if (attempt == TArchiveLock::laTaken)
            break;
        if (attempt == TArchiveLock::laFailed) {
            Fail(Target, ItalianSystemError(errno));
            return toFailed;
        }
        if (waited >= 10000) {
            Fail(Target, ItalianErrorMessage({.Code = ecArchiveBusy, .Name = target}));
            return toFailed;
        }
        FWindow->SetItem(ArchiveBusyMessage());
        QCoreApplication::processEvents();
        if (FStopped)
            return toFailed;
        QThread::msleep(25);
    }

    // Hidden, and not of the pattern of the engine's own copies, which an open removes when
    // nobody holds them: this one is not held while the engine works on it.
    QTemporaryFile aside(QFileInfo(Target).absolutePath()
                         + QStringLiteral("/.velarczip-new-XXXXXX"));
    aside.setAutoRemove(false);
    if (!aside.open()) {
        Fail(Target, ItalianErrorMessage(
                         {.Code = ecCannotCreateTempFile,
                          .Name = QFile::encodeName(QFileInfo(Target).absolutePath()).toStdString(),
                          .SystemError = errno}));
        return toFailed;
    }
    const std::string asideName = QFile::encodeName(aside.fileName()).toStdString();
    aside.close();
    bool installed = false;
    TScopeExit removeAside([&] {
        if (!installed)
            ::unlink(asideName.c_str());
    });
    try {
        if (FromCopy) {
            std::filesystem::copy_file(target, asideName,
                                       std::filesystem::copy_options::overwrite_existing);
        } else {
            TFileStream out(asideName, fmCreate);
            TZipArchive::CreateZip(out);
        }
        TZipArchive zip;
        Bind(zip);
        FRunning = &zip;
        TScopeExit running([this] { FRunning = nullptr; });
        if (FStopped)
            throw EOperationStopped();
        zip.Open(asideName);
        if (!zip.IsZipFile()) {
            Fail(Target, NotAnArchiveMessage());
            return toFailed;
        }
        if (zip.HasDamagedEntries()) {
            Fail(Target, DamagedArchiveNotChangedMessage());
            return toProblems;
        }
        zip.SetCompressionType(Options.Level);
        if (Options.Encryption != ekNone)
            zip.SetPassword(Options.Password, Options.Encryption);
        AddItems(zip, Options.FollowLinks);
        zip.Close();
    } catch (const EOperationStopped &) {
        FStopped = true;
        return toFailed;
    } catch (const std::filesystem::filesystem_error &error) {
        Fail(Target, ItalianSystemError(error.code().value()));
        return toFailed;
    } catch (const std::exception &error) {
        Fail(Target, ItalianMessage(error));
        return toFailed;
    }
    if (FStopped)
        return toFailed; // asked for after the last progress event: nothing is put in place
    if (!FromCopy) {
        // A new archive gets the permissions any new file of the user gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(asideName.c_str(), 0666 & ~mask);
    }
    int result = 0;
    if (Replace) {
        result = ::rename(asideName.c_str(), target.c_str());
        installed = result == 0;
    } else {
        // A link to the new name fails when another program made a file there meanwhile: that
        // one is kept. The hidden name goes either way.
        result = ::link(asideName.c_str(), target.c_str());
    }
    if (result != 0) {
        Fail(Target, ItalianSystemError(errno));
        return toFailed;
    }
    return toDone;
}

void TDesktopTask::AddItems(TZipArchive &Zip, bool FollowLinks)
{
    // Files are compressed ahead and named as each is written: until then the items show.
    QStringList names;
    for (const QString &path : FRequest.Paths)
        names << QFileInfo(CleanPath(path)).fileName();
    FWindow->SetItem(names.join(QStringLiteral(", ")));
    // Each item is stored under its name relative to the folder it is in; items of several
    // folders are added folder by folder.
    std::vector<std::pair<QString, TStringList>> groups;
    for (const QString &path : FRequest.Paths) {
        const QString clean = CleanPath(path);
        const QString folder = QFileInfo(clean).absolutePath();
        if (groups.empty() || groups.back().first != folder)
            groups.emplace_back(folder, TStringList());
        groups.back().second.push_back(QFile::encodeName(clean).toStdString());
    }
    if (!FollowLinks) {
        for (const auto &[folder, items] : groups)
            Zip.AddFilesAndFolders(items, QFile::encodeName(folder).toStdString(), true);
        return;
    }
    const QString skip = QFileInfo(QString::fromStdString(Zip.FileName())).canonicalFilePath();
    TFollowedItems followed;
    for (const auto &[folder, items] : groups)
        for (const std::string &item : items) {
            QSet<QString> inside;
            const QString path = QFile::decodeName(item.c_str());
            WalkFollowing(path, QFileInfo(path).fileName(), inside, skip, followed);
        }
    Zip.Entries().AddBatch(
        [&] {
            for (const std::string &folder : followed.Folders)
                Zip.Entries().AddFolderChain(folder);
            for (std::size_t i = 0; i < followed.Sources.size(); ++i)
                Zip.Entries().AddFileAs(followed.Sources[i], followed.Names[i]);
        },
        followed.Sources);
}

// ---------------------------------------------------------------------------------------------
// The engine's events

void TDesktopTask::Bind(TZipArchive &Zip)
{
    const auto progress = [this](TZipArchive *, auto Current, auto Total) {
        Progress(Current, Total);
    };
    Zip.OnZipOpen = progress;
    Zip.OnDecompressFile = progress;
    Zip.OnCompressFile = progress;
    Zip.OnRebuildZip = progress;
    Zip.OnRemoveItems = progress;
    Zip.OnAddItem = [this](TZipArchive *, const std::string &ItemName) {
        FWindow->SetItem(QString::fromStdString(ItemName));
        Progress(0, 0);
    };
    Zip.OnArchiveBusy = [this](TZipArchive *, int) {
        FWindow->SetItem(ArchiveBusyMessage());
        Progress(0, 0);
    };
    Zip.OnOverwriteFile = [this](TZipArchive *, std::string &FileName, TOverwriteAction &Action) {
        if (Action == oaSkipAll || Action == oaOverwriteAll)
            return;
        Action = FPrompts.AskOverwrite(FWindow.get(), QString::fromStdString(FileName));
    };
    Zip.OnPassword = [this](TZipArchive *, const std::string &EntryName, TPassword &Password,
                            bool &Cancel) {
        // The user chose to skip the rest of the encrypted entries.
        if (FSkipPasswords) {
            Cancel = true;
            return;
        }
        const QString name = QString::fromStdString(EntryName);
        TEncryptionKind unused = ekAes;
        bool skipAll = false;
        Cancel = !FPrompts.AskPassword(FWindow.get(), QStringLiteral("Password"),
                                       PasswordQuestion(name, name == FPasswordAsked), false,
                                       Password, unused, &skipAll);
        FSkipPasswords = Cancel && skipAll;
        FPasswordAsked = Cancel ? QString() : name;
    };
}

void TDesktopTask::Progress(std::int64_t Current, std::int64_t Total)
{
    FWindow->SetProgress(Current, Total);
    // The window repaints and takes the click on "Interrompi" a few times a second; more
    // often would slow the work down.
    if (!FSincePaint.isValid() || FSincePaint.elapsed() >= 40) {
        QCoreApplication::processEvents();
        FSincePaint.restart();
    }
    if (OnProgress)
        OnProgress();
}
