// TZipListView: the entry list, rebuilt from the entry listing with folder and wildcard filters.
#pragma once

#include "engine/ZipArchive.h"
#include "views/Listing.h"

#include <QHash>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

class QAbstractItemView;
class QDropEvent;
class QKeyEvent;
class QListView;
class QStackedLayout;
class QTreeView;
class TImageList;
class TZipListModel;
class TSortHeader;
struct TSortOrder;

struct EConvertError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The optional listing fields, each one below its TListingField (the name always shows).
enum TShowColumn : std::uint8_t {
    scPath = lfPath - 1,
    scDate,
    scUnCompressedSize,
    scCompressedSize,
    scRatio,
    scComment,
    scCRC,
    scEncryption,
    scAttributes
};

static_assert(scAttributes == lfAttributes - 1);

class TShowColumns
{
public:
    constexpr TShowColumns() = default;
    constexpr TShowColumns(std::initializer_list<TShowColumn> Members)
    {
        for (TShowColumn m : Members)
            FBits |= 1u << m;
    }
    static constexpr TShowColumns All()
    {
        TShowColumns all;
        all.FBits = 0x1FF;
        return all;
    }
    constexpr bool Contains(TShowColumn Member) const { return FBits & (1u << Member); }
    constexpr void Include(TShowColumn Member) { FBits |= 1u << Member; }
    constexpr void Exclude(TShowColumn Member) { FBits &= ~(1u << Member); }
    constexpr bool operator==(const TShowColumns &) const = default;

private:
    std::uint16_t FBits = 0;
};

enum TViewStyle : std::uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };

struct TListColumn
{
    QString Caption;
    int Width = 50;
    int Tag = 0;
    Qt::Alignment Alignment = Qt::AlignLeft;
};

struct TListItem
{
    QString Caption;
    int Data = 0;         // -1 for a folder item, else the entry index
    QStringList SubItems; // the text under column c is SubItems[c - 1]
    int ImageIndex = -1;
};

class TZipListView : public QWidget
{
    Q_OBJECT

public:
    explicit TZipListView(QWidget *Parent = nullptr);
    ~TZipListView() override;

