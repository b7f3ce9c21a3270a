// TMainWindow, the main window: menus, tool bar, folder tree, entry list, search bar and status
// bar, the archive component Archive and every command of the program.
#pragma once

#include "engine/ZipArchive.h"
#include "ui/Prompts.h"
#include "views/ImageList.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

struct TArchiveTotals;
class TListingsAhead;
class QAction;
class QFrame;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeWidgetItem;
class QListWidgetItem;
class QMimeData;
class QUrl;
class TZipListView;
class TZipTreeView;

// The title of the application: the task bar and the error boxes show it.
inline const QString kApplicationTitle = QStringLiteral("Compressione/Decompressione files");
inline const QString kMainCaption = QStringLiteral("Velarc Zip");

// The folder chosen last in the folder browse dialog, shared by both extract commands.
extern QString LastBrowseFolder;

class TMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Prompts asks the user every question; the real dialogs when none is given.
    explicit TMainWindow(TPrompts *Prompts = nullptr, QWidget *parent = nullptr);
    ~TMainWindow() override;

    // The components the window owns for the whole run.
    std::unique_ptr<TZipArchive> Archive;
    TZipTreeView *FolderTree = nullptr;
    TZipListView *EntryList = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QStatusBar *StatusBar = nullptr;

    // Menus, menu items and tool buttons. The context menus repeat some commands of the main
    // menu; their items are named after the view they serve ("List...", the entry list's).
    QMenu *FileMenu, *ActionsMenu, *ToolsMenu, *HelpMenu;
    QMenu *ListMenu, *TreeMenu, *ViewStyleMenu;
    QToolBar *ToolBar;
    QAction *NewArchiveAction, *OpenArchiveAction, *SaveAsAction, *TestArchiveAction,
        *CloseArchiveAction, *ExitAction;
    QAction *SelectAllAction, *DeselectAllAction, *InvertSelectionAction, *AddFilesAction,
        *AddFilesAndFoldersAction, *SaveSelectedAsAction, *ExtractSelectedAction, *ExtractAllAction,
        *DeleteSelectedAction;
    QAction *FindFileAction, *RepairArchiveAction, *AboutAction, *CheckUpdatesAction;
    QAction *NameEncodingAction;
    QAction *SetPasswordAction = nullptr; // "Imposta password..."
    QAction *InsertFileAction, *NewFolderAction, *RenameFolderAction, *DeleteFolderAction;
    QAction *ListOpenAction, *ListTextEditorAction, *ListSelectAllAction, *ListDeselectAllAction,
        *ListInvertSelectionAction, *ListNewFolderAction, *ListRenameAction, *ListAddFilesAction,
        *ListAddFilesAndFoldersAction, *ListSaveSelectedAsAction, *ListExtractSelectedAction,
        *ListExtractAllAction, *ListDeleteSelectedAction;
    QAction *LargeIconsAction, *SmallIconsAction, *ListStyleAction, *DetailsStyleAction;
    QAction *NewArchiveButton, *OpenArchiveButton, *SaveAsButton, *AddButton, *ExtractButton,
        *ViewButton, *TextEditorButton, *TestArchiveButton, *DeleteButton, *RepairArchiveButton;
    QLineEdit *FilterEdit, *FindEdit;
    QPushButton *ApplyFilterButton, *SelectByMaskButton, *DeselectByMaskButton, *FindButton;
    // "Interrompi" (Escape) and its button beside the progress bar: shown and enabled only while
    // a command runs the engine, they ask it to stop.
    QAction *StopAction = nullptr;
    QPushButton *StopButton = nullptr;
    // "Annulla" (Ctrl+Z) and "Ripeti" (Ctrl+Shift+Z, Ctrl+Y), last in the editing menu: they
    // name the change they take back or make again, and are enabled only when there is one.
    QAction *UndoAction = nullptr;
    QAction *RedoAction = nullptr;
    // "Apri cartella", beside the message that an extraction is done: opens the folder it wrote
    // into in the file manager. It goes with the message.
    QPushButton *OpenFolderButton = nullptr;

    // The pictures of the list (both sizes) and of the tree.
    TImageList ListImages{QSize(16, 16)};
    TImageList TreeImages{QSize(16, 16)};

    // The file dialogs; each remembers the name chosen last in it.
    TFileDialog OpenArchiveDialog, SaveArchiveDialog, OpenFilesDialog, SaveFileDialog;

    // The window's state.
    QStringList TempFiles;
    QString AddFilesFolder;
    bool ExtractingSelected = false;
    TOverwriteAction SavedOverwriteAction = oaSkip;
    QString ReturnFolder;
    TZipEntry *RenameEntry = nullptr;
    QString ReturnRowName;
    QString OldPath;
    QString NewPath;
    int PendingRename = -1;

    // The update window's check, which "Controlla aggiornamenti" runs; the program hands it in
    // once it has created the hidden update window. Without one the command stays disabled.
    // Check gives false when it could not read the update page: the status bar says so.
    void SetUpdateCheck(std::function<bool()> Check);

    // Commands (menu items, tool buttons and their keys).
    void NewArchiveClicked();
    void OpenArchiveClicked();
    void SaveAsClicked();
    void CloseArchiveClicked();
    void TestArchiveClicked();
    void RepairArchiveClicked();
    // Chooses the code page the open archive's names are read in, then lists them again.
    void NameEncodingClicked();
    void ExitClicked();
    void AboutClicked();
    void CheckUpdatesClicked();

    // Engine events.
    void ArchiveChanged(TZipArchive *Sender, int ChangeType);
    void ArchiveItemAdding(TZipArchive *Sender, const std::string &ItemName);
    void ArchiveDecompressing(TZipArchive *Sender, std::int64_t Current, std::int64_t Total);
    void ArchiveCompressing(TZipArchive *Sender, std::int64_t Current, std::int64_t Total);
    void ArchiveOpening(TZipArchive *Sender, int Current, int Total);
    void ArchiveRebuilding(TZipArchive *Sender, int Current, int Total);
    void ArchiveRemovingItems(TZipArchive *Sender, int Current, int Total);

    // View events.
    void FolderTreeChanged(QTreeWidgetItem *Node);
    void EntryListChanged(TZipListView *Sender, int Row, bool Selected);

    // The status bar's panels: 0 lies under the progress bar, 1 carries every message, 2 the
    // number and size of the archive's files (and of the selected ones).
    QString StatusText(int Panel) const;
    // The entries of the archive that panel 2's last sum of the selection read: one per
    // selected file row, none for the files under a selected folder row.
    int SummaryEntriesRead() const { return FSummaryEntriesRead; }
    void SetStatusText(int Panel, const QString &Text);

    // The fourteen editing commands, enabled or disabled by every command that puts an archive
    // in the window (Open, New, Save as, Repair), as that archive's file can be written or not.
    QList<QAction *> EditingCommands() const;
    bool EditingCommandsEnabled() const { return FEditingEnabled; }

    // The maximum that the progress events last set (the bar's own range may be scaled).
    std::int64_t ProgressMaximum() const { return FProgressMax; }
    void ResetProgress();

    // Runs a command's body: one at a time (a command started while another runs is refused,
    // since the engine lets the window process events while it works), and an exception ends
    // the command with the standard error box instead of reaching the event loop. While it runs
    // "Interrompi" is offered; a command stopped by it ends with "Operazione interrotta" on the
    // status bar and no error box.
    bool RunCommand(const std::function<void()> &Body);
    // Runs a handler of a view's event: an exception shows the standard error box.
    bool RunHandler(const std::function<void()> &Body);
    bool Busy() const { return FBusy; }

    TPrompts &Prompts() { return *FPrompts; }

    // Viewing and extracting: Open (list and tree), Notepad, Save selected file as, Extract
    // selected, Extract all, the extract dialog and the overwrite question.
    void OpenSelectedClicked();
    void TextEditorClicked();
    void FolderTreeDoubleClicked(QTreeWidgetItem *Node);
    void SaveSelectedAsClicked();
    void ExtractSelectedClicked();
    void ExtractAllClicked();
    void ArchiveOverwriteAsked(TZipArchive *Sender, std::string &FileName,
                               TOverwriteAction &Action);
    // The extract dialog, asking for the destination under Caption; false when the user
    // cancels. The destination chosen is the one offered next time, by either extract command.
    bool AskExtractOptions(const QString &Caption, TExtractOptions &Options);
    // Shows Folder ("" the top level) in the list and selects it in the tree.
    void ShowFolder(const QString &Folder);
    // Backspace in the list: the folder above the one shown, as the ".." row does.
    void GoUpFolder();
    // The program's private folder of temporary copies (owner-only), made on first use and
    // removed with the window.
    QString TempCopyFolder();

    // Passwords: "Imposta password...", the question for an entry's password, and the status
    // bar's mark of encrypted additions.
    void SetPasswordClicked();
    void ArchivePasswordAsked(TZipArchive *Sender, const std::string &EntryName,
                              TPassword &Password, bool &Cancel);
    void UpdatePasswordMark();
    // The window's text for entries left out without their password.
    static QString SkippedText(const EPasswordSkipped &Skipped);
    QLabel *PasswordMark = nullptr;

