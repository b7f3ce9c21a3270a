#include "ui/Unit1.h"

#include "engine/ZipArchive.h"
#include "ui/About.h"
#include "views/DUZevListView.h"
#include "views/DUZevTreeView.h"
#include "views/Listing.h"
#include "views/Messages.h"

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

TForm1::TForm1(TPrompts *Prompts, QWidget *parent)
    : QMainWindow(parent)
    , DUZev1(std::make_unique<TZipArchive>())
    , FPrompts(Prompts)
{
    Q_INIT_RESOURCE(resources);
    if (!FPrompts) {
        FOwnPrompts = std::make_unique<TDialogPrompts>();
        FPrompts = FOwnPrompts.get();
    }
    setObjectName("Form1");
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
}

TForm1::~TForm1()
{
    FormDestroy();
    // The archive goes before the views (the base class frees those): it must not report its
    // closing to them.
    DUZev1->OnZipChange = nullptr;
    // The image lists go with the members, before the base class frees the views: a window
    // still shown would lay its views out once more while it closes, with their images gone.
    hide();
}

// ---------------------------------------------------------------------------------------------
// Building the window

QAction *TForm1::NewAction(const char *Name, const QString &Caption, const QKeySequence &Shortcut)
{
    auto *action = new QAction(Caption, this);
    action->setObjectName(QString::fromLatin1(Name));
    action->setShortcut(Shortcut);
    // Until a handler is bound, a command is shown but cannot be chosen.
    action->setEnabled(false);
    return action;
}

void TForm1::Bind(QAction *Action, void (TForm1::*Handler)(), bool UsesEngine)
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

