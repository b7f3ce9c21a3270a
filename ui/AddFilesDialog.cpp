/*
 * Runs a modal picker in which a location box, a folder tree and a content list stay on the same
 * folder because they draw on one file-system model. Double-clicks in the list and choices in the
 * location box go through ShowFolder, which moves the tree; the tree's current-item change then
 * reaches TreeChanged, which sets the list's root and refills the box. A click in the tree enters
 * that path at TreeChanged. Execute wraps the modal run and, once it is accepted, collects the
 * rows selected in the list.
 */
#include "ui/AddFilesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The tree shows the folders of the shared model and nothing else.
class TFolderFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Asks the source model whether the row's first column is a folder. The cast is unchecked, so
    // this filter may only sit on a QFileSystemModel.
    bool filterAcceptsRow(int Row, const QModelIndex &Parent) const override
    {
        const auto *files = static_cast<const QFileSystemModel *>(sourceModel());
        return files->isDir(files->index(Row, 0, Parent));
    }
};

} // namespace

TAddFilesDialog::TAddFilesDialog(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("addFilesDialog");
    setWindowTitle(QStringLiteral("Seleziona files e cartelle da aggiungere al file zip"));
    resize(641, 425);
    setSizeGripEnabled(true);

    FileSystem = new QFileSystemModel(this);
    FileSystem->setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    // The content list lets the user rename files in place, as a file manager does.
    FileSystem->setReadOnly(false);
    // Rooting the model at the top of the file system lets an index be looked up for a path
    // anywhere in it; the list narrows its own view later with setRootIndex.
    FileSystem->setRootPath(QDir::rootPath());
    FFolders = new TFolderFilter(this);
    FFolders->setSourceModel(FileSystem);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName("locationPanel");
    top->setFixedHeight(44);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 4, 6, 4);
    LocationBox = new QComboBox(top);
    LocationBox->setObjectName("locationBox");
    LocationBox->setEditable(true);
    // Typed text must not become an entry by itself: FillLocations alone decides what the box
    // lists.
    LocationBox->setInsertPolicy(QComboBox::NoInsert);
    SubfoldersCheck = new QCheckBox(QStringLiteral("Aggiungi &Sottocartelle"), top);
    SubfoldersCheck->setObjectName("subfoldersCheck");
    SubfoldersCheck->setChecked(true);
    NoPathCheck = new QCheckBox(QStringLiteral("Non includere il path"), top);
    NoPathCheck->setObjectName("noPathCheck");
    NoPathCheck->setChecked(false);
    topRow->addWidget(LocationBox, 1);
    topRow->addWidget(SubfoldersCheck);
    topRow->addWidget(NoPathCheck);
    column->addWidget(top);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("folderSplitter");
    splitter->setChildrenCollapsible(false);
    FolderView = new QTreeView(splitter);
    FolderView->setObjectName("folderView");
    FolderView->setModel(FFolders);
    FolderView->setHeaderHidden(true);
    // The tree shows names only. The filter passes on the source model's columns, so with a name,
    // size, type and date column this hides 1, 2 and 3. It needs the model set first, since the
    // header has no sections before that.
    for (int c = 1; c < FileSystem->columnCount(); ++c)
        FolderView->hideColumn(c);
    FolderView->setRootIsDecorated(false);
    FolderView->setSelectionMode(QAbstractItemView::SingleSelection);
    FolderView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ContentView = new QTreeView(splitter);
    ContentView->setObjectName("contentView");
    ContentView->setModel(FileSystem);
    ContentView->setRootIsDecorated(false);
    // Without expansion a double click on a folder is free to mean "go there", which ListActivated
    // handles.
    ContentView->setItemsExpandable(false);
    ContentView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Double click is left out of the edit triggers, because it opens folders; renaming starts
    // with the edit key or a click on an item already selected.
    ContentView->setEditTriggers(QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::SelectedClicked);
    ContentView->setSortingEnabled(true);
    ContentView->sortByColumn(0, Qt::AscendingOrder);
    ContentView->header()->resizeSection(0, 200);
    splitter->addWidget(FolderView);
    splitter->addWidget(ContentView);
    // The tree keeps its width when the window is resized and the list takes the difference; they
    // start at 233 and 641 - 233 = 408.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({233, 641 - 233});
    column->addWidget(splitter, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName("buttonPanel");
    bottom->setFixedHeight(34);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(6, 4, 6, 4);
    bottomRow->addStretch();
    AddSelectedButton =
        new QPushButton(QStringLiteral("&Aggiungi files e cartelle selezionate"), bottom);
    AddSelectedButton->setObjectName("addSelectedButton");
    AddSelectedButton->setDefault(true);
    CloseButton = new QPushButton(QStringLiteral("&Chiudi"), bottom);
    CloseButton->setObjectName("closeButton");
    bottomRow->addWidget(AddSelectedButton);
    bottomRow->addWidget(CloseButton);
    column->addWidget(bottom);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("statusBar");
    column->addWidget(StatusBar);

    connect(AddSelectedButton, &QPushButton::clicked, this, &TAddFilesDialog::AddSelectedClicked);
    connect(CloseButton, &QPushButton::clicked, this, &TAddFilesDialog::CloseClicked);
    // Setting a model gives a view a new selection model, so this connection has to come after
    // setModel.
    connect(FolderView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &Current) { TreeChanged(Current); });
    connect(ContentView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &Index) { ListActivated(Index); });
    // textActivated comes only from a user's choice, so refilling the box from code does not start
    // another navigation.
    connect(LocationBox, &QComboBox::textActivated, this,
            [this](const QString &Text) { LocationChosen(Text); });
    LocationBox->installEventFilter(this);
    LocationBox->lineEdit()->installEventFilter(this);
}