private:
    void BindPasswordCommands();
    // The entry the last password was asked for, until it is cancelled or the command ends; and
    // whether the user chose to skip every encrypted entry left in the command. Each command
    // starts with neither.
    QString FPasswordAsked;
    bool FSkipPasswords = false;
    void BindExtractCommands();
    // Extracts the entry to a temporary copy under FileName; a name that is no plain file name
    // (".." say) is refused with an error naming the entry.
    QString MakeTempCopy(TZipEntry &Entry, const QString &FileName, bool CatchFailure);
    // The files' paths an extraction writes, each with its entry's index.
    using TExtractTargets = std::vector<std::pair<QString, int>>;
    // An extraction of Targets into Options.Folder: runs Extract, then says on the status bar
    // how many files it wrote there and opens the folder when asked to. The files that existed
    // are written only as the overwrite question's answers or the rule chosen allow.
    void ExtractAndReport(const TExtractOptions &Options, const TExtractTargets &Targets,
                          const std::function<void()> &Extract);
    // The entries at Indexes (all when null) into a new folder named after the archive under
    // Options.Folder, or their one top item straight into it; then reports as above.
    void ExtractIntoNewFolderAndReport(const TExtractOptions &Options,
                                       const std::vector<int> *Indexes);
    void ShowExtracted(int Files, const QString &Folder);
    // The extraction's targets (clean paths) and their entries, for the overwrite question.
    QHash<QString, int> FOverwriteEntries;
    // The extract dialog's destinations of this run, the latest first, and its last choices.
    QStringList FRecentFolders;
    TExtractOptions FExtractChoices;
    // The overwrite questions of the extraction running: how many were asked, how many answered
    // with a skip, and the answer that stands for the files not asked about.
    int FOverwriteAsked = 0;
    int FOverwriteSkipped = 0;
    TOverwriteAction FOverwriteStanding = oaSkip;
    QString FExtractedFolder;
    std::shared_ptr<void> FTempCopyDir; // the QTemporaryDir behind TempCopyFolder
    QString FTempCopyFolder;

