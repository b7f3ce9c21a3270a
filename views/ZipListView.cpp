/*
 * Shows one flat list of items either as a report with columns or as an icon or list view. Both
 * inner views share a model and a selection model, so the selection and the current row outlive a
 * change of style. Their key, double-click, edit and drop events are passed to the owner's
 * handlers through RunViewHandler, which turns a raised exception into a call of OnError. Columns
 * and icons are settled by Loaded at the first show, unless the owner has added columns before.
 * Each icon index stored in an item refers to the image list last filled by AssignIcons, so style
 * and icons change together.
 */
#include "views/ZipListView.h"

#include "engine/ZipArchive.h"
#include "views/ImageList.h"
#include "views/ViewDrag.h"
#include "views/ViewText.h"
#include "views/ZipListView_p.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>

namespace {

// The icon the desktop registers for a file name; one per extension for the whole run.
QIcon FileTypeIcon(const QString &Name, const QString &ExtensionKey)
{
    // Shared by all lists of the process. The key is the folded extension, so "A.TXT" and "b.txt"
    // look up the theme once; names without a dot share the empty key.
    static QHash<QString, QIcon> known;
    const auto found = known.constFind(ExtensionKey);
    if (found != known.cend())
        return *found;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    known.insert(ExtensionKey, icon);
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Inner views: one report view with columns and one list view for the icon, small-icon and
// list styles, sharing the model and the selection.

template <class TBase> class TInnerView : public TBase
{
public:
    explicit TInnerView(TZipListView *Owner)
        : TBase(Owner)
        , FOwner(Owner)
    {}

protected:
    bool edit(const QModelIndex &Index, QAbstractItemView::EditTrigger Trigger,
              QEvent *Event) override
    {
        // Only a trigger that opens the editor now asks the handler; a click on a selected
        // row comes back later through the delayed edit.
        const bool opensEditor =
            Trigger == QAbstractItemView::AllEditTriggers
            || ((this->editTriggers() & Trigger) && Trigger != QAbstractItemView::SelectedClicked);
        // An invalid index, an editor already open, a delayed trigger or a read-only row goes
        // straight to Qt, so the handler is not asked about an edit that would not open now.
        if (!Index.isValid() || this->state() == QAbstractItemView::EditingState || !opensEditor
            || !(this->model()->flags(Index) & Qt::ItemIsEditable))
            return TBase::edit(Index, Trigger, Event);
        // A refusal returns false before the base class is reached, and no editor opens.
        return FOwner->AllowEdit(Index.row()) && TBase::edit(Index, Trigger, Event);
    }

    // The hint is drawn over the finished, empty viewport, and only while there are no items. It
    // is wrapped inside a margin of three average characters on each side.
    void paintEvent(QPaintEvent *Event) override
    {
        TBase::paintEvent(Event);
        if (FOwner->FEmptyHint.isEmpty() || !FOwner->FItems.empty())
            return;
        QPainter painter(this->viewport());
        painter.setPen(this->palette().color(QPalette::Disabled, QPalette::Text));
        const int margin = this->fontMetrics().averageCharWidth() * 3;
        painter.drawText(this->viewport()->rect().adjusted(margin, margin, -margin, -margin),
                         Qt::AlignCenter | Qt::TextWordWrap, FOwner->FEmptyHint);
    }

    // Qt's own startDrag is not called, so the rows are not removed from the model after a move;
    // the actions offered are chosen by StartViewDrag.
    void startDrag(Qt::DropActions) override { StartViewDrag(this); }
    // Entering asks only whether the drag comes from one of the views. Whether the spot under the
    // pointer takes it is asked at each move, and Qt would send no moves after a refused enter.
    void dragEnterEvent(QDragEnterEvent *Event) override
    {
        if (ViewDragSource(Event))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *Event) override
    {
        TBase::dragMoveEvent(Event); // scrolls near the edges
        if (FOwner->DragOver(Event))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dropEvent(QDropEvent *Event) override
    {
        // The handler is asked once more for the drop's own position, so DragDrop runs only where
        // OnDragOver has just agreed. The base class is left out, which keeps the model from
        // receiving the data itself.
        if (FOwner->DragOver(Event)) {
            Event->acceptProposedAction();
            FOwner->DragDrop(Event);
        } else {
            Event->ignore();
        }
    }

private:
    TZipListView *FOwner;
};

// Hands the editor's text to the owner instead of writing it into the model, so that OnEdited runs
// before the caption changes.
class TListEditDelegate : public QStyledItemDelegate
{
public:
    explicit TListEditDelegate(TZipListView *Owner)
        : QStyledItemDelegate(Owner)
        , FOwner(Owner)
    {}

    void setModelData(QWidget *Editor, QAbstractItemModel *,
                      const QModelIndex &Index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(Editor))
            FOwner->CommitEdit(Index.row(), line->text());
    }

private:
    TZipListView *FOwner;
};

// ---------------------------------------------------------------------------------------------
// The view

TZipListView::TZipListView(QWidget *Parent)
    : QWidget(Parent)
    , FModel(new TZipListModel(this))
{
    FUpBitmap = ResourceBitmap("LVUP");
    FDownBitmap = ResourceBitmap("LVDOWN");
    FFolderSmall = ResourceBitmap("FOLDER_SMALL");
    FFolderBig = ResourceBitmap("FOLDER_BIG");

    auto *report = new TInnerView<QTreeView>(this);
    FHeader = new TSortHeader(this);
    report->setHeader(FHeader);
    report->setRootIsDecorated(false);
    report->setItemsExpandable(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setModel(FModel);
    FHeader->setSectionsClickable(true); // the tree view turns clicks off with its own sorting
    FReportView = report;

    // The icon view takes over the report's selection model. setSelectionModel does not delete the
    // one it replaces, so that is done by hand.
    auto *icons = new TInnerView<QListView>(this);
    icons->setModel(FModel);
    QItemSelectionModel *own = icons->selectionModel();
    icons->setSelectionModel(report->selectionModel());
    delete own;
    icons->setMovement(QListView::Static);
    icons->setResizeMode(QListView::Adjust);
    icons->setUniformItemSizes(true);
    // Items are placed 2000 at a time with events handled in between, so a long list does not
    // block the window during its layout.
    icons->setLayoutMode(QListView::Batched);
    icons->setBatchSize(2000);
    icons->setWordWrap(true);
    FIconView = icons;

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(FReportView),
                                    static_cast<QAbstractItemView *>(FIconView)}) {
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::SelectedClicked);
        view->setItemDelegate(new TListEditDelegate(this));
        // These must follow setMovement above: with Static movement the list view switches its
        // dragging and its viewport's drops off.
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->setDropIndicatorShown(false);
        // Both the view and its viewport are watched because keys arrive at the view and mouse
        // events at the viewport.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    connect(FReportView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &Selected, const QItemSelection &Deselected) {
                if (!OnChange)
                    return;
                auto notify = [this](const QItemSelection &Ranges, bool State) {
                    for (const QItemSelectionRange &range : Ranges)
                        for (int row = range.top(); row <= range.bottom(); ++row)
                            if (OnChange && row < ItemCount() && ItemSelected(row) == State)
                                OnChange(this, row, State);
                };
                // Rows losing the selection are reported before those gaining it: moving from row
                // 2 to row 5 calls OnChange for 2 with false, then for 5 with true. A handler may
                // change the list, the selection or OnChange itself, so each row is checked again
                // just before its call, and one that is gone or no longer in the reported state is
                // skipped.
                notify(Deselected, false);
                notify(Selected, true);
            });

    RegisterDragComponent(this);
    FStack = new QStackedLayout(this);
    FStack->setContentsMargins(0, 0, 0, 0);
    FStack->addWidget(FReportView);
    FStack->addWidget(FIconView);
    ApplyViewStyle();
}