void TForm1::CreateActions()
{
    const QKeySequence none;
    // "&File"
    NewZipArchive1 = NewAction("NewZipArchive1", "&Nuovo", QKeySequence("Ctrl+N"));
    OpenZipArchive1 = NewAction("OpenZipArchive1", "&Apri", QKeySequence("Ctrl+O"));
    Saveas1 = NewAction("Saveas1", "&Salva come", QKeySequence("Ctrl+S"));
    TestZipIntegrity1 =
        NewAction("TestZipIntegrity1", "&Test integrità file zip", QKeySequence("Ctrl+T"));
    CloseZipArchive1 = NewAction("CloseZipArchive1", "&Chiudi file zip", QKeySequence("Ctrl+W"));
    N13 = NewAction("N13", "Chiudi &Velarc Zip", none);
    // "A&zioni"
    SelectAll1 = NewAction("SelectAll1", "&Seleziona tutti", QKeySequence("Ctrl+A"));
    DelesectAll1 = NewAction("DelesectAll1", "&Deseleziona tutti", QKeySequence("Ctrl+D")); // sic
    InvertSelection1 = NewAction("InvertSelection1", "&Inverti selezione", QKeySequence("Ctrl+I"));
    AddFiletoZip1 = NewAction("AddFiletoZip1", "&Aggiungi files", QKeySequence("Ctrl+F"));
    AddFilesandFolderstoZip1 =
        NewAction("AddFilesandFolderstoZip1", "Aggiungi files e cartelle", QKeySequence("Ctrl+G"));
    SaveSelectedFileas1 =
        NewAction("SaveSelectedFileas1", "&Salva file selezionarto come ...", // sic
                  QKeySequence("Ctrl+Alt+S"));
    ExtractSelectedFiles1 =
        NewAction("ExtractSelectedFiles1", "&Estrai files selezionati", QKeySequence("Ctrl+E"));
    ExtractAllFiles1 = NewAction("ExtractAllFiles1", "E&strai tutto", QKeySequence("Ctrl+Alt+A"));
    DeleteSelectedFilesfrpmZip1 =
        NewAction("DeleteSelectedFilesfrpmZip1", // sic
                  "Cancella files selezionati", QKeySequence(Qt::Key_Delete));
    // "Too&ls"
    Find1 = NewAction("Find1", "Cerca &File", QKeySequence(Qt::Key_F3));
    FixZip1 = NewAction("FixZip1", "Ripara &Zip", QKeySequence(Qt::Key_F10));
    Codificadeinomi1 = NewAction("Codificadeinomi1", "Codifica dei nomi...", none);
    SetPassword1 = NewAction("SetPassword1", "Imposta password...", none);
    // "?"
    About1 = NewAction("About1", "&Informazioni", none);
    Controllaaggiornamenti1 = NewAction("Controllaaggiornamenti1", "Controlla aggiornamenti", none);
    // Not in a menu: the window's Escape key and the button beside the progress bar.
    Interrompi1 = NewAction("Interrompi1", "Interrompi", QKeySequence(Qt::Key_Escape));
    Interrompi1->setShortcutContext(Qt::WindowShortcut);
    addAction(Interrompi1);
    connect(Interrompi1, &QAction::triggered, this, [this] { DUZev1->RequestStop(); });
    // The tree's context menu.
    Insertfileinselectedfolder1 =
        NewAction("Insertfileinselectedfolder1", // sic
                  "Inserici file nella cartella selezionata", QKeySequence(Qt::Key_Insert));
    CreateFolder1 = NewAction("CreateFolder1", "Nuova cartella", QKeySequence(Qt::Key_F5));
    RenameFolder1 = NewAction("RenameFolder1", "Rinomina cartella", QKeySequence(Qt::Key_F2));
    Deletefolder1 = NewAction("Deletefolder1", "Elimina cartella", QKeySequence(Qt::Key_F4));
    // The list's context menu.
    Open1 = NewAction("Open1", "&Apri", none);
    ViewwithNotepad1 = NewAction("ViewwithNotepad1", "Visualizza con Notepad", none);
    MenuItem11 = NewAction("MenuItem11", "&Seleziona tutto", QKeySequence("Ctrl+A"));
    MenuItem12 = NewAction("MenuItem12", "&Deseleziona tutto", QKeySequence("Ctrl+D"));
    MenuItem13 = NewAction("MenuItem13", "&Inverti selezione", QKeySequence("Ctrl+I"));
    N9 = NewAction("N9", "&Nuova cartella", QKeySequence(Qt::Key_F5));
    Rename1 = NewAction("Rename1", "Ri&nomina", QKeySequence(Qt::Key_F2));
    MenuItem15 = NewAction("MenuItem15", "&Aggiungi files", QKeySequence("Ctrl+F"));
    AddFilesandFolders1 =
        NewAction("AddFilesandFolders1", "Aggiungi files e cartelle", QKeySequence("Ctrl+G"));
    MenuItem17 =
        NewAction("MenuItem17", "&Salva file selezionato come...", QKeySequence("Ctrl+Alt+S"));
    MenuItem19 =
        NewAction("MenuItem19", "&Estrati files selezionati", QKeySequence("Ctrl+E")); // sic
    MenuItem20 = NewAction("MenuItem20", "E&strai tutto", QKeySequence("Ctrl+Alt+A"));
    MenuItem22 = NewAction("MenuItem22", "Elimina files selezionati", QKeySequence(Qt::Key_Delete));
    LargeIcons1 = NewAction("LargeIcons1", "Icone &grandi", none);
    SmallIcons1 = NewAction("SmallIcons1", "Icone &piccole", none);
    List1 = NewAction("List1", "&Elenco", none);
    Report1 = NewAction("Report1", "&Dettagli", none);
    // The tool bar's buttons.
    ToolButton1 = NewAction("ToolButton1", "   &Nuovo   ", none);
    ToolButton2 = NewAction("ToolButton2", "&Apri", none);
    ToolButton10 = NewAction("ToolButton10", "   &Salva   ", none);
    ToolButton3 = NewAction("ToolButton3", "&Aggiungi", none);
    ToolButton4 = NewAction("ToolButton4", "&Estrai", none);
    ToolButton5 = NewAction("ToolButton5", "&Visualizza", none);
    ToolButton6 = NewAction("ToolButton6", "Note&pad", none);
    ToolButton7 = NewAction("ToolButton7", "&Test Zip", none);
    ToolButton8 = NewAction("ToolButton8", "&Cancella", none);
    ToolButton12 = NewAction("ToolButton12", "&Ripara Zip", none);

    Bind(NewZipArchive1, &TForm1::NewZipArchive1Click);
    Bind(OpenZipArchive1, &TForm1::OpenZipArchive1Click);
    Bind(Saveas1, &TForm1::Saveas1Click);
    Bind(TestZipIntegrity1, &TForm1::TestZipIntegrity1Click);
    Bind(CloseZipArchive1, &TForm1::CloseZipArchive1Click);
    // Exit only asks the window to close, which waits for a running engine operation itself.
    Bind(N13, &TForm1::N13Click, false);
    Bind(FixZip1, &TForm1::FixZip1Click);
    Bind(Codificadeinomi1, &TForm1::Codificadeinomi1Click);
    Bind(About1, &TForm1::About1Click);
    Bind(ToolButton1, &TForm1::NewZipArchive1Click);
    Bind(ToolButton2, &TForm1::OpenZipArchive1Click);
    Bind(ToolButton10, &TForm1::Saveas1Click);
    Bind(ToolButton7, &TForm1::TestZipIntegrity1Click);
    Bind(ToolButton12, &TForm1::FixZip1Click);
}

