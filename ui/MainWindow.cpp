#include "ui/MainWindow.h"

#include "engine/ZipArchive.h"
#include "ui/AboutDialog.h"
#include "views/Listing.h"
#include "views/Messages.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>

QString LastBrowseFolder;

namespace {

const QStringList kZipFilters{QStringLiteral("Zip Files (*.zip)"), QStringLiteral("All Files (*)")};
const QStringList kAllFilters{QStringLiteral("All Files (*)")};

// The tool bar's pictures by their index in the image list: the desktop theme's icon, or the
// style's own when the desktop has no theme.
QIcon ToolImage(QStyle *Style, int Index)
{
    struct Image
    {
        int Index;
        const char *ThemeName;
        QStyle::StandardPixmap Fallback;
    };
    static const Image kImages[] = {
        {0, "document-new", QStyle::SP_FileIcon},
        {1, "document-open", QStyle::SP_DialogOpenButton},
        {3, "applications-engineering", QStyle::SP_BrowserReload},
        {7, "document-save-as", QStyle::SP_ArrowDown},
        {8, "edit-delete", QStyle::SP_TrashIcon},
        {9, "document-print-preview", QStyle::SP_FileDialogContentsView},
        {11, "emblem-default", QStyle::SP_DialogApplyButton},
        {12, "list-add", QStyle::SP_FileDialogNewFolder},
        {13, "document-save", QStyle::SP_DialogSaveButton},
        {18, "accessories-text-editor", QStyle::SP_FileDialogDetailedView},
    };
    for (const Image &image : kImages)
        if (image.Index == Index)
            return QIcon::fromTheme(QString::fromLatin1(image.ThemeName),
                                    Style->standardIcon(image.Fallback));
    return {};
}

} // namespace

TMainWindow::TMainWindow(TPrompts *Prompts, QWidget *parent)
    : QMainWindow(parent)
    , Archive(std::make_unique<TZipArchive>())
    , FPrompts(Prompts)
{
    Q_INIT_RESOURCE(resources);
    if (!FPrompts) {
        FOwnPrompts = std::make_unique<TDialogPrompts>();
        FPrompts = FOwnPrompts.get();
    }
    setObjectName("mainWindow");
    setWindowTitle(kMainCaption);
    resize(736, 551);
    // A large scale factor or a small screen: the window, title bar included, stays on it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        resize(std::min(width(), available.width() - 8),
               std::min(height(), available.height() - frame));
        const QPoint centred = available.center() - rect().center();
        move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
    }

    CreateActions();
    CreateMenus();
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);
    CreateToolBar();
    CreateWorkArea();
    CreateSearchBar();
    CreateStatusBar();
    SetUpComponents();
    FormCreate();
    SetUpDesktop();
    BindCreateCommand();
}

TMainWindow::~TMainWindow()
{
    FormDestroy();
    // The archive goes before the views (the base class frees those): it must not report its
    // closing to them.
    Archive->OnZipChange = nullptr;
    // The image lists go with the members, before the base class frees the views: a window
    // still shown would lay its views out once more while it closes, with their images gone.
    hide();
}

// ---------------------------------------------------------------------------------------------
// Building the window

QAction *TMainWindow::NewAction(const char *Name, const QString &Caption,
                                const QKeySequence &Shortcut)
{
    auto *action = new QAction(Caption, this);
    action->setObjectName(QString::fromLatin1(Name));
    action->setShortcut(Shortcut);
    // Until a handler is bound, a command is shown but cannot be chosen.
    action->setEnabled(false);
    return action;
}

void TMainWindow::Bind(QAction *Action, void (TMainWindow::*Handler)(), bool UsesEngine)
{
    Action->setProperty("bound", true);
    Action->setEnabled(true);
    connect(Action, &QAction::triggered, this, [this, Handler, UsesEngine] {
        if (UsesEngine)
            RunCommand([&] { (this->*Handler)(); });
        else
            RunHandler([&] { (this->*Handler)(); });
    });
}