public:
    // Finding, filtering and selecting: Apply filter, Seleziona and Deseleziona by mask, Select
    // all, Deselect all, Invert selection, the view styles, Find next and the find window.
    void ApplyFilterClicked();
    void SelectByMaskClicked();
    void DeselectByMaskClicked();
    void FindClicked();
    void FindFileClicked();
    void SelectAllClicked();
    void DeselectAllClicked();
    void InvertSelectionClicked();
    void LargeIconsClicked();
    void SmallIconsClicked();
    void ListStyleClicked();
    void DetailsStyleClicked();
    // One search step for Mask: further down the list, then on through the archive's names in
    // archive order, wrapping around; FindBox gets the focus back. The find windows run it too.
    void FindNext(const QString &Mask, QWidget *FindBox);

private:
    void BindFindCommands();
    void SelectByMask(bool Selected);

public:
    // Adding, deleting, folders, renaming and drag and drop: Add files, Add files and folders,
    // Insert file, Delete selected, Delete folder, New folder, the in-place renames of the tree
    // and the list, and the moves by drag and drop.
    void AddFilesClicked();
    void AddFilesAndFoldersClicked();
    void InsertFileClicked();
    void DeleteSelectedClicked();
    void DeleteFolderClicked();
    void NewFolderClicked();
    void RenameFolderClicked();
    void RenameClicked();
    void FolderTreeKeyUp(QKeyEvent *Key);
    void EntryListKeyUp(QKeyEvent *Key);
    void FolderTreeEditing(QTreeWidgetItem *Node, bool &AllowEdit);
    void FolderTreeEdited(QTreeWidgetItem *Node, QString &S);
    void EntryListEditing(int Row, bool &AllowEdit);
    void EntryListEdited(int Row, QString &S);
    void EntryListRename();
    // Pos is in the coordinates of the view's viewport (the list's current inner view).
    void FolderTreeDragOver(QWidget *Source, const QPoint &Pos, bool &Accept);
    void FolderTreeDragDrop(QWidget *Source, const QPoint &Pos);
    void EntryListDragOver(QWidget *Source, const QPoint &Pos, bool &Accept);
    void EntryListDragDrop(QWidget *Source, const QPoint &Pos);
    // Base, then Base (1), Base (2), ...: the first that names no folder entry yet.
    QString UniqueFolderName(const QString &Base) const;
    // True when a name typed for a folder or an entry must be put back.
    bool NameRefused(const QString &S) const;
    void ApplyPendingRename();
    bool IsFolderRow(int Row) const;
    void SelectRowByName(const QString &Name);
    void RestoreViews();
    static QString NodePath(const QTreeWidgetItem *Node);
    // True when A is reached by walking up from B through its parents.
    static bool IsAncestorNode(const QTreeWidgetItem *A, const QTreeWidgetItem *B);