void TForm1::CreateMenus()
{
    auto separator = [](QMenu *Menu, const char *Name) {
        Menu->addSeparator()->setObjectName(QString::fromLatin1(Name));
    };
    QMenuBar *bar = menuBar();
    bar->setObjectName("MainMenu1");
    File1 = bar->addMenu("&File");
    File1->setObjectName("File1");
    File1->addActions({NewZipArchive1, OpenZipArchive1, Saveas1});
    separator(File1, "N2");
    File1->addAction(TestZipIntegrity1);
    separator(File1, "N3");
    File1->addActions({CloseZipArchive1, N13});

    File2 = bar->addMenu("A&zioni");
    File2->setObjectName("File2");
    File2->addActions({SelectAll1, DelesectAll1, InvertSelection1});
    separator(File2, "N6");
    File2->addActions({AddFiletoZip1, AddFilesandFolderstoZip1});
    separator(File2, "N1");
    File2->addAction(SaveSelectedFileas1);
    separator(File2, "N5");
    File2->addActions({ExtractSelectedFiles1, ExtractAllFiles1});
    separator(File2, "N4");
    File2->addAction(DeleteSelectedFilesfrpmZip1);
    separator(File2, "N14");
    File2->addAction(SetPassword1);

    ools1 = bar->addMenu("Too&ls");
    ools1->setObjectName("ools1");
    ools1->addAction(Find1);
    separator(ools1, "N10");
    ools1->addActions({FixZip1, Codificadeinomi1});

    N12 = bar->addMenu("?");
    N12->setObjectName("N12");
    N12->addActions({About1, Controllaaggiornamenti1});

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName("PopupMenu3");
    PopupMenu3->addAction(Insertfileinselectedfolder1);
    separator(PopupMenu3, "MenuItem1");
    PopupMenu3->addActions({CreateFolder1, RenameFolder1, Deletefolder1});

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName("PopupMenu2");
    PopupMenu2->addActions({Open1, ViewwithNotepad1});
    separator(PopupMenu2, "N7");
    PopupMenu2->addActions({MenuItem11, MenuItem12, MenuItem13});
    separator(PopupMenu2, "MenuItem14");
    PopupMenu2->addActions({N9, Rename1});
    separator(PopupMenu2, "N11");
    PopupMenu2->addActions({MenuItem15, AddFilesandFolders1});
    separator(PopupMenu2, "MenuItem16");
    PopupMenu2->addAction(MenuItem17);
    separator(PopupMenu2, "MenuItem18");
    PopupMenu2->addActions({MenuItem19, MenuItem20});
    separator(PopupMenu2, "MenuItem21");
    PopupMenu2->addAction(MenuItem22);
    separator(PopupMenu2, "N8");
    View1 = PopupMenu2->addMenu("Visualizza");
    View1->setObjectName("View1");
    View1->addActions({LargeIcons1, SmallIcons1, List1, Report1});

    // The main menu's keys act wherever the focus is in the window.
    for (QMenu *menu : {File1, File2, ools1, N12})
        for (QAction *action : menu->actions())
            action->setShortcutContext(Qt::WindowShortcut);
    addActions(File1->actions() + File2->actions() + ools1->actions() + N12->actions());
}