TZipListView::~TZipListView()
{
    // The inner views call back into the items and columns while they go, so they go first.
    UnregisterDragComponent(this);
    OnChange = nullptr;
    FImageListInUse = FLargeImages = FSmallImages = nullptr; // may be gone already
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(FReportView),
                                    static_cast<QAbstractItemView *>(FIconView)}) {
        // eventFilter reads the viewports of both views, so the filter has to be off both of them
        // before either is deleted.
        view->removeEventFilter(this);
        view->viewport()->removeEventFilter(this);
    }
    // The icon view goes before the report view, which created the selection model they share; the
    // model both read from goes last.
    delete FIconView;
    FIconView = nullptr;
    delete FReportView;
    FReportView = nullptr;
    delete FModel;
    FModel = nullptr;
}

QAbstractItemView *TZipListView::ItemView() const
{
    return FViewStyle == vsReport ? static_cast<QAbstractItemView *>(FReportView)
                                  : static_cast<QAbstractItemView *>(FIconView);
}

// --- properties

void TZipListView::SetShowIcons(bool Value)
{
    if (Value == FShowIcons)
        return;
    // Without icons each item gets index -1, for which ItemImage returns a null pixmap. Switching
    // them on again has to fill the image list anew.
    FShowIcons = Value;
    if (FShowIcons) {
        AssignIcons();
    } else {
        for (TListItem &item : FItems)
            item.ImageIndex = -1;
    }
    FModel->AllChanged();
}