private:
    void BindEditCommands();
    // ---- Undo and redo (MainWindow_Undo.cpp)
    void BindUndoCommands();
    void UndoClicked();
    void RedoClicked();
    void StepHistory(bool Back);
    // The two commands' texts and states as the archive's history now stands.
    void UpdateUndoActions();
    // The history changed, or ended without being asked to (Lost).
    void HistoryChanged(bool Lost);
    // The name the next change is kept under, with the folder the list shows now.
    void LabelChange(TUndoKind Kind, int Count = 0, const QString &From = QString(),
                     const QString &To = QString());
    // Both views show Folder, or the nearest folder above it that the archive holds.
    void ShowChangedFolder(const QString &Folder);
    bool FHistoryStepped = false;
    // Runs a rename or move of the engine and tells whether it changed the archive. One that
    // changed nothing sends no change notification, so the views are then rebuilt here: they
    // must not keep showing a name that the archive does not have.
    bool RunRename(const std::function<void()> &Rename);
    QTreeWidgetItem *SelectedNode() const; // the tree's selected node, null when none

public:
    // The desktop: an archive named on the command line or dropped on the empty window, files
    // and folders dropped from other programs, rows dragged out to them, and temporary copies
    // changed by the programs they were handed to.
    // Opens FileName as Open does once its dialog has chosen it; a file that is missing,
    // unreadable or no ZIP archive is refused with a message and leaves the window empty.
    void OpenArchiveFile(const QString &FileName);
    // Adds the files and folders that Urls name into Folder of the archive ("" the top level),
    // as one batch; with no archive open, a single ZIP file is opened instead.
    void DropUrls(const QList<QUrl> &Urls, const QString &Folder);
    // The data of a drag of the list's selected rows: the views' own format, and the addresses
    // of the rows' files, extracted into the temporary folder only when a drop asks for them.
    QMimeData *NewRowsDragData();
    // Extracts Rows (archive names; a folder ends with the separator) into a fresh folder of
    // temporary copies and gives the addresses of what they became there.
    QList<QUrl> ExtractForDrag(const QStringList &Rows);
    // Looks for temporary copies that changed on disk and offers to put them into the archive.
    void CheckTempCopies();

    // Creating an archive from files: the files picked, the create dialog and the progress
    // window; the archive made is then opened in the window.
    QAction *CreateFromFilesAction = nullptr; // "Crea archivio da file..."
    void BindCreateCommand();
    void CreateFromFilesClicked();