void TForm1::CreateToolBar()
{
    auto *panel = new QFrame(centralWidget());
    panel->setObjectName("Panel1");
    panel->setFixedHeight(57);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(panel);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    row->addWidget(ToolBar1);

    const struct
    {
        QAction *Button;
        int Image;
    } buttons[] = {{ToolButton1, 0},  {ToolButton2, 1}, {ToolButton10, 13}, {nullptr, 0},
                   {ToolButton3, 12}, {ToolButton4, 7}, {ToolButton5, 9},   {ToolButton6, 18},
                   {ToolButton7, 11}, {ToolButton8, 8}, {nullptr, 1},       {ToolButton12, 3}};
    for (const auto &b : buttons) {
        if (!b.Button) {
            ToolBar1->addSeparator()->setObjectName(b.Image == 0 ? "ToolButton9" : "ToolButton11");
            continue;
        }
        b.Button->setIcon(ToolImage(style(), b.Image));
        ToolBar1->addAction(b.Button);
        if (QWidget *button = ToolBar1->widgetForAction(b.Button)) {
            button->setObjectName(b.Button->objectName());
            button->setMinimumSize(63, 52);
        }
    }
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(panel);

    auto *strip = new QFrame(centralWidget());
    strip->setObjectName("Panel3");
    strip->setFixedHeight(24);
    strip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(2, 1, 2, 1);
    stripRow->addStretch();
    auto *image1 = new QLabel(strip);
    image1->setObjectName("Image1");
    image1->setFixedSize(103, 20);
    image1->setScaledContents(true);
    image1->setPixmap(QPixmap(":/images/logo.jpg"));
    stripRow->addWidget(image1);
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(strip);
}