void TZipListView::SetShowSortGlyph(bool Value)
{
    FShowSortGlyph = Value;
    FHeader->viewport()->update();
}

void TZipListView::SetShowFolders(bool Value)
{
    FShowFolders = Value;
    if (FFiltered)
        Reload();
}

void TZipListView::SetShowColumns(TShowColumns Value)
{
    if (Value == FShowColumns)
        return;
    // Before the first show only the value is kept; BuildDefaultColumns reads it when Loaded finds
    // no columns.
    FShowColumns = Value;
    if (FLoaded)
        Reload();
}

void TZipListView::SetMultiSelect(bool Value)
{
    // There is no early return for an equal value: Loaded passes in the current one to set both
    // inner views, which are built with single selection.
    FMultiSelect = Value;
    const auto mode =
        Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    FReportView->setSelectionMode(mode);
    FIconView->setSelectionMode(mode);
}

void TZipListView::SetFilterFolder(const QString &Value)
{
    FFilterFolder = Value;
    if (FFiltered)
        Reload();
}

void TZipListView::SetEmptyHint(const QString &Value)
{
    if (Value == FEmptyHint)
        return;
    FEmptyHint = Value;
    FReportView->viewport()->update();
    FIconView->viewport()->update();
}

void TZipListView::SetFilterWildcard(const QString &Value)
{
    // The wildcard reloads whether or not FFiltered is set, unlike the folder, which matters only
    // under the filter.
    FFilterWildcard = Value;
    Reload();
}

void TZipListView::SetFiltered(bool Value)
{
    FFiltered = Value;
    Reload();
}

void TZipListView::SetViewStyle(TViewStyle Value)
{
    // ApplyViewStyle runs even for an unchanged style and lays the view out again. The icons come
    // after it and only on a change, because AssignIcons picks the large or small list by
    // FViewStyle.
    const bool changed = Value != FViewStyle;
    FViewStyle = Value;
    ApplyViewStyle();
    if (changed && FShowIcons) {
        AssignIcons();
        FModel->AllChanged();
    }
}

void TZipListView::ApplyViewStyle()
{
    // Asked before the pages are switched, since hiding the focused view takes the focus away from
    // it.
    const bool hadFocus =
        ItemView()->hasFocus() || FReportView->hasFocus() || FIconView->hasFocus();
    switch (FViewStyle) {
    case vsReport:
        FReportView->setIconSize(QSize(16, 16));
        FStack->setCurrentWidget(FReportView);
        break;
    case vsIcon:
        FIconView->setViewMode(QListView::IconMode);
        FIconView->setFlow(QListView::LeftToRight);
        FIconView->setWrapping(true);
        FIconView->setIconSize(QSize(32, 32));
        FStack->setCurrentWidget(FIconView);
        break;
    case vsSmallIcon:
        FIconView->setViewMode(QListView::ListMode);
        FIconView->setFlow(QListView::LeftToRight);
        FIconView->setWrapping(true);
        FIconView->setIconSize(QSize(16, 16));
        FStack->setCurrentWidget(FIconView);
        break;
    case vsList:
        FIconView->setViewMode(QListView::ListMode);
        FIconView->setFlow(QListView::TopToBottom);
        FIconView->setWrapping(true);
        FIconView->setIconSize(QSize(16, 16));
        FStack->setCurrentWidget(FIconView);
        break;
    }
    // The shared selection model and the model keep the selection and current row; the
    // list view only re-lays out, and only when it shows.
    if (FViewStyle != vsReport)
        LayOutIconView();
    // Each inner view has its own scroll position, so the one now shown is brought to the current
    // row.
    const QModelIndex current = FReportView->selectionModel()->currentIndex();
    if (current.isValid())
        ItemView()->scrollTo(current);
    // Focus given to the whole list has to reach the view that is visible, so the proxy changes
    // with the style.
    setFocusProxy(ItemView());
    if (hadFocus)
        ItemView()->setFocus();
}