signals:
    // A look at the temporary copies has ended, with every question it had to ask answered.
    void tempCopiesChecked();
    // A look at the temporary copies was put off while a command runs; it comes again later.
    void tempCopiesCheckDeferred();

private:
    void SetUpDesktop();
    // Open's steps after its dialog; false when the user would not open a damaged archive.
    bool OpenArchive(const QString &FileName);
    void WatchTempCopy(const QString &Copy, const TZipEntry &Entry);
    std::shared_ptr<struct TDesktopState> FDesktop;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateWorkArea();
    void CreateSearchBar();
    void CreateStatusBar();
    void SetUpComponents();
    QAction *NewAction(const char *Name, const QString &Caption, const QKeySequence &Shortcut);
    void Bind(QAction *Action, void (TMainWindow::*Handler)(), bool UsesEngine = true);
    void SetEditingCommandsEnabled(bool Enabled);
    // The editing commands as the archive now in the window allows.
    void EnableEditingForArchive();
    void ProgressStep(std::int64_t Current, std::int64_t Total);
    // A step of a long loop of the window's own, as a command runs it: the bar moves and the
    // messages are processed at most once a frame, and a stop asked for meanwhile ends the
    // command there.
    void LoopStep(std::int64_t Done, std::int64_t Total);
    // Shows or hides "Interrompi" as a command starts or ends.
    void SetStopOffered(bool Offered);
    // Brings panel 2 up to date; a change of the selection asks for it once the events of the
    // change are over, however many rows it touched. Known: the archive's totals, when the
    // caller has just counted them.
    void ShowArchiveSummary(const TArchiveTotals *Known = nullptr);
    void ShowArchiveSummaryLater();
    bool FSummaryPending = false;
    int FSummaryEntriesRead = 0;
    // The listings read beside the open's walk of the local headers, for its change to take.
    std::future<std::shared_ptr<const TListingsAhead>> FListingsAhead;
    // Shows the dialog and remembers the choice; empty when the user cancels.
    QStringList ExecuteDialog(TFileDialog &Dialog);
    // Creates Target anew and writes into it; refuses the open archive's own file.
    void WriteArchiveFile(const QString &Target, const std::function<void(TStream &)> &Write);
    QMessageBox::StandardButton AskDamaged();
    void SetArchiveCaption(const QString &FileName);

    std::unique_ptr<TPrompts> FOwnPrompts;
    std::function<bool()> FUpdateCheck;
    TPrompts *FPrompts;
    QLabel *FStatusPanels[3] = {nullptr, nullptr, nullptr};
    QSplitter *ViewSplitter = nullptr;
    bool FEditingEnabled = true;
    bool FBusy = false;
    std::int64_t FProgressMax = 100;
    int FProgressShift = 0;
    QElapsedTimer FSinceEvents; // since the progress step last processed the messages
    unsigned FProgressEvents = 0;
    bool FCountingItems = false; // the bar counts a command's items, not each file's bytes
};
