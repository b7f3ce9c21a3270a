// The window and the desktop: an archive named on the command line or dropped on the empty
// window, files and folders dropped from file managers, list rows dragged out to them as real
// files, and temporary copies that another program changed going back into the archive.
#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/Messages.h"
#include "views/ViewDrag.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <vector>

namespace {

const QChar kSeparator = QChar(kPathDelim);
const QString kUriList = QStringLiteral("text/uri-list");

QString DecodedName(const TZipEntry &Entry)
{
    return QString::fromStdString(Entry.Name());
}

QByteArray ContentHash(const QString &FileName)
{
    QFile file(FileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

bool SameFile(const QFileInfo &A, const QFileInfo &B)
{
    const QString a = A.canonicalFilePath();
    return !a.isEmpty() && a == B.canonicalFilePath();
}

// The data of a drag of list rows. Other programs ask for the files only when they are dropped
// on them; that is when the rows are extracted, once per drag.
class TRowsMimeData : public QMimeData
{
public:
    TRowsMimeData(TMainWindow *Form, QStringList Rows)
        : FForm(Form)
        , FRows(std::move(Rows))
    {}

    QStringList formats() const override
    {
        QStringList result = QMimeData::formats();
        if (!FRows.isEmpty())
            result.append(kUriList);
        return result;
    }
    bool hasFormat(const QString &MimeType) const override
    {
        return (MimeType == kUriList && !FRows.isEmpty()) || QMimeData::hasFormat(MimeType);
    }

protected:
    QVariant retrieveData(const QString &MimeType, QMetaType Type) const override
    {
        if (MimeType != kUriList || FRows.isEmpty())
            return QMimeData::retrieveData(MimeType, Type);
        if (!FExtracted && FForm) {
            FExtracted = true;
            FUrls = FForm->ExtractForDrag(FRows);
        }
        if (Type.id() == QMetaType::QByteArray || Type.id() == QMetaType::QString) {
            QByteArray bytes;
            for (const QUrl &url : FUrls)
                bytes += url.toEncoded() + "\r\n";
            return bytes;
        }
        QList<QVariant> urls;
        for (const QUrl &url : FUrls)
            urls.append(url);
        return urls;
    }

private:
    QPointer<TMainWindow> FForm;
    QStringList FRows;
    mutable bool FExtracted = false;
    mutable QList<QUrl> FUrls;
};

// Takes the drags of other programs that carry files, before the views (which know only their
// own drags) see them.
class TDropFilter : public QObject
{
public:
    explicit TDropFilter(TMainWindow *Form)
        : QObject(Form)
        , FForm(Form)
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        const QEvent::Type type = Event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto *drop = static_cast<QDropEvent *>(Event);
        if (ViewDragSource(drop) || !drop->mimeData() || !drop->mimeData()->hasUrls())
            return false;
        QString folder;
        if (type != QEvent::DragEnter
            && !TargetFolder(Watched, drop->position().toPoint(), folder)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            // The program the files come from waits for the drop to end; the adding runs after.
            const QList<QUrl> urls = drop->mimeData()->urls();
            QTimer::singleShot(0, FForm, [form = FForm, urls, folder] {
                form->RunCommand([&] { form->DropUrls(urls, folder); });
            });
        }
        return true;
    }

private:
    // The folder of the archive a drop at Pos lands in: a folder node of the tree, or the
    // folder the list shows for the list and the rest of the window.
    bool TargetFolder(QObject *Watched, const QPoint &Pos, QString &Folder) const
    {
        TZipTreeView *tree = FForm->FolderTree;
        // With no archive open, the whole window takes an archive to open.
        if (Watched == tree->viewport() && FForm->Archive->IsZipFile()) {
            QTreeWidgetItem *node = tree->itemAt(Pos);
            if (!node || TZipTreeView::NodeData(node) >= 0)
                return false;
            Folder = TZipTreeView::NodePath(node);
            return true;
        }
        Folder = FForm->EntryList->FilterFolder();
        return true;
    }

    TMainWindow *FForm;
};

} // namespace

struct TDesktopState
{
    struct TCopy
    {
        QString Archive; // the archive file the copy came from
        QString Name;    // the entry's name in it
        QDateTime Modified;
        qint64 Size = 0;
        QByteArray Hash;
    };
    QFileSystemWatcher *Watcher = nullptr;
    QTimer *CheckTimer = nullptr;
    QHash<QString, TCopy> Copies;
    bool Checking = false;
};

void TMainWindow::SetUpDesktop()
{
    FDesktop = std::make_shared<TDesktopState>();
    auto *filter = new TDropFilter(this);
    setAcceptDrops(true);
    installEventFilter(filter);
    FolderTree->viewport()->installEventFilter(filter);
    EntryList->installEventFilter(filter);
    for (QAbstractItemView *view : EntryList->findChildren<QAbstractItemView *>()) {
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(filter);
    }
    SetDragDataSource(EntryList, [this] { return NewRowsDragData(); });

    // Editors save in bursts (a new file, a rename, new dates): the copies are looked at once
    // things have been quiet for a moment.
    FDesktop->CheckTimer = new QTimer(this);
    FDesktop->CheckTimer->setSingleShot(true);
    FDesktop->CheckTimer->setInterval(300);
    connect(FDesktop->CheckTimer, &QTimer::timeout, this, [this] { CheckTempCopies(); });
    FDesktop->Watcher = new QFileSystemWatcher(this);
    const auto changed = [this] { FDesktop->CheckTimer->start(); };
    connect(FDesktop->Watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(FDesktop->Watcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

// ---------------------------------------------------------------------------------------------
// An archive from outside

void TMainWindow::OpenArchiveFile(const QString &FileName)
{
    auto refuse = [this](const QString &Text) {
        FPrompts->Message(this, QMessageBox::Warning, kMainCaption, Text, QMessageBox::Ok);
    };
    const QFileInfo info(FileName);
    const QString shown = QDir::toNativeSeparators(FileName);
    if (!info.exists()) {
        refuse(QStringLiteral("Il file \"%1\" non esiste.").arg(shown));
        return;
    }
    if (info.isDir()) {
        refuse(QStringLiteral("\"%1\" è una cartella, non un archivio zip.").arg(shown));
        return;
    }
    QFile probe(FileName);
    if (!probe.open(QIODevice::ReadOnly)) {
        refuse(QStringLiteral("Impossibile leggere il file \"%1\".").arg(shown));
        return;
    }
    probe.close();
    OpenArchive(info.absoluteFilePath());
}

// ---------------------------------------------------------------------------------------------
// Files dropped from other programs

void TMainWindow::DropUrls(const QList<QUrl> &Urls, const QString &Folder)
{
    auto refuse = [this](const QString &Text) {
        FPrompts->Message(this, QMessageBox::Warning, kMainCaption, Text, QMessageBox::Ok);
    };
    QStringList paths;
    for (const QUrl &url : Urls) {
        if (!url.isLocalFile()) {
            refuse(QStringLiteral("Si possono aggiungere solo files locali: \"%1\" non lo è.")
                       .arg(url.toDisplayString()));
            return;
        }
        QString path = QDir::cleanPath(url.toLocalFile());
        paths.append(path);
    }
    if (paths.isEmpty())
        return;
    if (!Archive->IsZipFile()) {
        if (paths.size() == 1 && QFileInfo(paths.first()).isFile()
            && paths.first().endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) {
            OpenArchiveFile(paths.first());
            return;
        }
        refuse(QStringLiteral("Nessun archivio zip aperto: apri o crea un archivio prima di "
                              "aggiungervi dei files."));
        return;
    }
    if (Archive->ReadOnly()) {
        refuse(QStringLiteral("L'archivio è in sola lettura: non si possono aggiungere files."));
        return;
    }

    // The engine walks the dropped folders as the add commands walk them (links stored as
    // links, never the archive itself) and decides every name before anything is written: a
    // drop adds all or nothing.
    const QFileInfo archive(QFile::decodeName(Archive->FileName().c_str()));
    TStringList dropped;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            refuse(QStringLiteral("Il file \"%1\" non esiste.").arg(path));
            return;
        }
        if (info.fileName().isEmpty()) // the root folder has no name to store things under
            continue;
        if (SameFile(info, archive)) {
            refuse(QStringLiteral("L'archivio non può essere aggiunto dentro se stesso."));
            return;
        }
        dropped.push_back(QFile::encodeName(path).toStdString());
    }

    FCountingItems = true;
    TScopeExit idle([this] {
        FCountingItems = false;
        ProgressBar->setValue(0);
        SetStatusText(1, QString());
    });
    const QString shown = Folder;
    // The items dropped, each with all it holds, are what the change adds.
    LabelChange(ukAdd, static_cast<int>(dropped.size()));
    Archive->Entries().AddTreesInto(dropped, Folder.toStdString(),
                                    [this](std::size_t Done, std::size_t Total) {
                                        ProgressStep(std::int64_t(Done), std::int64_t(Total));
                                    });
    FolderTree->SelectFolder(shown);
}

// ---------------------------------------------------------------------------------------------
// Rows dragged out to other programs

QMimeData *TMainWindow::NewRowsDragData()
{
    TZipListView &list = *EntryList;
    QStringList rows;
    if (Archive->IsZipFile()) {
        const QString folder = list.FilterFolder();
        for (int row : list.SelectedRows()) {
            const QString caption = list.ItemCaption(row);
            if (caption == QLatin1String(".."))
                continue;
            if (list.IsFolderRow(row)) {
                rows.append(folder + caption + kSeparator);
            } else {
                const int index = list.ItemData(row);
                if (index >= 0 && index < Archive->Entries().Count())
                    rows.append(DecodedName(*Archive->Entries()[index]));
            }
        }
    }
    return new TRowsMimeData(this, rows);
}

QList<QUrl> TMainWindow::ExtractForDrag(const QStringList &Rows)
{
    QList<QUrl> urls;
    RunCommand([&] {
        if (!Archive->IsZipFile())
            return;
        TZipEntries &entries = Archive->Entries();
        std::vector<int> indexes;
        std::vector<bool> taken(static_cast<std::size_t>(entries.Count()), false);
        QStringList offered; // each row's place below the extraction folder
        for (const QString &row : Rows) {
            const bool folder = row.endsWith(kSeparator);
            const int depth = int(row.count(kSeparator)) + (folder ? 0 : 1);
            QString place;
            for (int i = 0; i < entries.Count(); ++i) {
                const QString name = DecodedName(*entries[i]);
                if (folder ? !name.startsWith(row) : name != row)
                    continue;
                if (!taken[std::size_t(i)]) {
                    taken[std::size_t(i)] = true;
                    indexes.push_back(i);
                }
                // The files land under their stored names, as extraction writes them.
                if (place.isEmpty()) {
                    const QStringList parts =
                        QFile::decodeName(entries[i]->LocalName().c_str()).split(kSeparator);
                    place = parts.mid(0, depth).join(kSeparator);
                }
            }
            if (!place.isEmpty() && !HasParentSegment(QFile::encodeName(place).toStdString()))
                offered.append(place);
        }
        if (indexes.empty())
            return;
        QTemporaryDir drop(TempCopyFolder() + QStringLiteral("/drag-XXXXXX"));
        if (!drop.isValid())
            throw EWindowError(TempFolderMessage(TempCopyFolder()).toStdString());
        drop.setAutoRemove(false); // it goes with the folder of temporary copies
        const QString target = drop.path();
        const TOverwriteAction saved = Archive->OverwriteAction();
        Archive->SetOverwriteAction(oaOverwriteAll);
        TScopeExit restore([&] {
            Archive->SetOverwriteAction(saved);
            ProgressBar->setValue(0);
            // What was extracted is offered even when some entries were refused.
            for (const QString &place : std::as_const(offered)) {
                const QFileInfo info(target + kSeparator + place);
                if ((info.exists() || info.isSymLink())
                    && !urls.contains(QUrl::fromLocalFile(info.filePath())))
                    urls.append(QUrl::fromLocalFile(info.filePath()));
            }
        });
        entries.ExtractEntries(indexes, QFile::encodeName(target).toStdString());
    });
    return urls;
}

// ---------------------------------------------------------------------------------------------
// Temporary copies changed by other programs

void TMainWindow::WatchTempCopy(const QString &Copy, const TZipEntry &Entry)
{
    const QFileInfo info(Copy);
    if (!info.exists())
        return;
    TDesktopState::TCopy &copy = FDesktop->Copies[Copy];
    copy.Archive = QFile::decodeName(Archive->FileName().c_str());
    copy.Name = DecodedName(Entry);
    copy.Modified = info.lastModified();
    copy.Size = info.size();
    copy.Hash = ContentHash(Copy);
    QFileSystemWatcher &watcher = *FDesktop->Watcher;
    if (!watcher.directories().contains(info.absolutePath()))
        watcher.addPath(info.absolutePath());
    if (!watcher.files().contains(Copy))
        watcher.addPath(Copy);
}

void TMainWindow::CheckTempCopies()
{
    // A command at work is never interrupted: the question waits until it has ended.
    if (FBusy || FDesktop->Checking) {
        FDesktop->CheckTimer->start();
        emit tempCopiesCheckDeferred();
        return;
    }
    FDesktop->Checking = true;
    TScopeExit done([this] {
        FDesktop->Checking = false;
        emit tempCopiesChecked();
    });
    const QStringList copies = FDesktop->Copies.keys();
    for (const QString &name : copies) {
        const QFileInfo info(name);
        if (!info.exists() || !FDesktop->Copies.contains(name))
            continue;
        // An editor that saves by renaming a new file into place ends the watch on the old one.
        if (!FDesktop->Watcher->files().contains(name))
            FDesktop->Watcher->addPath(name);
        TDesktopState::TCopy &copy = FDesktop->Copies[name];
        if (info.lastModified() == copy.Modified && info.size() == copy.Size)
            continue;
        copy.Modified = info.lastModified();
        copy.Size = info.size();
        const QByteArray hash = ContentHash(name);
        if (hash == copy.Hash)
            continue;
        copy.Hash = hash;
        // Each change is asked about once; a copy of an archive no longer open is left alone.
        const QString entryName = copy.Name;
        if (!Archive->IsZipFile() || copy.Archive != QFile::decodeName(Archive->FileName().c_str()))
            continue;
        if (Archive->ReadOnly()) {
            FPrompts->Message(
                this, QMessageBox::Information, QStringLiteral("Aggiorna archivio"),
                QStringLiteral("Il file \"%1\" è stato modificato, ma l'archivio è in sola "
                               "lettura: le modifiche non possono esservi salvate.")
                    .arg(entryName),
                QMessageBox::Ok);
            continue;
        }
        if (FPrompts->Message(this, QMessageBox::Question, QStringLiteral("Aggiorna archivio"),
                              QStringLiteral("Il file \"%1\" è stato modificato.\nVuoi "
                                             "aggiornare l'archivio con il file modificato?")
                                  .arg(entryName),
                              QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            continue;
        RunCommand([&] {
            const QString shown = EntryList->FilterFolder();
            TScopeExit idle([this] {
                ProgressBar->setValue(0);
                SetStatusText(1, QString());
            });
            // An encrypted entry goes back encrypted as it was, with its own password.
            try {
                LabelChange(ukWriteBack, 1, entryName);
                Archive->Entries().WriteBackFile(QFile::encodeName(name).toStdString(),
                                                 entryName.toStdString());
            } catch (const EPasswordSkipped &) {
                throw EWindowError(WriteBackSkippedMessage(entryName).toStdString());
            }
            FolderTree->SelectFolder(shown);
        });
    }
}
