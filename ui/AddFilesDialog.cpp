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
    setObjectName("Form4");
    setWindowTitle(QStringLiteral("Seleziona files e cartelle da aggiungere al file zip"));
    resize(641, 425);
    setSizeGripEnabled(true);

    FileSystem = new QFileSystemModel(this);
    FileSystem->setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    // The content list lets the user rename files in place, as a file manager does.
    FileSystem->setReadOnly(false);
    FileSystem->setRootPath(QDir::rootPath());
    FFolders = new TFolderFilter(this);
    FFolders->setSourceModel(FileSystem);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName("Panel1");
    top->setFixedHeight(44);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 4, 6, 4);
    ShellComboBox1 = new QComboBox(top);
    ShellComboBox1->setObjectName("ShellComboBox1");
    ShellComboBox1->setEditable(true);
    ShellComboBox1->setInsertPolicy(QComboBox::NoInsert);
    CheckBox1 = new QCheckBox(QStringLiteral("Aggiungi &Sottocartelle"), top);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("Non includere il path"), top);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setChecked(false);
    topRow->addWidget(ShellComboBox1, 1);
    topRow->addWidget(CheckBox1);
    topRow->addWidget(CheckBox2);
    column->addWidget(top);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("Splitter1");
    splitter->setChildrenCollapsible(false);
    ShellTreeView1 = new QTreeView(splitter);
    ShellTreeView1->setObjectName("ShellTreeView1");
    ShellTreeView1->setModel(FFolders);
    ShellTreeView1->setHeaderHidden(true);
    for (int c = 1; c < FileSystem->columnCount(); ++c)
        ShellTreeView1->hideColumn(c);
    ShellTreeView1->setRootIsDecorated(false);
    ShellTreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellListView1 = new QTreeView(splitter);
    ShellListView1->setObjectName("ShellListView1");
    ShellListView1->setModel(FileSystem);
    ShellListView1->setRootIsDecorated(false);
    ShellListView1->setItemsExpandable(false);
    ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellListView1->setEditTriggers(QAbstractItemView::EditKeyPressed
                                    | QAbstractItemView::SelectedClicked);
    ShellListView1->setSortingEnabled(true);
    ShellListView1->sortByColumn(0, Qt::AscendingOrder);
    ShellListView1->header()->resizeSection(0, 200);
    splitter->addWidget(ShellTreeView1);
    splitter->addWidget(ShellListView1);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({233, 641 - 233});
    column->addWidget(splitter, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName("Panel2");
    bottom->setFixedHeight(34);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(6, 4, 6, 4);
    bottomRow->addStretch();
    Button1 = new QPushButton(QStringLiteral("&Aggiungi files e cartelle selezionate"), bottom);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&Chiudi"), bottom);
    Button2->setObjectName("Button2");
    bottomRow->addWidget(Button1);
    bottomRow->addWidget(Button2);
    column->addWidget(bottom);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    column->addWidget(StatusBar1);

    connect(Button1, &QPushButton::clicked, this, &TAddFilesDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TAddFilesDialog::Button2Click);
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &Current) { TreeChanged(Current); });
    connect(ShellListView1, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &Index) { ListActivated(Index); });
    connect(ShellComboBox1, &QComboBox::textActivated, this,
            [this](const QString &Text) { LocationChosen(Text); });
    ShellComboBox1->installEventFilter(this);
    ShellComboBox1->lineEdit()->installEventFilter(this);
}

bool TAddFilesDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress
        && (Watched == ShellComboBox1 || Watched == ShellComboBox1->lineEdit())) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LocationChosen(ShellComboBox1->currentText());
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

TAddFilesDialog::~TAddFilesDialog() = default;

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
    const QModelIndex folder = ShellListView1->rootIndex();
    if (!folder.isValid())
        return true;
    const QItemSelectionModel *selection = ShellListView1->selectionModel();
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
    const QModelIndex folder = ShellListView1->rootIndex();
    return folder.isValid() ? FileSystem->filePath(folder) : QString();
}

QString TAddFilesDialog::TreeFolder() const
{
    const QModelIndex current = ShellTreeView1->currentIndex();
    if (!current.isValid() || !ShellTreeView1->selectionModel()->isSelected(current))
        return QString();
    return FileSystem->filePath(FFolders->mapToSource(current));
}

void TAddFilesDialog::ShowFolder(const QString &Folder)
{
    const QModelIndex source = FileSystem->index(QDir::cleanPath(Folder));
    if (!source.isValid() || !FileSystem->isDir(source))
        return;
    const QModelIndex node = FFolders->mapFromSource(source);
    if (!node.isValid())
        return;
    if (ShellTreeView1->currentIndex() == node)
        TreeChanged(node);
    else
        ShellTreeView1->setCurrentIndex(node);
    ShellTreeView1->expand(node);
    ShellTreeView1->scrollTo(node);
}

void TAddFilesDialog::TreeChanged(const QModelIndex &Current)
{
    if (!Current.isValid() || FFollowing)
        return;
    FFollowing = true;
    const QModelIndex source = FFolders->mapToSource(Current);
    ShellListView1->setRootIndex(source);
    ShellListView1->clearSelection();
    FillLocations(FileSystem->filePath(source));
    FFollowing = false;
}

void TAddFilesDialog::ListActivated(const QModelIndex &Index)
{
    if (Index.isValid() && FileSystem->isDir(Index))
        ShowFolder(FileSystem->filePath(Index));
}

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
        if (!path.isEmpty() && QFileInfo(path).isDir() && !places.contains(path))
            places.append(path);
    }
    static const QStringList kSystemMounts{"/proc", "/sys", "/dev", "/run", "/boot",
                                           "/snap", "/var", "/tmp", "/etc", "/usr"};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() || places.contains(root))
            continue;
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
    const QSignalBlocker quiet(ShellComboBox1);
    ShellComboBox1->clear();
    for (const QString &path : chain)
        ShellComboBox1->addItem(FileSystem->fileIcon(FileSystem->index(path)), path);
    ShellComboBox1->setCurrentIndex(qMax(0, chain.indexOf(Folder)));
}

void TAddFilesDialog::Button1Click()
{
    accept();
}

void TAddFilesDialog::Button2Click()
{
    reject();
}