void TZipListView::LayOutIconView()
{
    // The cells are as wide as the captions need at the view's font (long ones are cut or, under
    // large icons, wrapped onto a second line), never a fixed number of pixels.
    const QFontMetrics metrics(FIconView->font());
    // An empty list leaves this at 0, and the cell then gets its smallest width: 96 pixels under
    // large icons, 32 in the other styles.
    int widest = 0;
    for (const TListItem &item : FItems)
        widest = std::max(widest, metrics.horizontalAdvance(item.Caption));
    const QSize icon = FIconView->iconSize();
    QSize grid;
    if (FViewStyle == vsIcon) {
        // With 32-pixel icons the width lies between 96 and 160: a widest caption of 60 gives 96,
        // one of 120 gives 132, one of 300 gives 160. The height leaves room for two lines of
        // text.
        const int width = std::clamp(widest + 12, icon.width() * 3, icon.width() * 5);
        grid = QSize(width, icon.height() + 2 * metrics.lineSpacing() + 14);
    } else {
        // Captions count up to 40 average characters. With 7-pixel characters that limit is 280,
        // so a widest caption of 200 gives 200 + 16 + 16 = 232, and one of 400 gives 296.
        const int width = std::min(widest, metrics.averageCharWidth() * 40) + icon.width() + 16;
        grid = QSize(width, std::max(icon.height(), metrics.height()) + 6);
    }
    FCellSize = grid;
    // Sizes remembered from the previous style would clip the new cells.
    FIconView->setUniformItemSizes(false);
    FIconView->setGridSize(grid);
    FIconView->setUniformItemSizes(true);
    FIconView->doItemsLayout();
}

// --- columns

void TZipListView::AddColumn(const QString &Caption, int Width, int Tag, Qt::Alignment Alignment)
{
    FColumns.push_back({Caption, Width, Tag, Alignment});
    ApplyColumns();
}

void TZipListView::ClearColumns()
{
    FColumns.clear();
    ApplyColumns();
}

void TZipListView::ApplyColumns()
{
    // The widths are set after the reset, when the header has a section for each column. They come
    // from FColumns, so a width known only to the header is lost here.
    ResetModel();
    for (int i = 0; i < ColumnCount(); ++i)
        FHeader->resizeSection(i, FColumns[i].Width);
}

int TZipListView::ColumnWidth(int Index) const
{
    return FHeader->sectionSize(Index);
}

void TZipListView::SetColumnWidth(int Index, int Width)
{
    // Stored as well as shown, so that the next ApplyColumns brings the same width back.
    FColumns.at(Index).Width = Width;
    FHeader->resizeSection(Index, Width);
}

int TZipListView::SubItemIndexOfTag(int Tag) const
{
    // Sub-items start at the second column, so the result is the column less one. With name, date
    // and size shown, the size gives 1, the date 0 and the name -1, which is also the answer for a
    // tag that is not shown.
    for (int i = 0; i < ColumnCount(); ++i)
        if (FColumns[i].Tag == Tag)
            return i - 1;
    return -1;
}

QString TZipListView::ItemTextOfTag(int Row, int Tag) const
{
    // Column 0 can mean the first column or a missing tag, as both come back as -1. The test of
    // the first column's tag tells them apart, and a missing tag gives an empty text.
    const int column = SubItemIndexOfTag(Tag) + 1;
    if (column <= 0 && !(ColumnCount() > 0 && FColumns[0].Tag == Tag))
        return QString();
    return column == 0 ? ItemCaption(Row) : ItemSubItem(Row, column - 1);
}