void TMainWindow::CreateActions()
{
    const QKeySequence none;
    // "&File"
    NewArchiveAction = NewAction("newArchiveAction", "&Nuovo", QKeySequence("Ctrl+N"));
    OpenArchiveAction = NewAction("openArchiveAction", "&Apri", QKeySequence("Ctrl+O"));
    SaveAsAction = NewAction("saveAsAction", "&Salva come", QKeySequence("Ctrl+S"));
    TestArchiveAction =
        NewAction("testArchiveAction", "&Test integrità file zip", QKeySequence("Ctrl+T"));
    CloseArchiveAction =
        NewAction("closeArchiveAction", "&Chiudi file zip", QKeySequence("Ctrl+W"));
    ExitAction = NewAction("exitAction", "Chiudi &Velarc Zip", none);
    // "A&zioni"
    SelectAllAction = NewAction("selectAllAction", "&Seleziona tutti", QKeySequence("Ctrl+A"));
    DeselectAllAction =
        NewAction("deselectAllAction", "&Deseleziona tutti", QKeySequence("Ctrl+D"));
    InvertSelectionAction =
        NewAction("invertSelectionAction", "&Inverti selezione", QKeySequence("Ctrl+I"));
    AddFilesAction = NewAction("addFilesAction", "&Aggiungi files", QKeySequence("Ctrl+F"));
    AddFilesAndFoldersAction =
        NewAction("addFilesAndFoldersAction", "Aggiungi files e cartelle", QKeySequence("Ctrl+G"));
    SaveSelectedAsAction =
        NewAction("saveSelectedAsAction", "&Salva file selezionarto come ...", // sic
                  QKeySequence("Ctrl+Alt+S"));
    ExtractSelectedAction =
        NewAction("extractSelectedAction", "&Estrai files selezionati", QKeySequence("Ctrl+E"));
    ExtractAllAction = NewAction("extractAllAction", "E&strai tutto", QKeySequence("Ctrl+Alt+A"));
    DeleteSelectedAction = NewAction("deleteSelectedAction", "Cancella files selezionati",
                                     QKeySequence(Qt::Key_Delete));
    // "Too&ls"
    FindFileAction = NewAction("findFileAction", "Cerca &File", QKeySequence(Qt::Key_F3));
    RepairArchiveAction =
        NewAction("repairArchiveAction", "Ripara &Zip", QKeySequence(Qt::Key_F10));
    NameEncodingAction = NewAction("nameEncodingAction", "Codifica dei nomi...", none);
    SetPasswordAction = NewAction("setPasswordAction", "Imposta password...", none);
    // "?"
    AboutAction = NewAction("aboutAction", "&Informazioni", none);
    CheckUpdatesAction = NewAction("checkUpdatesAction", "Controlla aggiornamenti", none);
    // Not in a menu: the window's Escape key and the button beside the progress bar.
    StopAction = NewAction("stopAction", "Interrompi", QKeySequence(Qt::Key_Escape));
    StopAction->setShortcutContext(Qt::WindowShortcut);
    addAction(StopAction);
    connect(StopAction, &QAction::triggered, this, [this] { Archive->RequestStop(); });
    // The tree's context menu.
    InsertFileAction =
        NewAction("insertFileAction", "Inserici file nella cartella selezionata", // sic
                  QKeySequence(Qt::Key_Insert));
    NewFolderAction = NewAction("newFolderAction", "Nuova cartella", QKeySequence(Qt::Key_F5));
    RenameFolderAction =
        NewAction("renameFolderAction", "Rinomina cartella", QKeySequence(Qt::Key_F2));
    DeleteFolderAction =
        NewAction("deleteFolderAction", "Elimina cartella", QKeySequence(Qt::Key_F4));
    // The list's context menu.
    ListOpenAction = NewAction("listOpenAction", "&Apri", none);
    ListTextEditorAction = NewAction("listTextEditorAction", "Visualizza con Notepad", none);
    ListSelectAllAction =
        NewAction("listSelectAllAction", "&Seleziona tutto", QKeySequence("Ctrl+A"));
    ListDeselectAllAction =
        NewAction("listDeselectAllAction", "&Deseleziona tutto", QKeySequence("Ctrl+D"));
    ListInvertSelectionAction =
        NewAction("listInvertSelectionAction", "&Inverti selezione", QKeySequence("Ctrl+I"));
    ListNewFolderAction =
        NewAction("listNewFolderAction", "&Nuova cartella", QKeySequence(Qt::Key_F5));
    ListRenameAction = NewAction("listRenameAction", "Ri&nomina", QKeySequence(Qt::Key_F2));
    ListAddFilesAction = NewAction("listAddFilesAction", "&Aggiungi files", QKeySequence("Ctrl+F"));
    ListAddFilesAndFoldersAction = NewAction("listAddFilesAndFoldersAction",
                                             "Aggiungi files e cartelle", QKeySequence("Ctrl+G"));
    ListSaveSelectedAsAction = NewAction(
        "listSaveSelectedAsAction", "&Salva file selezionato come...", QKeySequence("Ctrl+Alt+S"));
    ListExtractSelectedAction = NewAction("listExtractSelectedAction", "&Estrati files selezionati",
                                          QKeySequence("Ctrl+E")); // sic
    ListExtractAllAction =
        NewAction("listExtractAllAction", "E&strai tutto", QKeySequence("Ctrl+Alt+A"));
    ListDeleteSelectedAction = NewAction("listDeleteSelectedAction", "Elimina files selezionati",
                                         QKeySequence(Qt::Key_Delete));
    LargeIconsAction = NewAction("largeIconsAction", "Icone &grandi", none);
    SmallIconsAction = NewAction("smallIconsAction", "Icone &piccole", none);
    ListStyleAction = NewAction("listStyleAction", "&Elenco", none);
    DetailsStyleAction = NewAction("detailsStyleAction", "&Dettagli", none);
    // The tool bar's buttons.
    NewArchiveButton = NewAction("newArchiveButton", "   &Nuovo   ", none);
    OpenArchiveButton = NewAction("openArchiveButton", "&Apri", none);
    SaveAsButton = NewAction("saveAsButton", "   &Salva   ", none);
    AddButton = NewAction("addButton", "&Aggiungi", none);
    ExtractButton = NewAction("extractButton", "&Estrai", none);
    ViewButton = NewAction("viewButton", "&Visualizza", none);
    TextEditorButton = NewAction("textEditorButton", "Note&pad", none);
    TestArchiveButton = NewAction("testArchiveButton", "&Test Zip", none);
    DeleteButton = NewAction("deleteButton", "&Cancella", none);
    RepairArchiveButton = NewAction("repairArchiveButton", "&Ripara Zip", none);

    Bind(NewArchiveAction, &TMainWindow::NewArchiveClicked);
    Bind(OpenArchiveAction, &TMainWindow::OpenArchiveClicked);
    Bind(SaveAsAction, &TMainWindow::SaveAsClicked);
    Bind(TestArchiveAction, &TMainWindow::TestArchiveClicked);
    Bind(CloseArchiveAction, &TMainWindow::CloseArchiveClicked);
    // Exit only asks the window to close, which waits for a running engine operation itself.
    Bind(ExitAction, &TMainWindow::ExitClicked, false);
    Bind(RepairArchiveAction, &TMainWindow::RepairArchiveClicked);
    Bind(NameEncodingAction, &TMainWindow::NameEncodingClicked);
    Bind(AboutAction, &TMainWindow::AboutClicked);
    Bind(NewArchiveButton, &TMainWindow::NewArchiveClicked);
    Bind(OpenArchiveButton, &TMainWindow::OpenArchiveClicked);
    Bind(SaveAsButton, &TMainWindow::SaveAsClicked);
    Bind(TestArchiveButton, &TMainWindow::TestArchiveClicked);
    Bind(RepairArchiveButton, &TMainWindow::RepairArchiveClicked);
}

