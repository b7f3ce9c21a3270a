// TAddFilesDialog, the add files and folders dialog: a location box, a folder tree and the chosen
// folder's content, all over one file-system model, and the two choices that steer the adding.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QStatusBar;
class QTreeView;

class TAddFilesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TAddFilesDialog(QWidget *Owner = nullptr);
    ~TAddFilesDialog() override;

    // Starts in StartFolder (given a trailing separator first) and shows the window modally.
    // After OK, StartFolder is the folder selected in the tree and SelectedPaths holds the
    // chosen files and folders of the content list; false when the window was closed otherwise.
    bool Execute(QString &StartFolder);

    // The full path of every chosen file or folder, after a confirmed Execute.
    QStringList SelectedPaths;

    // The folder whose content the list shows, empty when it shows none.
    QString ListFolder() const;
    // The folder selected in the tree, empty when none is.
    QString TreeFolder() const;
    // Makes the location box, the tree and the list show Folder.
    void ShowFolder(const QString &Folder);

    void AddSelectedClicked();
    void CloseClicked();

    QFileSystemModel *FileSystem = nullptr; // shared by the three views
    QComboBox *LocationBox = nullptr;
    QCheckBox *SubfoldersCheck = nullptr;
    QCheckBox *NoPathCheck = nullptr;
    QTreeView *FolderView = nullptr;
    QTreeView *ContentView = nullptr;
    QPushButton *AddSelectedButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QStatusBar *StatusBar = nullptr;

protected:
    // Enter in the location box goes to the folder typed there; it does not close the window.
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void TreeChanged(const QModelIndex &Current);
    void ListActivated(const QModelIndex &Index);
    void LocationChosen(const QString &Text);
    void FillLocations(const QString &Folder);

    QSortFilterProxyModel *FFolders = nullptr; // the tree's view of the model: folders only
    bool FFollowing = false;                   // one view is making the others follow
};