void TForm1::CreateWorkArea()
{
    Splitter1 = new QSplitter(Qt::Horizontal, centralWidget());
    Splitter1->setObjectName("Splitter1");
    Splitter1->setChildrenCollapsible(false);
    DUZevTreeView1 = new TZipTreeView(Splitter1);
    DUZevTreeView1->setObjectName("DUZevTreeView1");
    DUZevListView1 = new TZipListView(Splitter1);
    DUZevListView1->setObjectName("DUZevListView1");
    Splitter1->addWidget(DUZevTreeView1);
    Splitter1->addWidget(DUZevListView1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({242, 736 - 242});
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(Splitter1, 1);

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
    attach(DUZevTreeView1, PopupMenu3);
    attach(DUZevListView1, PopupMenu2);
}

void TForm1::CreateSearchBar()
{
    auto *panel = new QFrame(centralWidget());
    panel->setObjectName("Panel2");
    panel->setFixedHeight(32);
    panel->setAutoFillBackground(true);
    QPalette workspace = panel->palette();
    workspace.setColor(QPalette::Window, QColor(0xab, 0xab, 0xab)); // the application workspace
    workspace.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(workspace);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);

    auto *label1 = new QLabel("Trova Fil&e:", panel);
    label1->setObjectName("Label1");
    Edit2 = new QLineEdit(panel);
    Edit2->setObjectName("Edit2");
    Edit2->setPalette(QPalette());
    Edit2->setFixedWidth(121);
    label1->setBuddy(Edit2);
    Button4 = new QPushButton("&Trova", panel);
    Button4->setObjectName("Button4");
    row->addWidget(label1);
    row->addWidget(Edit2);
    row->addWidget(Button4);
    row->addStretch();

    auto *label2 = new QLabel("Filtra files:", panel);
    label2->setObjectName("Label2");
    Edit1 = new QLineEdit("*.*", panel);
    Edit1->setObjectName("Edit1");
    Edit1->setPalette(QPalette());
    Edit1->setFixedWidth(81);
    label2->setBuddy(Edit1);
    Button1 = new QPushButton("Applica", panel);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Seleziona", panel);
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("Deseleziona", panel);
    Button3->setObjectName("Button3");
    for (QWidget *w : {static_cast<QWidget *>(label2), static_cast<QWidget *>(Edit1),
                       static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2),
                       static_cast<QWidget *>(Button3)})
        row->addWidget(w);
    for (QPushButton *button : {Button1, Button2, Button3, Button4}) {
        button->setAutoDefault(false);
        button->setPalette(QPalette());
        // Finding, filtering and selecting by mask come with their own commands.
        button->setEnabled(false);
    }
    // Enter in a box presses its button.
    connect(Edit1, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    connect(Edit2, &QLineEdit::returnPressed, Button4, &QPushButton::click);
    static_cast<QVBoxLayout *>(centralWidget()->layout())->addWidget(panel);
}

void TForm1::CreateStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(qMax(19, fontMetrics().height() + 6));
    for (int i = 0; i < 2; ++i) {
        FStatusPanels[i] = new QLabel(StatusBar1);
        FStatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        if (i == 0) {
            FStatusPanels[i]->setFixedWidth(404);
        } else {
            // The message panel takes what the window leaves it, up to its own width.
            FStatusPanels[i]->setMaximumWidth(400);
            FStatusPanels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        }
        StatusBar1->addWidget(FStatusPanels[i], i);
        if (i == 0) {
            Button5 = new QPushButton(QStringLiteral("Interrompi"), StatusBar1);
            Button5->setObjectName("Button5");
            Button5->setFocusPolicy(Qt::NoFocus);
            Button5->setToolTip(QStringLiteral("Interrompi l'operazione in corso (Esc)"));
            Button5->hide();
            connect(Button5, &QPushButton::clicked, Interrompi1, &QAction::trigger);
            StatusBar1->addWidget(Button5);
        }
    }
    PasswordMark = new QLabel(StatusBar1);
    PasswordMark->setObjectName("PasswordMark");
    PasswordMark->hide();
    StatusBar1->addPermanentWidget(PasswordMark);
    FStatusPanels[2] = new QLabel(StatusBar1);
    FStatusPanels[2]->setObjectName("StatusPanel2");
    StatusBar1->addPermanentWidget(FStatusPanels[2]);
    setStatusBar(StatusBar1);
}