void TMainWindow::CreateMenus()
{
    auto separator = [](QMenu *Menu, const char *Name) {
        Menu->addSeparator()->setObjectName(QString::fromLatin1(Name));
    };
    QMenuBar *bar = menuBar();
    bar->setObjectName("mainMenu");
    FileMenu = bar->addMenu("&File");
    FileMenu->setObjectName("fileMenu");
    FileMenu->addActions({NewArchiveAction, OpenArchiveAction, SaveAsAction});
    separator(FileMenu, "testSeparator");
    FileMenu->addAction(TestArchiveAction);
    separator(FileMenu, "closeSeparator");
    FileMenu->addActions({CloseArchiveAction, ExitAction});

    ActionsMenu = bar->addMenu("A&zioni");
    ActionsMenu->setObjectName("actionsMenu");
    ActionsMenu->addActions({SelectAllAction, DeselectAllAction, InvertSelectionAction});
    separator(ActionsMenu, "addFilesSeparator");
    ActionsMenu->addActions({AddFilesAction, AddFilesAndFoldersAction});
    separator(ActionsMenu, "saveSelectedSeparator");
    ActionsMenu->addAction(SaveSelectedAsAction);
    separator(ActionsMenu, "extractSeparator");
    ActionsMenu->addActions({ExtractSelectedAction, ExtractAllAction});
    separator(ActionsMenu, "deleteSeparator");
    ActionsMenu->addAction(DeleteSelectedAction);
    separator(ActionsMenu, "passwordSeparator");
    ActionsMenu->addAction(SetPasswordAction);

    ToolsMenu = bar->addMenu("Too&ls");
    ToolsMenu->setObjectName("toolsMenu");
    ToolsMenu->addAction(FindFileAction);
    separator(ToolsMenu, "repairSeparator");
    ToolsMenu->addActions({RepairArchiveAction, NameEncodingAction});

    HelpMenu = bar->addMenu("?");
    HelpMenu->setObjectName("helpMenu");
    HelpMenu->addActions({AboutAction, CheckUpdatesAction});

    TreeMenu = new QMenu(this);
    TreeMenu->setObjectName("treeMenu");
    TreeMenu->addAction(InsertFileAction);
    separator(TreeMenu, "treeFolderSeparator");
    TreeMenu->addActions({NewFolderAction, RenameFolderAction, DeleteFolderAction});

    ListMenu = new QMenu(this);
    ListMenu->setObjectName("listMenu");
    ListMenu->addActions({ListOpenAction, ListTextEditorAction});
    separator(ListMenu, "listSelectSeparator");
    ListMenu->addActions({ListSelectAllAction, ListDeselectAllAction, ListInvertSelectionAction});
    separator(ListMenu, "listFolderSeparator");
    ListMenu->addActions({ListNewFolderAction, ListRenameAction});
    separator(ListMenu, "listAddSeparator");
    ListMenu->addActions({ListAddFilesAction, ListAddFilesAndFoldersAction});
    separator(ListMenu, "listSaveSeparator");
    ListMenu->addAction(ListSaveSelectedAsAction);
    separator(ListMenu, "listExtractSeparator");
    ListMenu->addActions({ListExtractSelectedAction, ListExtractAllAction});
    separator(ListMenu, "listDeleteSeparator");
    ListMenu->addAction(ListDeleteSelectedAction);
    separator(ListMenu, "listViewSeparator");
    ViewStyleMenu = ListMenu->addMenu("Visualizza");
    ViewStyleMenu->setObjectName("viewStyleMenu");
    ViewStyleMenu->addActions(
        {LargeIconsAction, SmallIconsAction, ListStyleAction, DetailsStyleAction});

    // The main menu's keys act wherever the focus is in the window.
    for (QMenu *menu : {FileMenu, ActionsMenu, ToolsMenu, HelpMenu})
        for (QAction *action : menu->actions())
            action->setShortcutContext(Qt::WindowShortcut);
    addActions(FileMenu->actions() + ActionsMenu->actions() + ToolsMenu->actions()
               + HelpMenu->actions());
}