void TZipListView::BuildDefaultColumns()
{
    struct TDefault
    {
        const char *Caption;
        int Width;
        int Tag;
    };
    static const TDefault defaults[] = {
        {"File Name", 150, lfName},
        {"File Path", 150, lfPath},
        {"File Date", 120, lfDate},
        {"File Size", 100, lfSize},
        {"Compressed Size", 100, lfCompressedSize},
        {"Ratio", 100, lfRatio},
        {"Comment", 100, lfComment},
        {"CRC", 100, lfCRC},
        {"Encrypted", 100, lfEncrypted},
        {"Attributes", 50, lfAttributes},
    };
    FColumns.clear();
    // The name is added whatever FShowColumns holds. Any other tag is looked up one lower, as the
    // values of TShowColumn run one below the tags; a change to either numbering must keep that
    // distance.
    for (const TDefault &column : defaults)
        if (column.Tag == lfName || FShowColumns.Contains(TShowColumn(column.Tag - 1)))
            FColumns.push_back(
                {QString::fromLatin1(column.Caption), column.Width, column.Tag, Qt::AlignLeft});
    ApplyColumns();
}

void TZipListView::Loaded()
{
    FLoaded = true;
    // Columns added by the owner before the first show are kept, and the default ones are not
    // built.
    if (FColumns.empty())
        BuildDefaultColumns();
    if (FShowIcons) {
        AssignIcons();
        FModel->AllChanged();
    }
    SetMultiSelect(FMultiSelect);
}

void TZipListView::showEvent(QShowEvent *Event)
{
    if (!FLoaded)
        Loaded();
    QWidget::showEvent(Event);
}

// --- icons and column widths

void TZipListView::AssignIcons()
{
    // Both lists must be set, whichever style is in use; otherwise the items keep the indexes they
    // have.
    if (!FLargeImages || !FSmallImages)
        return;
    const bool large = FViewStyle == vsIcon;
    FImageListInUse = large ? FLargeImages : FSmallImages;
    // The list is filled again from the start, which makes all earlier indexes invalid. FIconCache
    // is therefore emptied too, and each item below gets a new index.
    FImageListInUse->Clear();
    const int size = large ? 32 : 16;
    FImageListInUse->SetImageSize(QSize(size, size));
    // The folder picture goes in first, since items whose Data is -1 are given index 0 without a
    // lookup. White becomes its transparent colour.
    FImageListInUse->AddMasked(large ? FFolderBig : FFolderSmall, Qt::white);
    FIconCache.clear();
    for (TListItem &item : FItems) {
        if (item.Data == -1) {
            item.ImageIndex = 0;
            continue;
        }
        const qsizetype dot = item.Caption.lastIndexOf(u'.');
        // The key runs from the last dot: "Report.TXT" gives ".txt", "a.tar.gz" gives ".gz", and
        // "README" gives the empty key.
        const QString key = dot < 0 ? QString() : FoldText(item.Caption.mid(dot));
        const auto found = FIconCache.constFind(key);
        if (found != FIconCache.cend()) {
            item.ImageIndex = *found;
            continue;
        }
        // FileTypeIcon remembers icons for the whole run, while FIconCache remembers only their
        // places in the list as filled now, so each extension is added to it once.
        const QIcon icon = FileTypeIcon(item.Caption, key);
        item.ImageIndex = FImageListInUse->Add(icon.pixmap(size, size));
        FIconCache.insert(key, item.ImageIndex);
    }
}

int TZipListView::ImageListInUseCount() const
{
    return FImageListInUse ? FImageListInUse->Count() : 0;
}

QPixmap TZipListView::ItemImage(int Row) const
{
    const int index = FItems.at(Row).ImageIndex;
    return FImageListInUse && index >= 0 ? FImageListInUse->Image(index) : QPixmap();
}

void TZipListView::FitLeadingColumns(int Count, int MaxWidth)
{
    const QFontMetrics metrics(font());
    const int glyph = FShowSortGlyph ? FUpBitmap.width() + 4 : 0;
    // The icon beside the name, and the cell's margins.
    const int icon = FShowIcons ? FReportView->iconSize().width() + 8 : 0;
    // Columns are only widened, and the limit applies to the new width alone: a column already
    // wider than MaxWidth stays as it is. With icons on, a name of 180 pixels needs 180 + 24 + 16
    // = 220; under a limit of 200 the column grows to 200 at most. The width goes to the header
    // here, not into FColumns.
    for (int c = 0; c < std::min(Count, ColumnCount()); ++c) {
        int needed = metrics.horizontalAdvance(FColumns[c].Caption) + glyph + 16;
        for (const TListItem &item : FItems)
            needed = std::max(needed, metrics.horizontalAdvance(c == 0 ? item.Caption
                                                                       : item.SubItems.value(c - 1))
                                          + (c == 0 ? icon : 0) + 16);
        needed = std::min(needed, MaxWidth);
        if (needed > ColumnWidth(c))
            FHeader->resizeSection(c, needed);
    }
}