// Returning true consumes the key, so Enter reaches neither the default button, which would accept
// the dialog, nor the box's own handling, which would report the same text again. Other keys and
// other objects go on to QDialog.
bool TAddFilesDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress
        && (Watched == LocationBox || Watched == LocationBox->lineEdit())) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LocationChosen(LocationBox->currentText());
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

TAddFilesDialog::~TAddFilesDialog() = default;

// StartFolder is changed even when the dialog is cancelled, as the separator is added first:
// "/home/u" comes back as "/home/u/". SelectedPaths keeps its earlier content in that case. After
// acceptance StartFolder is empty if the tree has no selected folder.
bool TAddFilesDialog::Execute(QString &StartFolder)
{
    // Every folder but the root gets a trailing separator, and only one.
    if (!StartFolder.isEmpty() && StartFolder != QDir::rootPath()
        && !StartFolder.endsWith(QLatin1Char('/')))
        StartFolder += QLatin1Char('/');
    if (!StartFolder.isEmpty())
        ShowFolder(StartFolder);
    if (exec() != QDialog::Accepted)
        return false;
    StartFolder = TreeFolder();
    SelectedPaths.clear();
    const QModelIndex folder = ContentView->rootIndex();
    // Accepted with no folder in the list still counts as confirmed, with nothing chosen.
    if (!folder.isValid())
        return true;
    const QItemSelectionModel *selection = ContentView->selectionModel();
    // Walking the rows and testing column 0 gives one path for each selected row, in the list's
    // order. The raw selection would hold an index for every column and follow the order of the
    // clicks.
    for (int row = 0; row < FileSystem->rowCount(folder); ++row) {
        const QModelIndex item = FileSystem->index(row, 0, folder);
        if (!selection->isSelected(item))
            continue;
        // Only what exists on disk as a file or a folder is handed on.
        const QString path = FileSystem->filePath(item);
        if (QFileInfo::exists(path))
            SelectedPaths.append(path);
    }
    return true;
}

QString TAddFilesDialog::ListFolder() const
{
    const QModelIndex folder = ContentView->rootIndex();
    return folder.isValid() ? FileSystem->filePath(folder) : QString();
}

// The current item and the selected one can differ, for instance after a Ctrl+click that deselects
// it, so both are tested. The tree's indexes belong to the filter and must be mapped back before
// the file-system model can read them.
QString TAddFilesDialog::TreeFolder() const
{
    const QModelIndex current = FolderView->currentIndex();
    if (!current.isValid() || !FolderView->selectionModel()->isSelected(current))
        return QString();
    return FileSystem->filePath(FFolders->mapToSource(current));
}