void TMainWindow::CreateToolBar()
{
    auto *panel = new QFrame(centralWidget());
    panel->setObjectName("toolBarPanel");
    panel->setFixedHeight(57);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(panel);
    ToolBar->setObjectName("toolBar");
    ToolBar->setIconSize(QSize(32, 32));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    row->addWidget(ToolBar);

    const struct
    {
        QAction *Button;
        int Image;
    } buttons[] = {{NewArchiveButton, 0}, {OpenArchiveButton, 1}, {SaveAsButton, 13},
                   {nullptr, 0},          {AddButton, 12},        {ExtractButton, 7},
                   {ViewButton, 9},       {TextEditorButton, 18}, {TestArchiveButton, 11},
                   {DeleteButton, 8},     {nullptr, 1},           {RepairArchiveButton, 3}};
    for (const auto &b : buttons) {
        if (!b.Button) {
            ToolBar->addSeparator()->setObjectName(b.Image == 0 ? "archiveButtonsSeparator"
                                                                : "repairButtonSeparator");
            continue;
        }
        b.Button->setIcon(ToolImage(style(), b.Image));
        ToolBar->addAction(b.Button);
        if (QWidget *button = ToolBar->widgetForAction(b.Button)) {
            button->setObjectName(b.Button->objectName());
            button->setMinimumSize(63, 52);
        }
    }
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(panel);

    auto *strip = new QFrame(centralWidget());
    strip->setObjectName("logoStrip");
    strip->setFixedHeight(24);
    strip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(2, 1, 2, 1);
    stripRow->addStretch();
    auto *logo = new QLabel(strip);
    logo->setObjectName("logoImage");
    logo->setFixedSize(103, 20);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(":/images/logo.jpg"));
    stripRow->addWidget(logo);
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(strip);
}

void TMainWindow::CreateWorkArea()
{
    ViewSplitter = new QSplitter(Qt::Horizontal, centralWidget());
    ViewSplitter->setObjectName("viewSplitter");
    ViewSplitter->setChildrenCollapsible(false);
    FolderTree = new TZipTreeView(ViewSplitter);
    FolderTree->setObjectName("folderTree");
    EntryList = new TZipListView(ViewSplitter);
    EntryList->setObjectName("entryList");
    ViewSplitter->addWidget(FolderTree);
    ViewSplitter->addWidget(EntryList);
    ViewSplitter->setStretchFactor(0, 0);
    ViewSplitter->setStretchFactor(1, 1);
    ViewSplitter->setSizes({242, 736 - 242});
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(ViewSplitter, 1);

    // A context menu's keys act while its view has the focus. Where the main menu carries the
    // same key, its item serves the key everywhere (same handler), so the context menu's item
    // only names the key; two live shortcuts for one key would cancel each other out.
    auto attach = [this](QWidget *View, QMenu *Menu) {
        View->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(View, &QWidget::customContextMenuRequested, this,
                [View, Menu](const QPoint &Pos) { Menu->popup(View->mapToGlobal(Pos)); });
        const QList<QAction *> windowActions = actions();
        for (QAction *action : Menu->actions()) {
            if (action->shortcut().isEmpty())
                continue;
            bool shared = false;
            for (QAction *main : windowActions)
                shared = shared || main->shortcut() == action->shortcut();
            if (shared) {
                action->setShortcutContext(Qt::WidgetShortcut);
            } else {
                action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
                View->addAction(action);
            }
        }
    };
    attach(FolderTree, TreeMenu);
    attach(EntryList, ListMenu);
}

void TMainWindow::CreateSearchBar()
{
    auto *panel = new QFrame(centralWidget());
    panel->setObjectName("searchBar");
    panel->setFixedHeight(32);
    panel->setAutoFillBackground(true);
    QPalette workspace = panel->palette();
    workspace.setColor(QPalette::Window, QColor(0xab, 0xab, 0xab)); // the application workspace
    workspace.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(workspace);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);

    auto *findLabel = new QLabel("Trova Fil&e:", panel);
    findLabel->setObjectName("findLabel");
    FindEdit = new QLineEdit(panel);
    FindEdit->setObjectName("findEdit");
    FindEdit->setPalette(QPalette());
    FindEdit->setFixedWidth(121);
    findLabel->setBuddy(FindEdit);
    FindButton = new QPushButton("&Trova", panel);
    FindButton->setObjectName("findButton");
    row->addWidget(findLabel);
    row->addWidget(FindEdit);
    row->addWidget(FindButton);
    row->addStretch();

    auto *filterLabel = new QLabel("Filtra files:", panel);
    filterLabel->setObjectName("filterLabel");
    FilterEdit = new QLineEdit("*.*", panel);
    FilterEdit->setObjectName("filterEdit");
    FilterEdit->setPalette(QPalette());
    FilterEdit->setFixedWidth(81);
    filterLabel->setBuddy(FilterEdit);
    ApplyFilterButton = new QPushButton("Applica", panel);
    ApplyFilterButton->setObjectName("applyFilterButton");
    SelectByMaskButton = new QPushButton("Seleziona", panel);
    SelectByMaskButton->setObjectName("selectByMaskButton");
    DeselectByMaskButton = new QPushButton("Deseleziona", panel);
    DeselectByMaskButton->setObjectName("deselectByMaskButton");
    for (QWidget *w :
         {static_cast<QWidget *>(filterLabel), static_cast<QWidget *>(FilterEdit),
          static_cast<QWidget *>(ApplyFilterButton), static_cast<QWidget *>(SelectByMaskButton),
          static_cast<QWidget *>(DeselectByMaskButton)})
        row->addWidget(w);
    for (QPushButton *button :
         {ApplyFilterButton, SelectByMaskButton, DeselectByMaskButton, FindButton}) {
        button->setAutoDefault(false);
        button->setPalette(QPalette());
        // Finding, filtering and selecting by mask come with their own commands.
        button->setEnabled(false);
    }
    // Enter in a box presses its button.
    connect(FilterEdit, &QLineEdit::returnPressed, ApplyFilterButton, &QPushButton::click);
    connect(FindEdit, &QLineEdit::returnPressed, FindButton, &QPushButton::click);
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(panel);
}