    // Published properties.
    bool ShowIcons() const { return FShowIcons; }
    void SetShowIcons(bool Value);
    bool ShowSortGlyph() const { return FShowSortGlyph; }
    void SetShowSortGlyph(bool Value);
    bool ShowFolders() const { return FShowFolders; }
    void SetShowFolders(bool Value);
    TShowColumns ShowColumns() const { return FShowColumns; }
    void SetShowColumns(TShowColumns Value);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool Value);
    // Widens the first Count columns, up to MaxWidth, where the caption or the content of the
    // rows does not fit at the view's font; a column never narrows.
    void FitLeadingColumns(int Count, int MaxWidth);
    bool AutoSizeColumns() const { return FAutoSizeColumns; }
    void SetAutoSizeColumns(bool Value) { FAutoSizeColumns = Value; }
    const QString &FilterFolder() const { return FFilterFolder; }
    void SetFilterFolder(const QString &Value);
    const QString &FilterWildcard() const { return FFilterWildcard; }
    void SetFilterWildcard(const QString &Value);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool Value);
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle Value);
    TImageList *LargeImages() const { return FLargeImages; }
    void SetLargeImages(TImageList *Value) { FLargeImages = Value; }
    TImageList *SmallImages() const { return FSmallImages; }
    void SetSmallImages(TImageList *Value) { FSmallImages = Value; }

    // Columns, each showing the listing field of its tag.
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    const TListColumn &Column(int Index) const { return FColumns.at(Index); }
    void AddColumn(const QString &Caption, int Width, int Tag,
                   Qt::Alignment Alignment = Qt::AlignLeft);
    void ClearColumns();
    int ColumnWidth(int Index) const;
    void SetColumnWidth(int Index, int Width);
    int SubItemIndexOfTag(int Tag) const;

    // A text shown in the middle of the list while it has no rows; none when empty.
    const QString &EmptyHint() const { return FEmptyHint; }
    void SetEmptyHint(const QString &Value);

    // Settles the designer's settings: default columns when none were defined, the icons and
    // the selection mode. Runs by itself before the first load or show when not called.
    void Loaded();

    void LoadListing(const TListing &Listing);
    void ClearListing();
    void ClearItems();
    const TListing &KeptListing() const { return FKeptListing; }
    const QStringList &FolderRows() const { return FFolderRows; }
    // Goes up with every load of the items: a caller that let events through learns whether
    // the rows it holds still stand.
    quint64 LoadCount() const { return FLoadCount; }

    // The items in list order.
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    const TListItem &Item(int Row) const { return FItems.at(Row); }
    QString ItemCaption(int Row) const { return FItems.at(Row).Caption; }
    int ItemData(int Row) const { return FItems.at(Row).Data; }
    QString ItemSubItem(int Row, int SubIndex) const
    {
        return FItems.at(Row).SubItems.value(SubIndex);
    }
    // The text under the column with Tag, empty when there is none.
    QString ItemTextOfTag(int Row, int Tag) const;
    bool IsFolderRow(int Row) const { return FItems.at(Row).Data == -1; }

    // Selection and focus.
    bool ItemSelected(int Row) const;
    void SetItemSelected(int Row, bool Selected);
    int SelectedRow() const; // the first selected row in list order, -1 for none
    QList<int> SelectedRows() const;
    int SelectedCount() const;
    void ClearSelection();
    int FocusedRow() const;
    void SetFocusedRow(int Row);
    void ScrollToRow(int Row);
    int RowAt(const QPoint &ViewportPos) const;
    // Starts the in-place editing of a row's caption (asking OnEditing first).
    void EditCaption(int Row);

    // Sorting.
    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    int LastClickedColumn() const { return FLastClickedColumn; }
    int CompareItems(int Row1, int Row2) const;
    void SortItems();
    // The response to a click on a column header.
    void ColumnClick(int Column);

    QAbstractItemView *ItemView() const; // the inner view of the current style
    QTreeView *ReportView() const { return FReportView; }
    QListView *IconView() const { return FIconView; }
    TSortHeader *Header() const { return FHeader; }
    int ImageListInUseCount() const;
    QPixmap ItemImage(int Row) const;

    // Events: each may be empty and is tested before every call.
    std::function<void(TZipListView *Sender)> OnRename;
    std::function<void(TZipListView *Sender, int Row, bool &AllowEdit)> OnEditing;
    std::function<void(TZipListView *Sender, int Row, QString &S)> OnEdited;
    // A row's selected state changed.
    std::function<void(TZipListView *Sender, int Row, bool Selected)> OnChange;
    std::function<void(TZipListView *Sender, int Column)> OnColumnClick;
    std::function<void(TZipListView *Sender)> OnDblClick;
    std::function<void(TZipListView *Sender, QKeyEvent *Key, bool &Handled)> OnKeyPress;
    std::function<void(TZipListView *Sender, QKeyEvent *Key)> OnKeyUp;
    // A drag of one of the views is over the list or dropped on it; Pos is in the coordinates
    // of ItemView()'s viewport, as RowAt takes them.
    std::function<void(TZipListView *Sender, QWidget *Source, QPoint Pos, bool &Accept)> OnDragOver;
    std::function<void(TZipListView *Sender, QWidget *Source, QPoint Pos)> OnDragDrop;
    // Called every so many rows while a reload tests them against the wildcard, with the rows
    // tested and their number: the handler may process the window's events, and may throw to
    // stop the reload, which then leaves the items and the wildcard as they were shown.
    std::function<void(TZipListView *Sender, int Done, int Total)> OnFilterProgress;
    // One of the handlers above, or the view's own work on an event, failed; the owner tells the
    // user, since the view shows no message box itself.
    std::function<void(std::exception_ptr Error)> OnError;

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    friend class TListEditDelegate;
    friend class TSortHeader;
    template <class> friend class TInnerView;

    struct TKeyGroup
    {
        QString Key; // the folder part, exactly as stored
        QString Folded;
        int FirstRow;
        std::vector<int> Rows;
    };

    void Reload();
    TSortOrder CurrentSortOrder() const;
    void IndexKeptListing();
    // Groups the rows of an eager listing by the keys found in their texts.
    void IndexRowKeys();
    void BuildFolderRows(std::vector<int> &KeptRows);
    void AssignIcons();
    void FitColumns();
    // Sizes the cells of the icon and list styles from the captions they show.
    void LayOutIconView();
    void BuildDefaultColumns();
    void ApplyColumns();
    void ApplyViewStyle();
    void ResetModel();
    bool AllowEdit(int Row);
    void CommitEdit(int Row, QString S);
    bool DragOver(QDropEvent *Event);
    void DragDrop(QDropEvent *Event);

    bool FShowIcons = true;
    bool FShowSortGlyph = true;
    bool FShowFolders = false;
    TShowColumns FShowColumns = TShowColumns::All();
    bool FMultiSelect = false;
    bool FAutoSizeColumns = false;
    QString FFilterFolder;
    QString FFilterWildcard;
    QString FEmptyHint;
    QString FShownWildcard; // the wildcard of the rows shown, which a stopped filter keeps
    bool FFiltered = false;
    TViewStyle FViewStyle = vsIcon;
    TImageList *FLargeImages = nullptr;
    TImageList *FSmallImages = nullptr;
    TImageList *FImageListInUse = nullptr;
    QHash<QString, int> FIconCache;
    bool FLoaded = false;

    std::vector<TListColumn> FColumns;
    std::vector<TListItem> FItems;
    TListing FKeptListing;
    QStringList FFolderRows;
    // Rows of the kept listing grouped by folder key, sorted by folded key.
    std::vector<TKeyGroup> FGroups;
    std::vector<int> FRowGroup;
    std::vector<int> FRowKeyEnd;

    int FSortColumn = -1;
    bool FSortDescending = false;
    int FLastClickedColumn = -1;
    quint64 FLoadCount = 0;
    bool FResetting = false;

    TZipListModel *FModel = nullptr;
    QStackedLayout *FStack = nullptr;
    QTreeView *FReportView = nullptr;
    QListView *FIconView = nullptr;
    TSortHeader *FHeader = nullptr;
    QPixmap FUpBitmap, FDownBitmap, FFolderSmall, FFolderBig;
    QSize FCellSize; // of the icon styles' items, set by LayOutIconView
    friend class TZipListModel;
};

// The main window's ten columns: caption, width, the listing field they show, alignment.
void AddMainWindowColumns(TZipListView &List);