void TZipListView::FitColumns()
{
    const QFontMetrics metrics(font());
    const int glyph = FShowSortGlyph ? FUpBitmap.width() + 4 : 0;
    // The padding is the width of a "W" on each side, plus the sort glyph when it is shown, for
    // captions and cells alike.
    auto measure = [&](const QString &Text) {
        return metrics.horizontalAdvance(QLatin1Char('W') + Text + QLatin1Char('W')) + glyph;
    };
    for (int c = 0; c < ColumnCount(); ++c) {
        // Starting from the present width means a column is not made narrower. There is no upper
        // limit, and SetColumnWidth also stores the result.
        int width = std::max(ColumnWidth(c), measure(FColumns[c].Caption));
        for (const TListItem &item : FItems)
            width = std::max(width, measure(c == 0 ? item.Caption : item.SubItems.value(c - 1)));
        SetColumnWidth(c, width);
    }
}

// --- selection

bool TZipListView::ItemSelected(int Row) const
{
    // The selection model is shared, so asking through the report view is right in all styles,
    // even while that view is hidden.
    return FReportView->selectionModel()->isRowSelected(Row, QModelIndex());
}

void TZipListView::SetItemSelected(int Row, bool Selected)
{
    const QModelIndex index = FModel->index(Row, 0);
    if (!index.isValid())
        return;
    // The selection model does not know the views' selection mode. In single selection the other
    // rows must be cleared here, or a second row would stay selected beside this one.
    if (Selected && !FMultiSelect)
        FReportView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect
                                                         | QItemSelectionModel::Rows);
    else
        FReportView->selectionModel()->select(
            index, (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                       | QItemSelectionModel::Rows);
}

int TZipListView::SelectedRow() const
{
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QList<int> TZipListView::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : FReportView->selectionModel()->selectedRows(0))
        rows.append(index.row());
    // The selection model returns rows in no promised order; sorting them makes SelectedRow the
    // topmost one.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TZipListView::SelectedCount() const
{
    return static_cast<int>(FReportView->selectionModel()->selectedRows(0).size());
}

void TZipListView::ClearSelection()
{
    FReportView->selectionModel()->clearSelection();
}