void TMainWindow::CreateStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("statusBar");
    StatusBar->setSizeGripEnabled(true);
    StatusBar->setFixedHeight(qMax(19, fontMetrics().height() + 6));
    for (int i = 0; i < 2; ++i) {
        FStatusPanels[i] = new QLabel(StatusBar);
        FStatusPanels[i]->setObjectName(i == 0 ? "progressPanel" : "messagePanel");
        if (i == 0) {
            FStatusPanels[i]->setFixedWidth(404);
        } else {
            // The message panel takes what the window leaves it, up to its own width.
            FStatusPanels[i]->setMaximumWidth(400);
            FStatusPanels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        StatusBar->addWidget(FStatusPanels[i], i);
        if (i == 0) {
            StopButton = new QPushButton(QStringLiteral("Interrompi"), StatusBar);
            StopButton->setObjectName("stopButton");
            StopButton->setFocusPolicy(Qt::NoFocus);
            StopButton->setToolTip(QStringLiteral("Interrompi l'operazione in corso (Esc)"));
            StopButton->hide();
            connect(StopButton, &QPushButton::clicked, StopAction, &QAction::trigger);
            StatusBar->addWidget(StopButton);
        }
    }
    OpenFolderButton = new QPushButton(QStringLiteral("Apri cartella"), StatusBar);
    OpenFolderButton->setObjectName("openFolderButton");
    OpenFolderButton->setFlat(true);
    OpenFolderButton->setFocusPolicy(Qt::NoFocus);
    OpenFolderButton->hide();
    connect(OpenFolderButton, &QPushButton::clicked, this,
            [this] { RunHandler([this] { FPrompts->OpenDocument(this, FExtractedFolder); }); });
    StatusBar->addWidget(OpenFolderButton);
    PasswordMark = new QLabel(StatusBar);
    PasswordMark->setObjectName("passwordMark");
    PasswordMark->hide();
    StatusBar->addPermanentWidget(PasswordMark);
    FStatusPanels[2] = new QLabel(StatusBar);
    FStatusPanels[2]->setObjectName("summaryPanel");
    StatusBar->addPermanentWidget(FStatusPanels[2]);
    setStatusBar(StatusBar);
}