void TForm1::SetUpComponents()
{
    TZipArchive &zip = *DUZev1;
    zip.SetSaveMethod(FastSave);
    zip.SetStoreRelativePath(true);
    zip.SetStoreFolders(true);
    zip.SetCompressionType(ctMaximum);
    zip.SetUseTempFiles(false);
    zip.SetOverwriteAction(oaSkip);
    zip.SetApplyAtributes(true);
    zip.SetActive(false);
    zip.OnDecompressFile = [this](TZipArchive *Sender, std::int64_t Current, std::int64_t Total) {
        DUZev1DecompressFile(Sender, Current, Total);
    };
    zip.OnCompressFile = [this](TZipArchive *Sender, std::int64_t Current, std::int64_t Total) {
        DUZev1CompressFile(Sender, Current, Total);
    };
    zip.OnZipOpen = [this](TZipArchive *Sender, int Current, int Total) {
        DUZev1ZipOpen(Sender, Current, Total);
    };
    zip.OnRebuildZip = [this](TZipArchive *Sender, int Current, int Total) {
        DUZev1RebuildZip(Sender, Current, Total);
    };
    zip.OnRemoveItems = [this](TZipArchive *Sender, int Current, int Total) {
        DUZev1RemoveItems(Sender, Current, Total);
    };
    zip.OnAddItem = [this](TZipArchive *Sender, const std::string &ItemName) {
        DUZev1AddItem(Sender, ItemName);
    };
    zip.OnZipChange = [this](TZipArchive *Sender, int ChangeType) {
        DUZev1ZipChange(Sender, ChangeType);
    };
    // The listings need nothing from the local headers: the other core reads them while the
    // open walks the headers.
    zip.OnDirectoryRead = [this](TZipArchive *Sender) -> std::function<void()> {
        auto promise = std::make_shared<std::promise<std::shared_ptr<const TListingsAhead>>>();
        FListingsAhead = promise->get_future();
        return [Sender, promise, showFiles = DUZevTreeView1->ShowFiles()] {
            try {
                promise->set_value(ReadListingsAhead(*Sender, showFiles));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        };
    };

    DUZevTreeView1->SetShowFiles(false);
    DUZevTreeView1->setIndentation(19);
    FillTreeImages(ImageList2);
    DUZevTreeView1->SetImages(&ImageList2);
    DUZevTreeView1->OnChange = [this](TZipTreeView *, QTreeWidgetItem *Node) {
        // Nothing may leave through the tree's signal: a failure is reported here.
        RunHandler([&] { DUZevTreeView1Change(Node); });
    };
    DUZevTreeView1->OnGetImageIndex = [](TZipTreeView *, QTreeWidgetItem *Node, int &ImageIndex) {
        ImageIndex = TZipTreeView::StandardImageIndex(Node, false);
    };
    DUZevTreeView1->OnGetSelectedIndex = [](TZipTreeView *, QTreeWidgetItem *Node,
                                            int &ImageIndex) {
        ImageIndex = TZipTreeView::StandardImageIndex(Node, true);
    };

    TZipListView &list = *DUZevListView1;
    AddMainWindowColumns(list);
    list.SetShowColumns(TShowColumns::All());
    list.SetLargeImages(&ImageList1);
    list.SetSmallImages(&ImageList1);
    list.SetViewStyle(vsReport);
    list.SetMultiSelect(true);
    list.SetAutoSizeColumns(false);
    list.SetShowSortGlyph(true);
    list.SetShowIcons(true);
    list.SetShowFolders(true);
    list.SetFiltered(true);
    list.OnChange = [this](TZipListView *Sender, int Row, bool Selected) {
        DUZevListView1Change(Sender, Row, Selected);
    };
    list.Loaded();

    OpenDialog1 = {"OpenDialog1", "zip", kZipFilters, {}, true, false, false};
    SaveDialog1 = {"SaveDialog1", "zip", kZipFilters, {}, false, false, true};
    OpenDialog2 = {"OpenDialog2", {}, kAllFilters, {}, true, true, false};
    SaveDialog2 = {"SaveDialog2", {}, kAllFilters, {}, false, false, true};

    BindExtractCommands();
    BindFindCommands();
    BindEditCommands();
    BindPasswordCommands();
}

void TForm1::FormCreate()
{
    TempFiles.clear();
    ProgressBar = new QProgressBar(StatusBar1);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setGeometry(2, 4, 400, StatusBar1->contentsRect().height() - 6);
    ProgressBar->raise();
    // The add dialog starts in the user's home folder, the nearest thing to a drive's root.
    AddFilesFolder = QDir::homePath();
    ExtractingSelected = false;
    PendingRename = -1;
}

void TForm1::FormDestroy()
{
    // A copy that cannot be deleted stays on disk; nothing is reported at exit.
    for (const QString &name : TempFiles)
        QFile::remove(name);
    TempFiles.clear();
    LastBrowseFolder.clear();
}

void TForm1::SetUpdateCheck(std::function<void()> Check)
{
    FUpdateCheck = std::move(Check);
    if (FUpdateCheck && !Controllaaggiornamenti1->property("bound").toBool())
        Bind(Controllaaggiornamenti1, &TForm1::Controllaaggiornamenti1Click);
}

// ---------------------------------------------------------------------------------------------
// Running commands

bool TForm1::RunCommand(const std::function<void()> &Body)
{
    if (FBusy) {
        QApplication::beep();
        return false;
    }
    FBusy = true;
    // A stop asked for before the command started belongs to no command.
    DUZev1->ClearStop();
    SetStopOffered(true);
    TScopeExit idle([this] {
        FBusy = false;
        SetStopOffered(false);
    });
    return RunHandler(Body);
}

void TForm1::SetStopOffered(bool Offered)
{
    Interrompi1->setEnabled(Offered);
    Button5->setVisible(Offered);
}

bool TForm1::RunHandler(const std::function<void()> &Body)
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

void TForm1::closeEvent(QCloseEvent *event)
{
    // The engine is working and lets the window process events: it ends first.
    if (FBusy) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

QList<QAction *> TForm1::EditingCommands() const
{
    return {AddFiletoZip1,
            AddFilesandFolderstoZip1,
            DeleteSelectedFilesfrpmZip1,
            Insertfileinselectedfolder1,
            MenuItem15,
            MenuItem22,
            AddFilesandFolders1,
            N9,
            CreateFolder1,
            RenameFolder1,
            Deletefolder1,
            Rename1,
            ToolButton3,
            ToolButton8};
}

void TForm1::SetEditingCommandsEnabled(bool Enabled)
{
    FEditingEnabled = Enabled;
    for (QAction *action : EditingCommands())
        action->setEnabled(Enabled && action->property("bound").toBool());
}

// ---------------------------------------------------------------------------------------------
// Status bar and progress

QString TForm1::StatusText(int Panel) const
{
    return FStatusPanels[Panel]->text();
}

void TForm1::SetStatusText(int Panel, const QString &Text)
{
    FStatusPanels[Panel]->setText(Text);
}

void TForm1::ResetProgress()
{
    ProgressBar->setValue(0);
    FSinceEvents.invalidate(); // the next command's first step shows at once
}

void TForm1::ProgressStep(std::int64_t Current, std::int64_t Total)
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

void TForm1::DUZev1DecompressFile(TZipArchive *, std::int64_t Current, std::int64_t Total)
{
    ProgressStep(Current, Total);
}

void TForm1::DUZev1CompressFile(TZipArchive *, std::int64_t Current, std::int64_t Total)
{
    ProgressStep(Current, Total);
}

void TForm1::DUZev1ZipOpen(TZipArchive *, int Current, int Total)
{
    // An open raises two events per entry while it streams the whole directory through the
    // caches, and each step of the bar then waited for the window's memory: past a few
    // thousand entries every 64th event (and the last ones) steps it, which still moves the
    // bar by each pixel and looks at the clock often enough to handle messages once a frame.
    if (Total > 4096 && (Current & 63) != 0 && Current < Total - 1)
        return;
    ProgressStep(Current, Total);
}

void TForm1::DUZev1RebuildZip(TZipArchive *, int Current, int Total)
{
    ProgressStep(Current, Total);
}

void TForm1::DUZev1RemoveItems(TZipArchive *, int Current, int Total)
{
    ProgressStep(Current, Total);
}

void TForm1::DUZev1AddItem(TZipArchive *, const std::string &ItemName)
{
    SetStatusText(1, " Adding ... " + QString::fromStdString(ItemName));
    StatusBar1->repaint();
    QApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
// Views

void TForm1::DUZev1ZipChange(TZipArchive *Sender, int ChangeType)
{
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
    RebuildArchiveViews(*Sender, DUZevTreeView1, DUZevListView1, &totals, ahead);
    UpdatePasswordMark();
    // Name, date and sizes show whole at the desktop's font, whatever it is.
    DUZevListView1->FitLeadingColumns(4, 320);
    ShowArchiveSummary(&totals);
}

void TForm1::ShowArchiveSummaryLater()
{
    if (FSummaryPending)
        return;
    FSummaryPending = true;
    QTimer::singleShot(0, this, [this] { ShowArchiveSummary(); });
}

void TForm1::ShowArchiveSummary(const TArchiveTotals *Known)
{
    FSummaryPending = false;
    if (!DUZev1->IsZipFile()) {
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
    const TZipEntries &entries = DUZev1->Entries();
    TArchiveTotals totals;
    if (Known) {
        totals = *Known;
    } else {
        for (int i = 0; i < entries.Count(); ++i) {
            if (entries[i]->FolderEntry())
                continue;
            ++totals.Files;
            totals.Bytes += entries[i]->UncompressedSize();
        }
    }
    QString text = QStringLiteral("%1 file, %2").arg(totals.Files).arg(size(totals.Bytes));
    // The selection: its file rows, and every file under its folder rows.
    const TZipListView &list = *DUZevListView1;
    std::vector<int> chosen;
    for (int row : list.SelectedRows()) {
        const QString caption = list.ItemCaption(row);
        if (!list.IsFolderRow(row)) {
            chosen.push_back(list.ItemData(row));
        } else if (caption != QStringLiteral("..")) {
            const std::vector<int> under = entries.EntriesUnder(
                (list.FilterFolder() + caption + QChar(kPathDelim)).toStdString());
            chosen.insert(chosen.end(), under.begin(), under.end());
        }
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    int selectedFiles = 0;
    std::uint64_t selectedBytes = 0;
    for (int index : chosen) {
        if (index < 0 || index >= entries.Count() || entries[index]->FolderEntry())
            continue;
        ++selectedFiles;
        selectedBytes += entries[index]->UncompressedSize();
    }
    if (!list.SelectedRows().isEmpty())
        text =
            QStringLiteral("Selezionati %1 file, %2 - ").arg(selectedFiles).arg(size(selectedBytes))
            + text;
    SetStatusText(2, QStringLiteral(" %1 ").arg(text));
}

void TForm1::DUZevTreeView1Change(QTreeWidgetItem *Node)
{
    // The list already shows the folder when it led the way there or was just loaded with it:
    // loading it again would only cost a large folder's rows once more.
    const QString folder = Node ? TZipTreeView::NodePath(Node) : QString();
    if (DUZevListView1->Filtered() && folder == DUZevListView1->FilterFolder())
        return;
    DUZevListView1->SetFilterFolder(folder);
}

void TForm1::DUZevListView1Change(TZipListView *Sender, int Row, bool Selected)
{
    ShowArchiveSummaryLater();
    if (Row < 0 || !Selected)
        return;
    if (Sender->IsFolderRow(Row)) {
        SetStatusText(1, " " + Sender->ItemCaption(Row));
        return;
    }
    const int index = Sender->ItemData(Row);
    if (index >= 0 && index < DUZev1->Entries().Count()) {
        const TZipEntry &entry = *DUZev1->Entries()[index];
        SetStatusText(1, " " + QString::fromStdString(entry.Name()));
    }
}

// ---------------------------------------------------------------------------------------------
// Program, about box, update check

void TForm1::N13Click()
{
    close();
}

void TForm1::About1Click()
{
    TAboutDlg AboutDlg(this);
    AboutDlg.Execute();
}

void TForm1::Controllaaggiornamenti1Click()
{
    if (FUpdateCheck)
        FUpdateCheck();
}