int TZipListView::FocusedRow() const
{
    // The current row need not be selected, so this can differ from SelectedRow; -1 means there is
    // none.
    const QModelIndex current = FReportView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TZipListView::SetFocusedRow(int Row)
{
    // NoUpdate moves the current row and leaves the selection alone. A row that does not exist
    // gives an invalid index, after which no row is current.
    FReportView->selectionModel()->setCurrentIndex(FModel->index(Row, 0),
                                                   QItemSelectionModel::NoUpdate);
}

void TZipListView::ScrollToRow(int Row)
{
    const QModelIndex index = FModel->index(Row, 0);
    if (index.isValid())
        ItemView()->scrollTo(index);
}

int TZipListView::RowAt(const QPoint &ViewportPos) const
{
    const QModelIndex index = ItemView()->indexAt(ViewportPos);
    return index.isValid() ? index.row() : -1;
}

// --- editing

void TZipListView::EditCaption(int Row)
{
    const QModelIndex index = FModel->index(Row, 0);
    if (!index.isValid())
        return;
    ItemView()->setCurrentIndex(index);
    // This passes through TInnerView::edit with AllEditTriggers, so OnEditing can still refuse the
    // editor.
    ItemView()->edit(index);
}

bool TZipListView::AllowEdit(int Row)
{
    // Editing is allowed unless the handler clears the flag. A handler that raises counts as a
    // refusal, whatever it had set before.
    bool allow = true;
    if (OnEditing && !RunViewHandler(OnError, [&] { OnEditing(this, Row, allow); }))
        return false;
    return allow;
}

void TZipListView::CommitEdit(int Row, QString S)
{
    // Taken before OnEdited runs, so that a reload inside the handler shows as a different count
    // and Row is not applied to another item. If OnEdited raises, the rest is skipped and the old
    // caption stays. OnRename comes last, when the item already holds the new text.
    const quint64 loadCount = FLoadCount;
    RunViewHandler(OnError, [&] {
        if (OnEdited)
            OnEdited(this, Row, S);
        // A handler that reloaded the list has replaced the edited item.
        if (loadCount != FLoadCount || Row < 0 || Row >= ItemCount())
            return;
        FItems[Row].Caption = S;
        FModel->RowChanged(Row);
        if (OnRename)
            OnRename(this);
    });
}

// --- events of the inner views

bool TZipListView::DragOver(QDropEvent *Event)
{
    QWidget *source = ViewDragSource(Event);
    bool accept = false;
    // A drag from elsewhere, or a list without a handler, is refused. The flag is cleared again
    // after a failure because the handler may have set it before it raised.
    if (source && OnDragOver && !RunViewHandler(OnError, [&] {
            OnDragOver(this, source, Event->position().toPoint(), accept);
        }))
        accept = false;
    return accept;
}

void TZipListView::DragDrop(QDropEvent *Event)
{
    QWidget *source = ViewDragSource(Event);
    if (!source || !OnDragDrop)
        return;
    // The position is in the viewport's coordinates, the ones RowAt takes.
    RunViewHandler(OnError, [&] { OnDragDrop(this, source, Event->position().toPoint()); });
}

bool TZipListView::eventFilter(QObject *Watched, QEvent *Event)
{
    const bool view = Watched == FReportView || Watched == FIconView;
    const bool viewport = Watched == FReportView->viewport() || Watched == FIconView->viewport();
    // A key that a caption editor leaves unhandled (Enter confirming the edit) travels on to
    // the view; it was typed into the editor, not into the list.
    const QWidget *focus = QApplication::focusWidget();
    // The focus lies on a child inside the view only while something like a caption editor is open
    // in it; keys then skip OnKeyPress and OnKeyUp.
    const bool editorKey =
        view && focus && focus != Watched && static_cast<QWidget *>(Watched)->isAncestorOf(focus);
    if (editorKey && (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease))
        return QWidget::eventFilter(Watched, Event);
    bool handled = false;
    const bool ran = RunViewHandler(OnError, [&] {
        if (view && Event->type() == QEvent::KeyPress && OnKeyPress) {
            OnKeyPress(this, static_cast<QKeyEvent *>(Event), handled);
        } else if (view && Event->type() == QEvent::KeyRelease && OnKeyUp) {
            OnKeyUp(this, static_cast<QKeyEvent *>(Event));
        } else if (viewport && Event->type() == QEvent::MouseButtonDblClick && OnDblClick) {
            // The view still sees the double click, so the release behind it starts no edit.
            OnDblClick(this);
        }
    });
    // An event whose handler raised is stopped just like one the handler took, so the inner view
    // does not act on it after the failure.
    if (!ran || handled)
        return true;
    return QWidget::eventFilter(Watched, Event);
}

void AddMainWindowColumns(TZipListView &List)
{
    // The name stands first because column 0 shows the item's caption and the others its
    // sub-items, in this order. Tag and Width are both int and stand here in the reverse of
    // AddColumn's order, so the call below has to swap them; a mix-up would still compile.
    const struct
    {
        const char *Caption;
        int Tag, Width;
        Qt::Alignment Alignment;
    } columns[] = {
        {"Nome", lfName, 150, Qt::AlignLeft},
        {"Data", lfDate, 115, Qt::AlignLeft},
        {"Grandezza   ", lfSize, 100, Qt::AlignRight},
        {"Compresso   ", lfCompressedSize, 110, Qt::AlignRight},
        {"Ratio    ", lfRatio, 50, Qt::AlignRight},
        {"Commento", lfComment, 100, Qt::AlignLeft},
        {"CRC", lfCRC, 100, Qt::AlignLeft},
        {"Criptato", lfEncrypted, 100, Qt::AlignLeft},
        {"Attributi     ", lfAttributes, 100, Qt::AlignRight},
        {"Path", lfPath, 150, Qt::AlignLeft},
    };
    for (const auto &column : columns)
        List.AddColumn(QString::fromLatin1(column.Caption), column.Width, column.Tag,
                       column.Alignment);
}