void TMainWindow::SetUpComponents()
{
    TZipArchive &zip = *Archive;
    zip.SetSaveMethod(FastSave);
    zip.SetStoreRelativePath(true);
    zip.SetStoreFolders(true);
    zip.SetCompressionType(ctMaximum);
    zip.SetUseTempFiles(false);
    zip.SetOverwriteAction(oaSkip);
    zip.SetApplyAtributes(true);
    zip.SetActive(false);
    zip.OnDecompressFile = [this](TZipArchive *Sender, std::int64_t Current, std::int64_t Total) {
        ArchiveDecompressing(Sender, Current, Total);
    };
    zip.OnCompressFile = [this](TZipArchive *Sender, std::int64_t Current, std::int64_t Total) {
        ArchiveCompressing(Sender, Current, Total);
    };
    zip.OnZipOpen = [this](TZipArchive *Sender, int Current, int Total) {
        ArchiveOpening(Sender, Current, Total);
    };
    zip.OnRebuildZip = [this](TZipArchive *Sender, int Current, int Total) {
        ArchiveRebuilding(Sender, Current, Total);
    };
    zip.OnRemoveItems = [this](TZipArchive *Sender, int Current, int Total) {
        ArchiveRemovingItems(Sender, Current, Total);
    };
    zip.OnAddItem = [this](TZipArchive *Sender, const std::string &ItemName) {
        ArchiveItemAdding(Sender, ItemName);
    };
    zip.OnZipChange = [this](TZipArchive *Sender, int ChangeType) {
        ArchiveChanged(Sender, ChangeType);
    };
    // A change waiting for another program to let go of the archive says so, and the window
    // stays live meanwhile ("Interrompi" ends the wait).
    zip.OnArchiveBusy = [this](TZipArchive *, int) {
        SetStatusText(1, ArchiveBusyMessage());
        QApplication::processEvents();
    };
    // The listings need nothing from the local headers: the other core reads them while the
    // open walks the headers.
    zip.OnDirectoryRead = [this](const TZipArchive &Sender) -> std::function<void()> {
        auto promise = std::make_shared<std::promise<std::shared_ptr<const TListingsAhead>>>();
        FListingsAhead = promise->get_future();
        return [Sender = &Sender, promise, showFiles = FolderTree->ShowFiles()] {
            try {
                promise->set_value(ReadListingsAhead(*Sender, showFiles));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        };
    };

    FolderTree->SetShowFiles(false);
    FolderTree->setIndentation(19);
    FillTreeImages(TreeImages);
    FolderTree->SetImages(&TreeImages);
    FolderTree->OnChange = [this](TZipTreeView *, QTreeWidgetItem *Node) {
        // Nothing may leave through the tree's signal: a failure is reported here.
        RunHandler([&] { FolderTreeChanged(Node); });
    };
    FolderTree->OnGetImageIndex = [](TZipTreeView *, QTreeWidgetItem *Node, int &ImageIndex) {
        ImageIndex = TZipTreeView::StandardImageIndex(Node, false);
    };
    FolderTree->OnGetSelectedIndex = [](TZipTreeView *, QTreeWidgetItem *Node, int &ImageIndex) {
        ImageIndex = TZipTreeView::StandardImageIndex(Node, true);
    };

    TZipListView &list = *EntryList;
    AddMainWindowColumns(list);
    list.SetShowColumns(TShowColumns::All());
    list.SetLargeImages(&ListImages);
    list.SetSmallImages(&ListImages);
    list.SetViewStyle(vsReport);
    list.SetMultiSelect(true);
    list.SetAutoSizeColumns(false);
    list.SetShowSortGlyph(true);
    list.SetShowIcons(true);
    list.SetShowFolders(true);
    list.SetFiltered(true);
    list.OnChange = [this](TZipListView *Sender, int Row, bool Selected) {
        EntryListChanged(Sender, Row, Selected);
    };
    list.Loaded();
    list.SetEmptyHint(NoArchiveHint());
    // The views show no message box: a failure in one of their handlers reaches the user here,
    // the way a command's does.
    const auto viewFailed = [this](std::exception_ptr Error) {
        RunHandler([&] { std::rethrow_exception(Error); });
    };
    FolderTree->OnError = viewFailed;
    list.OnError = viewFailed;

    OpenArchiveDialog = {"openArchiveDialog", "zip", kZipFilters, {}, true, false, false};
    SaveArchiveDialog = {"saveArchiveDialog", "zip", kZipFilters, {}, false, false, true};
    OpenFilesDialog = {"openFilesDialog", {}, kAllFilters, {}, true, true, false};
    SaveFileDialog = {"saveFileDialog", {}, kAllFilters, {}, false, false, true};

    BindExtractCommands();
    BindFindCommands();
    BindEditCommands();
    BindPasswordCommands();
    BindUndoCommands();
}

void TMainWindow::FormCreate()
{
    TempFiles.clear();
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName("progressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setGeometry(2, 4, 400, StatusBar->contentsRect().height() - 6);
    ProgressBar->raise();
    // The add dialog starts in the user's home folder, the nearest thing to a drive's root.
    AddFilesFolder = QDir::homePath();
    ExtractingSelected = false;
    PendingRename = -1;
}

void TMainWindow::FormDestroy()
{
    // A copy that cannot be deleted stays on disk; nothing is reported at exit.
    for (const QString &name : TempFiles)
        QFile::remove(name);
    TempFiles.clear();
    LastBrowseFolder.clear();
}

void TMainWindow::SetUpdateCheck(std::function<bool()> Check)
{
    FUpdateCheck = std::move(Check);
    if (FUpdateCheck && !CheckUpdatesAction->property("bound").toBool())
        Bind(CheckUpdatesAction, &TMainWindow::CheckUpdatesClicked);
}

// ---------------------------------------------------------------------------------------------
// Running commands

bool TMainWindow::RunCommand(const std::function<void()> &Body)
{
    if (FBusy) {
        QApplication::beep();
        return false;
    }
    FBusy = true;
    // A stop asked for before the command started belongs to no command, nor do the answers to
    // an earlier command's password questions.
    Archive->ClearStop();
    FSinceEvents.invalidate(); // the command's first step shows at once
    FPasswordAsked.clear();
    FSkipPasswords = false;
    SetStopOffered(true);
    TScopeExit idle([this] {
        FBusy = false;
        SetStopOffered(false);
    });
    return RunHandler(Body);
}

void TMainWindow::SetStopOffered(bool Offered)
{
    StopAction->setEnabled(Offered);
    StopButton->setVisible(Offered);
}

bool TMainWindow::RunHandler(const std::function<void()> &Body)
{
    try {
        Body();
        return true;
    } catch (const EOperationStopped &stopped) {
        // The user asked for it: no error box, only what happened.
        ResetProgress();
        SetStatusText(1, ItalianMessage(stopped));
    } catch (const EPasswordSkipped &skipped) {
        FPrompts->Message(this, QMessageBox::Warning, kApplicationTitle, SkippedText(skipped),
                          QMessageBox::Ok);
    } catch (const std::exception &error) {
        FPrompts->Message(this, QMessageBox::Critical, kApplicationTitle, ItalianMessage(error),
                          QMessageBox::Ok);
    } catch (...) {
        FPrompts->Message(this, QMessageBox::Critical, kApplicationTitle,
                          QStringLiteral("Errore sconosciuto"), QMessageBox::Ok);
    }
    return false;
}

void TMainWindow::closeEvent(QCloseEvent *event)
{
    // The engine is working and lets the window process events: it ends first.
    if (FBusy) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

QList<QAction *> TMainWindow::EditingCommands() const
{
    return {AddFilesAction,
            AddFilesAndFoldersAction,
            DeleteSelectedAction,
            InsertFileAction,
            ListAddFilesAction,
            ListDeleteSelectedAction,
            ListAddFilesAndFoldersAction,
            ListNewFolderAction,
            NewFolderAction,
            RenameFolderAction,
            DeleteFolderAction,
            ListRenameAction,
            AddButton,
            DeleteButton};
}

void TMainWindow::SetEditingCommandsEnabled(bool Enabled)
{
    FEditingEnabled = Enabled;
    for (QAction *action : EditingCommands())
        action->setEnabled(Enabled && action->property("bound").toBool());
    UpdateUndoActions();
}

// ---------------------------------------------------------------------------------------------
// Status bar and progress

QString TMainWindow::StatusText(int Panel) const
{
    return FStatusPanels[Panel]->text();
}

void TMainWindow::SetStatusText(int Panel, const QString &Text)
{
    FStatusPanels[Panel]->setText(Text);
    if (Panel == 1 && OpenFolderButton)
        OpenFolderButton->hide();
}

void TMainWindow::ResetProgress()
{
    ProgressBar->setValue(0);
    FSinceEvents.invalidate(); // the next command's first step shows at once
}

void TMainWindow::ProgressStep(std::int64_t Current, std::int64_t Total)
{
    if (Total != FProgressMax) {
        ProgressBar->setValue(0);
        FProgressMax = Total;
        // The bar counts in int: large byte counts are scaled down to fit.
        FProgressShift = 0;
        while ((Total >> FProgressShift) > INT_MAX)
            ++FProgressShift;
        ProgressBar->setMaximum(static_cast<int>(qMax<std::int64_t>(Total >> FProgressShift, 1)));
        ProgressBar->setMinimum(0);
    }
    // The messages are processed at most once a frame: opening or testing raises an event for
    // every entry, and processing them each time cost many times the work itself. The clock is
    // read every eighth event only, since reading it cost more than the rest of the step.
    const bool frameCheck = !FSinceEvents.isValid() || (++FProgressEvents & 7) == 0;
    // A bar of up to 400 steps moves at each of them. A longer one moves where the bar (400
    // pixels wide) would change by a pixel, and then only once a frame and at its last step:
    // the bar repaints at once on every move it shows, and an open of many entries, with two
    // events per entry, spent a good part of its time repainting it. Between two looks at the
    // clock such a bar has nothing to do but at its last step.
    const int maximum = ProgressBar->maximum();
    if (!frameCheck && maximum > 400 && (Current >> FProgressShift) < maximum)
        return;
    const bool frameDue = frameCheck && (!FSinceEvents.isValid() || FSinceEvents.elapsed() >= 16);
    const int value =
        static_cast<int>(std::clamp<std::int64_t>(Current >> FProgressShift, 0, maximum));
    const bool moved = std::abs(value - ProgressBar->value()) > maximum / 400;
    if (value == maximum || (moved && (maximum <= 400 || frameDue)))
        ProgressBar->setValue(value);
    if (frameDue) {
        QApplication::processEvents();
        FSinceEvents.start();
    }
}

void TMainWindow::LoopStep(std::int64_t Done, std::int64_t Total)
{
    ProgressStep(Done, Total);
    if (Archive->StopRequested()) {
        Archive->ClearStop();
        throw EOperationStopped();
    }
}

void TMainWindow::ArchiveDecompressing(TZipArchive *, std::int64_t Current, std::int64_t Total)
{
    ProgressStep(Current, Total);
}

void TMainWindow::ArchiveCompressing(TZipArchive *, std::int64_t Current, std::int64_t Total)
{
    // A command whose bar counts its items keeps it on them: the bytes of each small file
    // would send the bar to its end and back, repainting it at every file. The messages are
    // still processed once a frame, also inside one long file.
    if (FCountingItems) {
        if ((++FProgressEvents & 7) == 0 && FSinceEvents.isValid()
            && FSinceEvents.elapsed() >= 16) {
            QApplication::processEvents();
            FSinceEvents.start();
        }
        return;
    }
    ProgressStep(Current, Total);
}

void TMainWindow::ArchiveOpening(TZipArchive *, int Current, int Total)
{
    // An open raises two events per entry while it streams the whole directory through the
    // caches, and each step of the bar then waited for the window's memory: past a few
    // thousand entries every 64th event (and the last ones) steps it, which still moves the
    // bar by each pixel and looks at the clock often enough to handle messages once a frame.
    if (Total > 4096 && (Current & 63) != 0 && Current < Total - 1)
        return;
    ProgressStep(Current, Total);
}

void TMainWindow::ArchiveRebuilding(TZipArchive *, int Current, int Total)
{
    ProgressStep(Current, Total);
}

void TMainWindow::ArchiveRemovingItems(TZipArchive *, int Current, int Total)
{
    ProgressStep(Current, Total);
}

void TMainWindow::ArchiveItemAdding(TZipArchive *, const std::string &ItemName)
{
    // The item shows, and the messages are processed, at most once a frame, on the progress
    // step's clock: an add of many small files raises this for each of them, and repainting the
    // status bar for every one cost ten times the adding itself.
    if (FSinceEvents.isValid() && FSinceEvents.elapsed() < 16)
        return;
    SetStatusText(1, " Adding ... " + QString::fromStdString(ItemName));
    FStatusPanels[1]->repaint(); // the text alone: the bar beside it shows its own moves
    QApplication::processEvents();
    FSinceEvents.start();
}

// ---------------------------------------------------------------------------------------------
// Views

void TMainWindow::ArchiveChanged(TZipArchive *Sender, int ChangeType)
{
    if (ChangeType == zcUndone || ChangeType == zcRedone)
        FHistoryStepped = true;
    // Listings read ahead serve the change of the open that read them, and no later one.
    std::shared_ptr<const TListingsAhead> ahead;
    if (FListingsAhead.valid()) {
        auto pending = std::move(FListingsAhead);
        if (ChangeType == zcOpened
            && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            try {
                ahead = pending.get();
            } catch (...) {
                // Not read (no memory, no thread): the listings are built here instead.
            }
        }
    }
    TArchiveTotals totals;
    RebuildArchiveViews(*Sender, FolderTree, EntryList, &totals, ahead);
    // With no archive open the empty list says how to get one.
    EntryList->SetEmptyHint(Sender->IsZipFile() ? QString() : NoArchiveHint());
    // The tree comes back collapsed with no folder selected while the list keeps its folder:
    // the tree selects that folder again, and where it is gone both show the top level.
    if (Sender->IsZipFile()) {
        const QString folder = EntryList->FilterFolder();
        FolderTree->SelectFolder(folder);
        const QString shown = FolderTree->SelectedFolder();
        if (shown != folder)
            EntryList->SetFilterFolder(shown);
    }
    UpdatePasswordMark();
    UpdateUndoActions();
    // Name, date and sizes show whole at the desktop's font, whatever it is.
    EntryList->FitLeadingColumns(4, 320);
    ShowArchiveSummary(&totals);
}

void TMainWindow::ShowArchiveSummaryLater()
{
    if (FSummaryPending)
        return;
    FSummaryPending = true;
    QTimer::singleShot(0, this, [this] { ShowArchiveSummary(); });
}

void TMainWindow::ShowArchiveSummary(const TArchiveTotals *Known)
{
    FSummaryPending = false;
    if (!Archive->IsZipFile()) {
        SetStatusText(2, QString());
        return;
    }
    const QLocale italian(QLocale::Italian);
    // Sizes as the desktop's file managers give them: bytes, then KB, MB, ... of 1024.
    auto size = [&](std::uint64_t Bytes) {
        if (Bytes < 1024)
            return QStringLiteral("%1 byte").arg(Bytes);
        double value = static_cast<double>(Bytes) / 1024;
        int unit = 0;
        while (value >= 1024 && unit < 4) {
            value /= 1024;
            ++unit;
        }
        static const char *const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
        return italian.toString(value, 'f', 1) + QChar(' ') + QLatin1String(kUnits[unit]);
    };
    // Folder rows take what the listing counted under each folder; only file rows read their
    // entries, so the sum costs the selected rows and not the entries under them.
    const TZipListView &list = *EntryList;
    static const TFolderTotals kNoTotals;
    const TFolderTotals &folders =
        list.KeptListing().Totals ? *list.KeptListing().Totals : kNoTotals;
    const TArchiveTotals totals = Known ? *Known : folders.Under(QString());
    QString text = QStringLiteral("%1 file, %2").arg(totals.Files).arg(size(totals.Bytes));
    const TZipEntries &entries = Archive->Entries();
    const QList<int> selected = list.SelectedRows();
    TArchiveTotals chosen;
    FSummaryEntriesRead = 0;
    for (int row : selected) {
        if (list.IsFolderRow(row)) {
            const QString caption = list.ItemCaption(row);
            if (caption == QStringLiteral(".."))
                continue;
            const TArchiveTotals under =
                folders.Under(list.FilterFolder() + caption + QChar(kPathDelim));
            chosen.Files += under.Files;
            chosen.Bytes += under.Bytes;
            continue;
        }
        // Rows and folders never overlap: the folder rows are the folders below the one whose
        // files the list shows.
        const int index = list.ItemData(row);
        if (index < 0 || index >= entries.Count())
            continue;
        ++FSummaryEntriesRead;
        if (entries[index]->FolderEntry())
            continue;
        ++chosen.Files;
        chosen.Bytes += entries[index]->UncompressedSize();
    }
    if (!selected.isEmpty())
        text =
            QStringLiteral("Selezionati %1 file, %2 - ").arg(chosen.Files).arg(size(chosen.Bytes))
            + text;
    SetStatusText(2, QStringLiteral(" %1 ").arg(text));
}

void TMainWindow::FolderTreeChanged(QTreeWidgetItem *Node)
{
    // The list already shows the folder when it led the way there or was just loaded with it:
    // loading it again would only cost a large folder's rows once more.
    const QString folder = Node ? TZipTreeView::NodePath(Node) : QString();
    if (EntryList->Filtered() && folder == EntryList->FilterFolder())
        return;
    EntryList->SetFilterFolder(folder);
}

void TMainWindow::EntryListChanged(TZipListView *Sender, int Row, bool Selected)
{
    ShowArchiveSummaryLater();
    if (Row < 0 || !Selected)
        return;
    if (Sender->IsFolderRow(Row)) {
        SetStatusText(1, " " + Sender->ItemCaption(Row));
        return;
    }
    const int index = Sender->ItemData(Row);
    if (index >= 0 && index < Archive->Entries().Count()) {
        const TZipEntry &entry = *Archive->Entries()[index];
        SetStatusText(1, " " + QString::fromStdString(entry.Name()));
    }
}

// ---------------------------------------------------------------------------------------------
// Program, about box, update check

void TMainWindow::ExitClicked()
{
    close();
}

void TMainWindow::AboutClicked()
{
    TAboutDialog AboutDlg(this);
    AboutDlg.Execute();
}

void TMainWindow::CheckUpdatesClicked()
{
    if (FUpdateCheck && !FUpdateCheck())
        SetStatusText(1, UpdatePageUnreachableMessage());
}