// A path that is not a folder in the model leaves all three views as they were. Cleaning removes
// the trailing separator that Execute adds.
void TAddFilesDialog::ShowFolder(const QString &Folder)
{
    const QModelIndex source = FileSystem->index(QDir::cleanPath(Folder));
    if (!source.isValid() || !FileSystem->isDir(source))
        return;
    const QModelIndex node = FFolders->mapFromSource(source);
    if (!node.isValid())
        return;
    // Setting the index that is already current emits no signal, so the followers are updated
    // directly. This also puts the box's text right when the user retyped the folder already
    // shown.
    if (FolderView->currentIndex() == node)
        TreeChanged(node);
    else
        FolderView->setCurrentIndex(node);
    FolderView->expand(node);
    FolderView->scrollTo(node);
}

// FFollowing is set while the list and the box are being updated, so a tree change caused by that
// work returns at once instead of recursing. The list's selection is cleared so that none carries
// over from the previous folder.
void TAddFilesDialog::TreeChanged(const QModelIndex &Current)
{
    if (!Current.isValid() || FFollowing)
        return;
    FFollowing = true;
    const QModelIndex source = FFolders->mapToSource(Current);
    ContentView->setRootIndex(source);
    ContentView->clearSelection();
    FillLocations(FileSystem->filePath(source));
    FFollowing = false;
}

void TAddFilesDialog::ListActivated(const QModelIndex &Index)
{
    if (Index.isValid() && FileSystem->isDir(Index))
        ShowFolder(FileSystem->filePath(Index));
}

// Typed text is normalised before the test: " /home/u/../v/ " becomes "/home/v". If it names no
// folder, the box is refilled from the list's folder, which discards the wrong text and leaves the
// views alone.
void TAddFilesDialog::LocationChosen(const QString &Text)
{
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(Text.trimmed()));
    if (QFileInfo(folder).isDir())
        ShowFolder(folder);
    else
        FillLocations(ListFolder());
}

// The places the location box offers beside the chosen folder: the home folder, its usual
// sub-folders, and the mounted volumes a user keeps files on (not the system's own mounts).
static QStringList Places()
{
    QStringList places{QDir::homePath()};
    for (QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
          QStandardPaths::DownloadLocation, QStandardPaths::PicturesLocation,
          QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        // Folders that are missing are dropped, and so are repeats, as when a location resolves to
        // the home folder itself.
        if (!path.isEmpty() && QFileInfo(path).isDir() && !places.contains(path))
            places.append(path);
    }
    static const QStringList kSystemMounts{"/proc", "/sys", "/dev", "/run", "/boot",
                                           "/snap", "/var", "/tmp", "/etc", "/usr"};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() || places.contains(root))
            continue;
        // A mount matches as a whole path component: "/var/lib" is a system mount, "/variety" is
        // not. "/run/media/u/disk" matches "/run" too, yet is kept by the exception below, while
        // "/run/user/1000" is dropped.
        bool system = false;
        for (const QString &mount : kSystemMounts)
            system = system || root == mount || root.startsWith(mount + QLatin1Char('/'));
        // Removable media are mounted under /run/media or /media by the desktop.
        if (system && !root.startsWith(QStringLiteral("/run/media/")))
            continue;
        places.append(root);
    }
    return places;
}

// The location box offers the chosen folder with every folder above it, then the places.
void TAddFilesDialog::FillLocations(const QString &Folder)
{
    QStringList chain;
    // Climbs to the root, putting each parent in front: "/home/u" yields "/", "/home", "/home/u".
    // The test against the parent ends the loop for a path that is its own parent, and an empty
    // Folder gives no chain.
    for (QString path = Folder; !path.isEmpty();) {
        chain.prepend(path);
        const QString up = QFileInfo(path).path();
        if (up == path || QFileInfo(path).isRoot())
            break;
        path = up;
    }
    for (const QString &place : Places())
        if (!chain.contains(place))
            chain.append(place);
    // Clearing and refilling would otherwise announce passing states of the box to its listeners.
    const QSignalBlocker quiet(LocationBox);
    LocationBox->clear();
    for (const QString &path : chain)
        LocationBox->addItem(FileSystem->fileIcon(FileSystem->index(path)), path);
    // With an empty Folder indexOf gives -1, and the first entry, the home folder, is selected
    // instead.
    LocationBox->setCurrentIndex(qMax(0, chain.indexOf(Folder)));
}

// Only ends the modal loop; Execute reads the selection afterwards, while the views still hold it.
void TAddFilesDialog::AddSelectedClicked()
{
    accept();
}

void TAddFilesDialog::CloseClicked()
{
    reject();
}
