/*
 * Shows the rows of a listing as a list that can be filtered by folder and wildcard, sorted by
 * column, edited, and dragged from or dropped on. LoadListing keeps the raw rows and groups them
 * by folder key; Reload turns the rows that pass the filters into FItems, puts folder rows in
 * front, sorts, and assigns icons. A tree view and a list view sit in one stack and share the
 * model and the selection model, so a row number means the same item in both. FItems may change
 * only inside a model reset, through Reorder or with a change signal, or the views and the
 * selection would lose track of it.
 */
#include "DUZevListView.h"

#include "DUZevListView_p.h"
#include "ImageList.h"
#include "Names.h"
#include "ViewDrag.h"
#include "ViewText.h"

#include <QApplication>
#include <QCollatorSortKey>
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
#include <cmath>
#include <optional>

namespace {

const QChar kSeparator = QChar(kPathDelim);
// Sorting recognises the row that leads up a folder by this caption together with a Data of -1.
const QString kUpFolder = QStringLiteral("..");

// Restores redrawing however the load ends.
struct TUpdatesSuspended
{
    // The state before the suspension is put back, not simply true, so a suspension nested in
    // another does not switch drawing on early.
    QWidget *Widget;
    bool Was;
    explicit TUpdatesSuspended(QWidget *W)
        : Widget(W)
        , Was(W->updatesEnabled())
    {
        Widget->setUpdatesEnabled(false);
    }
    ~TUpdatesSuspended() { Widget->setUpdatesEnabled(Was); }
};

// Where the folder key of a row ends (its "="), or -1 when the row has none. Folder keys end
// with the separator, so the "=" right behind the last separator before the first tab is the
// one; a folder or file name may itself hold "=". Rows without that shape split at their
// first "=".
qsizetype KeyEnd(const QString &Row)
{
    const qsizetype tab = Row.indexOf(u'\t');
    const qsizetype limit = tab < 0 ? Row.size() : tab;
    // An empty stretch before the tab has to be skipped, because a start of -1 would make
    // lastIndexOf search from the end of the row.
    if (limit > 0) {
        // With "/" as the separator, "docs/a=b/=x.txt" and a tab gives 9: the last separator is at
        // 8 and the "=" follows it. Splitting at the first "=" would give 6 and cut the folder
        // name in two.
        const qsizetype separator = Row.lastIndexOf(kSeparator, limit - 1);
        if (separator >= 0 && separator + 1 < limit && Row[separator + 1] == u'=')
            return separator + 1;
    }
    return Row.indexOf(u'=');
}

QString RemoveBlanks(QString Text)
{
    // Sizes may be written with blanks between groups of digits; "1 234" becomes "1234", which
    // then parses as a number.
    Text.remove(u' ');
    return Text;
}

[[noreturn]] void NotAnInteger(const QString &Text)
{
    throw EConvertError(("'" + Text + "' is not a valid integer value").toStdString());
}

std::int64_t ParseDecimal(const QString &Text)
{
    // Strict, unlike LeadingNumber: an empty text or trailing letters raise EConvertError, and
    // from Reload that ends the load.
    bool ok = false;
    const qlonglong value = Text.toLongLong(&ok, 10);
    if (!ok)
        NotAnInteger(Text);
    return value;
}

// The number a size or ratio text begins with: digits with an optional sign.
std::int64_t LeadingNumber(const QString &Text)
{
    // Reads as far as the digits go and does not fail: "45%" gives 45, "-5%" gives -5 and an empty
    // text gives 0. That makes it fit for sorting columns with a suffix or without a value.
    qsizetype i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+'))
        negative = Text[i++] == u'-';
    std::int64_t value = 0;
    // Digits that could carry the value past 64 bits are dropped, so a very long number stops
    // growing instead of overflowing.
    for (; i < Text.size() && Text[i] >= u'0' && Text[i] <= u'9'; ++i)
        if (value < INT64_MAX / 10)
            value = value * 10 + (Text[i].unicode() - u'0');
    return negative ? -value : value;
}

std::uint32_t HexValue(const QString &Text)
{
    // An item without a value in this column sorts as zero instead of raising an error.
    if (Text.isEmpty())
        return 0;
    bool ok = false;
    const qulonglong value = Text.toULongLong(&ok, 16);
    // The value has to fit 32 bits and carry no sign. The "$" in the message marks the text as
    // hexadecimal.
    if (!ok || value > 0xFFFFFFFFull || Text.startsWith(u'-') || Text.startsWith(u'+'))
        NotAnInteger(u'$' + Text);
    return static_cast<std::uint32_t>(value);
}

// (1 - csize / usize) * 100 as a whole number, at least two characters wide, then "%".
QString RatioText(std::int64_t USize, std::int64_t CSize)
{
    // Avoids a division by zero for empty files.
    if (USize <= 0)
        return QStringLiteral("0%");
    const double ratio = (1.0 - double(CSize) / double(USize)) * 100.0;
    // Sizes of 200 and 50 give "75%", and 1000 and 950 give " 5%" with the leading blank. A
    // compressed size above the original one gives a negative ratio: 100 and 110 give "-10%".
    long long rounded = std::llround(ratio);
    QString text = QString::number(rounded);
    if (text.size() < 2)
        text.prepend(u' ');
    return text + u'%';
}

// The icon the desktop registers for a file name; one per extension for the whole run.
QIcon FileTypeIcon(const QString &Name, const QString &ExtensionKey)
{
    static QHash<QString, QIcon> known;
    const auto found = known.constFind(ExtensionKey);
    if (found != known.cend())
        return *found;
    static const QMimeDatabase database;
    // Matching by extension alone needs no file on disk, and the names of a listing need not exist
    // there.
    const QMimeType type = database.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
    // Falls back from the type's own icon to the generic icon of its kind and then to the style's
    // plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    // The fallback is stored as well, so an extension the theme does not know is looked up once.
    known.insert(ExtensionKey, icon);
    return icon;
}

const QCollator &CaseInsensitiveCollator()
{
    // Built on the first call and reused, so a change of the collation locale after that has no
    // effect here.
    static const QCollator collator = [] {
        QCollator c{CollationLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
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
        // These cases go to the base class without asking the handler, so a trigger that opens no
        // editor does not raise OnEditing, and neither does a call during an edit in progress.
        if (!Index.isValid() || this->state() == QAbstractItemView::EditingState || !opensEditor
            || !(this->model()->flags(Index) & Qt::ItemIsEditable))
            return TBase::edit(Index, Trigger, Event);
        // The handler is asked first; a refusal returns false, and no editor is created.
        return FOwner->AllowEdit(Index.row()) && TBase::edit(Index, Trigger, Event);
    }

    void startDrag(Qt::DropActions) override { StartViewDrag(this); }
    void dragEnterEvent(QDragEnterEvent *Event) override
    {
        // Accepts on entry whatever the target position, because Qt sends no move events after a
        // refused entry. DragOver decides about the position in dragMoveEvent.
        if (ViewDragSource(Event))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *Event) override
    {
        TBase::dragMoveEvent(Event); // scrolls near the edges
        // Has to follow the base call, which sets its own answer on the event.
        if (FOwner->DragOver(Event))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dropEvent(QDropEvent *Event) override
    {
        // The handler is asked again at the drop itself, so its answer for the final position
        // counts and not that of the last move.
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

// Hands the edited text to the owner's CommitEdit instead of the model's setData, so OnEdited and
// OnRename take part in storing it. Editors other than a line edit are ignored.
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
// Model

int TZipListModel::rowCount(const QModelIndex &Parent) const
{
    // The model is a flat table: a valid parent has no children, and neither method may report
    // them.
    return Parent.isValid() ? 0 : FOwner->ItemCount();
}

int TZipListModel::columnCount(const QModelIndex &Parent) const
{
    // Reports one column even when none is defined, so the caption in column 0 can still be shown.
    return Parent.isValid() ? 0 : std::max(1, FOwner->ColumnCount());
}

QVariant TZipListModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= FOwner->ItemCount())
        return QVariant();
    const TListItem &item = FOwner->FItems[Index.row()];
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Column 0 is the caption and column n is sub-item n - 1. Folder rows have no sub-items,
        // and value() gives an empty text for them instead of failing.
        return column == 0 ? item.Caption : item.SubItems.value(column - 1);
    case Qt::DecorationRole:
        // An ImageIndex of -1 means no icon; that is how SetShowIcons switches the icons off.
        if (column == 0 && FOwner->FImageListInUse && item.ImageIndex >= 0) {
            const QPixmap image = FOwner->FImageListInUse->Image(item.ImageIndex);
            if (!image.isNull())
                return image;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        // The alignment belongs to the columns of the report; the icon and list styles keep the
        // placement of their own view.
        if (column < FOwner->ColumnCount() && FOwner->ViewStyle() == vsReport)
            return QVariant::fromValue(FOwner->FColumns[column].Alignment | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TZipListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // The model reports one column when none is defined, so a section number can lie beyond
    // FColumns.
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= FOwner->ColumnCount())
        return QVariant();
    const TListColumn &column = FOwner->FColumns[Section];
    if (Role == Qt::DisplayRole)
        return column.Caption;
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.Alignment | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TZipListModel::flags(const QModelIndex &Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (Index.column() == 0)
        result |= Qt::ItemIsEditable;
    return result;
}

void TZipListModel::AllChanged()
{
    // An empty list has no first or last index to send.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// NewOrder[k] is the old row that moves to place k. It must name each row exactly once, since
// Items ends up with just the rows listed. Signal has to be false inside a model reset, where
// layout signals do not belong and the reset itself drops the persistent indexes.
void TZipListModel::Reorder(std::vector<TListItem> &Items, const std::vector<int> &NewOrder,
                            bool Signal)
{
    if (Signal)
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of NewOrder: for {2, 0, 1} it becomes {1, 2, 0}, so old row 0 is found at row 1.
    std::vector<int> newRowOf(NewOrder.size());
    for (std::size_t k = 0; k < NewOrder.size(); ++k)
        newRowOf[NewOrder[k]] = static_cast<int>(k);
    std::vector<TListItem> sorted;
    sorted.reserve(Items.size());
    for (int old : NewOrder)
        sorted.push_back(std::move(Items[old]));
    Items.swap(sorted);
    if (!Signal)
        return;
    // The selection and the current row live in persistent indexes. Moving these along keeps the
    // same items selected, not the same row numbers.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(this->index(newRowOf[index.row()], index.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------------------------
// Header

TSortHeader::TSortHeader(TZipListView *Owner)
    : QHeaderView(Qt::Horizontal, Owner)
    , FOwner(Owner)
{
    setSectionsClickable(true);
    // Qt's own indicator stays off because paintSection draws the arrow.
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionClicked, Owner,
            [Owner](int Section) { RunViewHandler(Owner, [&] { Owner->ColumnClick(Section); }); });
}

QPoint TSortHeader::ArrowPosition(const QRect &SectionRect, bool Pressed) const
{
    const QPixmap &arrow = FOwner->FSortDescending ? FOwner->FUpBitmap : FOwner->FDownBitmap;
    const int right = SectionRect.x() + SectionRect.width();
    // The arrow ends 4 pixels before the section's right edge, centred in height. For a section at
    // x 50 that is 100 wide and 20 high, an 8 by 8 arrow lands at (138, 6), and at (140, 8) while
    // pressed.
    QPoint position(right - arrow.width() - 4, (SectionRect.height() - arrow.height()) / 2);
    if (Pressed)
        position += QPoint(2, 2);
    return position;
}

void TSortHeader::paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const
{
    QHeaderView::paintSection(Painter, Rect, LogicalIndex);
    // Reload leaves FSortColumn at -1, so a fresh list shows no arrow until a column is clicked.
    if (LogicalIndex != FOwner->FSortColumn || !FOwner->FShowSortGlyph)
        return;
    const QPixmap &arrow = FOwner->FSortDescending ? FOwner->FUpBitmap : FOwner->FDownBitmap;
    Painter->save();
    // Keeps the arrow of a very narrow column from being drawn over its neighbour.
    Painter->setClipRect(Rect);
    Painter->drawPixmap(ArrowPosition(Rect, FPressed == LogicalIndex), arrow);
    Painter->restore();
}

void TSortHeader::mousePressEvent(QMouseEvent *Event)
{
    // Set before the base call, so the repaint it starts already shows the shifted arrow.
    if (Event->button() == Qt::LeftButton)
        FPressed = logicalIndexAt(Event->position().toPoint());
    QHeaderView::mousePressEvent(Event);
}

void TSortHeader::mouseReleaseEvent(QMouseEvent *Event)
{
    // Cleared before the base call, which emits sectionClicked and with it runs the sort and the
    // click handler.
    FPressed = -1;
    QHeaderView::mouseReleaseEvent(Event);
    viewport()->update();
}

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
    // The header has to be in place before the column widths are applied, as these are set on it
    // directly.
    report->setHeader(FHeader);
    report->setRootIsDecorated(false);
    report->setItemsExpandable(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setModel(FModel);
    FHeader->setSectionsClickable(true); // the tree view turns clicks off with its own sorting
    FReportView = report;

    auto *icons = new TInnerView<QListView>(this);
    icons->setModel(FModel);
    // setModel gives the view a selection model of its own, and replacing it does not delete it,
    // so it is deleted here. The swap has to come after setModel, which would otherwise install a
    // new one.
    QItemSelectionModel *own = icons->selectionModel();
    icons->setSelectionModel(report->selectionModel());
    delete own;
    icons->setMovement(QListView::Static);
    icons->setResizeMode(QListView::Adjust);
    icons->setUniformItemSizes(true);
    // Lays the items out 2000 at a time, so a long listing does not block the window.
    icons->setLayoutMode(QListView::Batched);
    icons->setBatchSize(2000);
    icons->setWordWrap(true);
    FIconView = icons;

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(FReportView),
                                    static_cast<QAbstractItemView *>(FIconView)}) {
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        // An edit starts from a click on an already selected row, or from EditCaption, which needs
        // no trigger.
        view->setEditTriggers(QAbstractItemView::SelectedClicked);
        view->setItemDelegate(new TListEditDelegate(this));
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->setDropIndicatorShown(false);
        // Key events arrive at the view and mouse events at its viewport, so the filter is needed
        // on both.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    // One connection serves both views because they share this selection model.
    connect(FReportView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &Selected, const QItemSelection &Deselected) {
                if (!OnChange)
                    return;
                // Ranges are walked by row, so a row is reported once and not once per column.
                // OnChange, the row count and the row's state are tested again each time, because
                // a handler may clear the event, reload the list or change the selection.
                auto notify = [this](const QItemSelection &Ranges, bool State) {
                    for (const QItemSelectionRange &range : Ranges)
                        for (int row = range.top(); row <= range.bottom(); ++row)
                            if (OnChange && row < ItemCount() && ItemSelected(row) == State)
                                OnChange(this, row, State);
                };
                // Deselections are reported first, so a handler that tracks one selected row ends
                // with the new one.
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
    // Deleting the views can still change the selection, and no handler should be called from a
    // view that is half gone.
    OnChange = nullptr;
    FImageListInUse = FLargeImages = FSmallImages = nullptr; // may be gone already
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(FReportView),
                                    static_cast<QAbstractItemView *>(FIconView)}) {
        view->removeEventFilter(this);
        view->viewport()->removeEventFilter(this);
    }
    // The icon view borrows the report view's selection model, so it goes before the report view.
    // The model goes last, since both views read from it.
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
    FShowIcons = Value;
    // Switching on fills the image list again; switching off sets the indexes to -1 and leaves the
    // image list alone.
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
    FShowColumns = Value;
    // Rebuilds the items but not the columns. A value switched on here needs a column with its tag
    // behind the first one, or Reload raises EListError at the first row that supplies it.
    if (FLoaded)
        Reload();
}

void TZipListView::SetMultiSelect(bool Value)
{
    FMultiSelect = Value;
    const auto mode =
        Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    // Both views get the mode, so a change of style does not change how many rows can be selected.
    FReportView->setSelectionMode(mode);
    FIconView->setSelectionMode(mode);
}

void TZipListView::SetFilterFolder(const QString &Value)
{
    FFilterFolder = Value;
    if (FFiltered)
        Reload();
}

void TZipListView::SetFilterWildcard(const QString &Value)
{
    FFilterWildcard = Value;
    // The wildcard applies with and without the folder filter, so this reloads whatever FFiltered
    // says.
    Reload();
}

void TZipListView::SetFiltered(bool Value)
{
    FFiltered = Value;
    Reload();
}

void TZipListView::SetViewStyle(TViewStyle Value)
{
    const bool changed = Value != FViewStyle;
    FViewStyle = Value;
    ApplyViewStyle();
    // The styles use two image sizes, held in separate lists, so the indexes are assigned anew for
    // the list now in use.
    if (changed && FShowIcons) {
        AssignIcons();
        FModel->AllChanged();
    }
}

void TZipListView::ApplyViewStyle()
{
    // Has to be read before the switch, since hiding a view takes the focus away from it.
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
        // Matches the 32-pixel images AssignIcons makes for this style; the other styles use 16.
        FIconView->setIconSize(QSize(32, 32));
        FIconView->setGridSize(QSize(96, 72));
        FStack->setCurrentWidget(FIconView);
        break;
    case vsSmallIcon:
        FIconView->setViewMode(QListView::ListMode);
        FIconView->setFlow(QListView::LeftToRight);
        FIconView->setWrapping(true);
        FIconView->setIconSize(QSize(16, 16));
        FIconView->setGridSize(QSize(160, 22));
        FStack->setCurrentWidget(FIconView);
        break;
    case vsList:
        FIconView->setViewMode(QListView::ListMode);
        // The flow sets this apart from small icons: items run down and wrap into a new column
        // instead of running across into a new row.
        FIconView->setFlow(QListView::TopToBottom);
        FIconView->setWrapping(true);
        FIconView->setIconSize(QSize(16, 16));
        FIconView->setGridSize(QSize(180, 20));
        FStack->setCurrentWidget(FIconView);
        break;
    }
    // The shared selection model and the model keep the selection and current row; the
    // list view only re-lays out, and only when it shows.
    if (FViewStyle != vsReport)
        FIconView->doItemsLayout();
    // The style just shown may be scrolled elsewhere, so the shared current row is brought into
    // sight.
    const QModelIndex current = FReportView->selectionModel()->currentIndex();
    if (current.isValid())
        ItemView()->scrollTo(current);
    // Focus given to this widget goes on to the view that shows; without the update it would go to
    // the hidden one.
    setFocusProxy(ItemView());
    if (hadFocus)
        ItemView()->setFocus();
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
    // Changed columns change the model's shape, so it is reset first. The widths follow because
    // the header knows the new sections after the reset. The reset also clears the selection.
    ResetModel();
    for (int i = 0; i < ColumnCount(); ++i)
        FHeader->resizeSection(i, FColumns[i].Width);
}

int TZipListView::ColumnWidth(int Index) const
{
    // Read from the header, since a width the user drags is not written back to FColumns. A later
    // ApplyColumns therefore returns to the width stored there.
    return FHeader->sectionSize(Index);
}

void TZipListView::SetColumnWidth(int Index, int Width)
{
    FColumns.at(Index).Width = Width;
    FHeader->resizeSection(Index, Width);
}

// A tag in column 3 gives 2. The result is -1 both for a tag that has no column and for one in
// column 0, whose text is the caption.
int TZipListView::SubItemIndexOfTag(int Tag) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (FColumns[i].Tag == Tag)
            return i - 1;
    return -1;
}

QString TZipListView::ItemTextOfTag(int Row, int Tag) const
{
    const int column = SubItemIndexOfTag(Tag) + 1;
    // Tells the two meanings of -1 apart: the caption is returned only when column 0 really
    // carries the tag.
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
    // A tag is the number of a field in the listing row, and Reload files the fields by it. Tag 0,
    // the name, is added regardless of FShowColumns; tag t depends on entry t - 1 of that set.
    static const TDefault defaults[] = {
        {"File Name", 150, 0},       {"File Path", 150, 1},
        {"File Date", 120, 2},       {"File Size", 100, 3},
        {"Compressed Size", 100, 4}, {"Ratio", 100, 5},
        {"Comment", 100, 6},         {"CRC", 100, 7},
        {"Encrypted", 100, 8},       {"Attributes", 50, 9},
    };
    FColumns.clear();
    for (const TDefault &column : defaults)
        if (column.Tag == 0 || FShowColumns.Contains(TShowColumn(column.Tag - 1)))
            FColumns.push_back(
                {QString::fromLatin1(column.Caption), column.Width, column.Tag, Qt::AlignLeft});
    ApplyColumns();
}

void TZipListView::Loaded()
{
    // Set first, so the methods called from here already see the view as loaded. This runs once,
    // from the first showing or the first LoadListing, whichever comes earlier.
    FLoaded = true;
    // Default columns are built only when none were added before, so custom columns have to be
    // added before this point.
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

// --- loading

void TZipListView::ResetModel()
{
    // An empty reset makes the views read everything again; the data has to be in its new state
    // before the call.
    FModel->BeginReset();
    FModel->EndReset();
}

void TZipListView::ClearItems()
{
    FItems.clear();
    // Tells a CommitEdit in progress that its row number no longer stands for the edited item.
    ++FLoadCount;
    ResetModel();
}

void TZipListView::ClearListing()
{
    // The index goes together with the rows, since its groups hold row numbers. Columns, filters
    // and sort settings stay.
    FKeptListing.Clear();
    FGroups.clear();
    FRowGroup.clear();
    FRowKeyEnd.clear();
    FFolderRows.clear();
    ClearItems();
}

void TZipListView::LoadListing(const TListing &Listing)
{
    if (!FLoaded)
        Loaded();
    FKeptListing = Listing;
    // Must be called here and not left to Reload, which indexes again only when the row count
    // differs. A new listing of equal length would be read with the old key positions.
    IndexKeptListing();
    Reload();
}

void TZipListView::IndexKeptListing()
{
    // Builds three things: the key end of each row, the group of each row, and the groups sorted
    // by folded key. BuildFolderRows relies on that sorting for its search.
    const QStringList &rows = FKeptListing.Strings;
    const int count = static_cast<int>(rows.size());
    FGroups.clear();
    FRowGroup.assign(count, 0);
    FRowKeyEnd.assign(count, -1);
    QHash<QString, int> byFolded;
    int previous = -1;
    // Points into the kept rows, which do not change during the loop, so no key is copied for the
    // comparison.
    QStringView previousKey;
    for (int i = 0; i < count; ++i) {
        const QString &row = rows[i];
        const qsizetype end = KeyEnd(row);
        FRowKeyEnd[i] = static_cast<int>(end);
        // A row without a key joins the group of the empty key and so counts as lying in the top
        // folder.
        const QStringView key = end < 0 ? QStringView() : QStringView(row).left(end);
        // Rows of one folder mostly follow each other.
        if (previous >= 0 && key == previousKey) {
            // The shortcut compares the exact spelling, which saves folding and looking up the key
            // for a run of rows.
            FRowGroup[i] = previous;
            FGroups[previous].Rows.push_back(i);
            continue;
        }
        // Keys with the same folded text share one group, which keeps the spelling and number of
        // its first row.
        QString folded = FoldText(key.toString());
        auto found = byFolded.constFind(folded);
        int group;
        if (found == byFolded.cend()) {
            group = static_cast<int>(FGroups.size());
            byFolded.insert(folded, group);
            FGroups.push_back({key.toString(), std::move(folded), i, {}});
        } else {
            group = *found;
        }
        FGroups[group].Rows.push_back(i);
        FRowGroup[i] = group;
        previous = group;
        previousKey = key;
    }
    // Sorts group numbers rather than the groups, because the old numbers are needed afterwards to
    // correct FRowGroup.
    std::vector<int> order(FGroups.size());
    for (std::size_t g = 0; g < order.size(); ++g)
        order[g] = static_cast<int>(g);
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return FGroups[a].Folded < FGroups[b].Folded; });
    std::vector<int> newIndex(FGroups.size());
    std::vector<TKeyGroup> sorted;
    sorted.reserve(FGroups.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        // If old group 2 sorts first, newIndex[2] is 0, and the rows that carried 2 carry 0 after
        // the last loop.
        newIndex[order[k]] = static_cast<int>(k);
        sorted.push_back(std::move(FGroups[order[k]]));
    }
    FGroups.swap(sorted);
    for (int &group : FRowGroup)
        group = newIndex[group];
}

void TZipListView::BuildFolderRows(std::vector<int> &KeptRows)
{
    // With "/" as separator and the filter "docs/", the rows of "docs/" are kept, while "docs/a/"
    // and "docs/a/b/" together give one folder row "a". Comparison uses the folded text, so the
    // filter may be spelled differently from the listing.
    const QString lowFilter = FoldText(FFilterFolder);
    auto first =
        std::lower_bound(FGroups.begin(), FGroups.end(), lowFilter,
                         [](const TKeyGroup &g, const QString &f) { return g.Folded < f; });
    // Without an exact match KeptRows stays empty, though folder rows may still follow from deeper
    // keys.
    if (first != FGroups.end() && first->Folded == lowFilter)
        KeptRows = first->Rows;
    if (!FShowFolders)
        return;
    // Every folder key below the filter names the sub-folder that leads to it; the spelling of
    // the earliest row wins.
    struct TCandidate
    {
        QString Name;
        int FirstRow;
    };
    QHash<QString, TCandidate> names;
    // The groups are sorted, so those that begin with the filter stand together from first on, and
    // the loop can stop at the first one that does not.
    for (auto g = first; g != FGroups.end() && g->Folded.startsWith(lowFilter); ++g) {
        if (g->Folded == lowFilter)
            continue;
        QString name;
        if (!lowFilter.isEmpty()) {
            // The filter's length is cut from the unfolded key, so the name keeps its spelling.
            // This counts on folding not changing the length of the text.
            name = g->Key.mid(FFilterFolder.size());
            if (name.endsWith(kSeparator))
                name.chop(1);
        } else {
            name = g->Key;
        }
        // Keeps the first level below the filter: "a/b" becomes "a".
        const qsizetype cut = name.indexOf(kSeparator);
        if (cut >= 0)
            name.truncate(cut);
        const QString folded = FoldText(name);
        auto found = names.find(folded);
        if (found == names.end())
            names.insert(folded, {name, g->FirstRow});
        else if (g->FirstRow < found->FirstRow)
            *found = {name, g->FirstRow};
    }
    // The hash gives the names in no fixed order, so they are sorted before use.
    FFolderRows.reserve(names.size());
    for (const TCandidate &candidate : std::as_const(names))
        FFolderRows.append(candidate.Name);
    const QCollator &collator = CaseInsensitiveCollator();
    std::sort(FFolderRows.begin(), FFolderRows.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

void TZipListView::Reload()
{
    // Declared before endReset and therefore destroyed after it: the model reset ends while
    // drawing is still suspended, and the window repaints once at the end.
    TUpdatesSuspended suspended(this);
    FFolderRows.clear();
    const int count = FKeptListing.Count();
    // A safeguard for an index that does not fit the kept rows, as its positions are used below
    // without a further test.
    if (static_cast<int>(FRowGroup.size()) != count)
        IndexKeptListing();

    std::vector<int> kept;
    if (FFiltered) {
        BuildFolderRows(kept);
    } else {
        kept.resize(count);
        for (int i = 0; i < count; ++i)
            kept[i] = i;
    }
    const QStringList &rows = FKeptListing.Strings;
    // The name of a row, from behind its key to the first tab. A row without a key has a key end
    // of -1, so the name starts at 0.
    auto field0 = [&](int Row) {
        const QString &row = rows[Row];
        const qsizetype start = FRowKeyEnd[Row] + 1;
        const qsizetype tab = row.indexOf(u'\t', start);
        return QStringView(row).mid(start, (tab < 0 ? row.size() : tab) - start);
    };
    if (!FFilterWildcard.isEmpty()) {
        // An invalid mask fails here, before the items are touched.
        const TFileMask mask(FFilterWildcard.toStdString());
        // A mask that lets every name pass needs no test per row.
        if (!mask.EveryName()) {
            std::vector<int> matching;
            for (int row : kept)
                if (mask.Selects(field0(row).toString().toStdString()))
                    matching.push_back(row);
            kept.swap(matching);
        }
    }

    FItems.clear();
    // The item positions change here, so a caption edit that is still being committed must not
    // store its text.
    ++FLoadCount;
    FModel->BeginReset();
    // Makes SortItems reorder the items without layout signals while the reset is open.
    FResetting = true;
    struct TEndReset
    {
        TZipListView *View;
        ~TEndReset()
        {
            // Runs on an exception too, so a row that fails to parse leaves the items built so far
            // and a model that is out of its reset. The flag is cleared first, so a sort started
            // by the reset signal uses layout signals again.
            View->FResetting = false;
            View->FModel->EndReset();
        }
    } endReset{this};

    const int columns = ColumnCount();
    int subOfTag[10];
    // The column of each tag is looked up once here instead of for each field of each row.
    for (int tag = 0; tag < 10; ++tag)
        subOfTag[tag] = SubItemIndexOfTag(tag);
    auto place = [&](TListItem &Item, int Tag, const QString &Text) {
        const int sub = subOfTag[Tag];
        // Raised when a value is to be shown but its tag has no column, or sits in column 0, where
        // the caption goes.
        if (sub < 0 || sub >= Item.SubItems.size())
            throw EListError("List index out of bounds (" + std::to_string(sub) + ")");
        Item.SubItems[sub] = Text;
    };
    const bool ratio = FShowColumns.Contains(scRatio);
    const bool attributes = FShowColumns.Contains(scAttributes);

    FItems.reserve(kept.size() + FFolderRows.size() + 1);
    for (int i : kept) {
        const QString &row = rows[i];
        const qsizetype start = FRowKeyEnd[i] + 1;
        const qsizetype firstTab = row.indexOf(u'\t', start);
        // A row without a tab or with an empty name gives no item.
        if (firstTab < 0 || firstTab == start)
            continue;
        TListItem item;
        item.Caption = row.mid(start, firstTab - start);
        // The row number in the kept listing, which stays valid through sorting. Folder rows carry
        // -1 instead, and that is how the rest of the code tells them apart.
        item.Data = i;
        item.SubItems = QStringList(columns);
        std::int64_t usize = 0, csize = 0;
        qsizetype p = firstTab + 1;
        qsizetype lastTab = firstTab;
        int n = 1;
        // Each field from 1 on ends with a tab, so n is both the field's number and its tag. The
        // text behind the last tab is not visited here and becomes the attributes.
        for (qsizetype tab; (tab = row.indexOf(u'\t', p)) >= 0; p = tab + 1, ++n) {
            lastTab = tab;
            // Field 5 is skipped because the ratio is worked out from the sizes; fields past 8
            // have no column.
            if (n > 8 || n == 5)
                continue;
            const QString field = row.mid(p, tab - p);
            if (FShowColumns.Contains(TShowColumn(n - 1)))
                place(item, n, field);
            // The sizes are parsed even when their columns are hidden, since the ratio may need
            // them. A field that is not a number raises EConvertError.
            if (n == 3)
                usize = ParseDecimal(RemoveBlanks(field));
            else if (n == 4)
                csize = ParseDecimal(RemoveBlanks(field));
        }
        if (ratio)
            place(item, 5, RatioText(usize, csize));
        if (attributes)
            place(item, 9, row.mid(lastTab + 1));
        FItems.push_back(std::move(item));
    }

    if (FShowFolders) {
        // Added after the folder names were sorted, so it stands first.
        if (!FFilterFolder.isEmpty())
            FFolderRows.prepend(kUpFolder);
        std::vector<TListItem> folders;
        folders.reserve(FFolderRows.size());
        for (const QString &name : std::as_const(FFolderRows))
            folders.push_back({name, -1, {}, -1});
        // The folder rows go in front as one block, so the file items are shifted once.
        FItems.insert(FItems.begin(), std::make_move_iterator(folders.begin()),
                      std::make_move_iterator(folders.end()));
    }

    // Sorts by name, ascending, with column 0 set just for this call. The -1 afterwards means no
    // column has been chosen, so no arrow shows and a first click on the name column sorts upwards
    // instead of reversing.
    FSortDescending = false;
    FSortColumn = 0;
    FLastClickedColumn = 0;
    SortItems();
    FSortColumn = -1;
    FLastClickedColumn = -1;
    if (FShowIcons)
        AssignIcons();
    if (FAutoSizeColumns && !FItems.empty())
        FitColumns();
    FHeader->viewport()->update();
}

// --- icons and column widths

void TZipListView::AssignIcons()
{
    // Both lists must be set, whichever style shows; without them the items keep the indexes they
    // have.
    if (!FLargeImages || !FSmallImages)
        return;
    const bool large = FViewStyle == vsIcon;
    FImageListInUse = large ? FLargeImages : FSmallImages;
    FImageListInUse->Clear();
    const int size = large ? 32 : 16;
    FImageListInUse->SetImageSize(QSize(size, size));
    // The folder picture is added right after the clearing, so it has index 0, which the folder
    // rows below use. White counts as transparent.
    FImageListInUse->AddMasked(large ? FFolderBig : FFolderSmall, Qt::white);
    // The cache holds positions in the list just cleared, so the two must be emptied together.
    FIconCache.clear();
    for (TListItem &item : FItems) {
        if (item.Data == -1) {
            item.ImageIndex = 0;
            continue;
        }
        const qsizetype dot = item.Caption.lastIndexOf(u'.');
        // The key starts at the last dot, so "a.tar.gz" is looked up as ".gz". Names without a dot
        // share the empty key and thus one icon.
        const QString key = dot < 0 ? QString() : FoldText(item.Caption.mid(dot));
        const auto found = FIconCache.constFind(key);
        if (found != FIconCache.cend()) {
            item.ImageIndex = *found;
            continue;
        }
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

void TZipListView::FitColumns()
{
    const QFontMetrics metrics(font());
    // Room for the arrow plus the 4 pixels ArrowPosition leaves beside it.
    const int glyph = FShowSortGlyph ? FUpBitmap.width() + 4 : 0;
    auto measure = [&](const QString &Text) {
        // The two added letters serve as margin on both sides of the text.
        return metrics.horizontalAdvance(QLatin1Char('W') + Text + QLatin1Char('W')) + glyph;
    };
    for (int c = 0; c < ColumnCount(); ++c) {
        // Starts from the present width, so a column can grow here but not shrink.
        int width = std::max(ColumnWidth(c), measure(FColumns[c].Caption));
        for (const TListItem &item : FItems)
            width = std::max(width, measure(c == 0 ? item.Caption : item.SubItems.value(c - 1)));
        SetColumnWidth(c, width);
    }
}

// --- selection

bool TZipListView::ItemSelected(int Row) const
{
    return FReportView->selectionModel()->isRowSelected(Row, QModelIndex());
}

void TZipListView::SetItemSelected(int Row, bool Selected)
{
    const QModelIndex index = FModel->index(Row, 0);
    if (!index.isValid())
        return;
    // The selection model does not enforce the view's selection mode, so in single selection the
    // other rows have to be cleared explicitly.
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
    // The selection model gives the rows in no promised order. Sorting them also makes SelectedRow
    // return the topmost one.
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
    const QModelIndex current = FReportView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TZipListView::SetFocusedRow(int Row)
{
    // Moves the focus without touching the selection.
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
    // Counts as a trigger that opens the editor at once, so the inner view's edit asks AllowEdit
    // before it starts.
    ItemView()->edit(index);
}

bool TZipListView::AllowEdit(int Row)
{
    bool allow = true;
    // Without a handler editing is allowed. When RunViewHandler reports false the edit is refused,
    // whatever the handler had set.
    if (OnEditing && !RunViewHandler(this, [&] { OnEditing(this, Row, allow); }))
        return false;
    return allow;
}

void TZipListView::CommitEdit(int Row, QString S)
{
    const quint64 loadCount = FLoadCount;
    // Storing happens in the same guarded call, so an exception from OnEdited leaves the caption
    // as it was.
    RunViewHandler(this, [&] {
        if (OnEdited)
            OnEdited(this, Row, S);
        // A handler that reloaded the list has replaced the edited item.
        if (loadCount != FLoadCount || Row < 0 || Row >= ItemCount())
            return;
        // Changes the shown item alone. The kept listing still has the old name, so a Reload
        // brings that back unless a new listing was loaded. The list is not sorted again either.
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
    // The answer stays no without a known source or a handler, and a failed handler counts as a no
    // even if it had already accepted.
    if (source && OnDragOver && !RunViewHandler(this, [&] {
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
    RunViewHandler(this, [&] { OnDragDrop(this, source, Event->position().toPoint()); });
}

bool TZipListView::eventFilter(QObject *Watched, QEvent *Event)
{
    // Uses both inner views, which is why the destructor removes this filter before it deletes
    // them.
    const bool view = Watched == FReportView || Watched == FIconView;
    const bool viewport = Watched == FReportView->viewport() || Watched == FIconView->viewport();
    // A key that a caption editor leaves unhandled (Enter confirming the edit) travels on to
    // the view; it was typed into the editor, not into the list.
    const QWidget *focus = QApplication::focusWidget();
    // True when the focus lies in a child of the view, such as the caption editor, and not in the
    // view itself.
    const bool editorKey =
        view && focus && focus != Watched && static_cast<QWidget *>(Watched)->isAncestorOf(focus);
    if (editorKey && (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease))
        return QWidget::eventFilter(Watched, Event);
    bool handled = false;
    const bool ran = RunViewHandler(this, [&] {
        if (view && Event->type() == QEvent::KeyPress && OnKeyPress) {
            OnKeyPress(this, static_cast<QKeyEvent *>(Event), handled);
        } else if (view && Event->type() == QEvent::KeyRelease && OnKeyUp) {
            OnKeyUp(this, static_cast<QKeyEvent *>(Event));
        } else if (viewport && Event->type() == QEvent::MouseButtonDblClick && OnDblClick) {
            // The view still sees the double click, so the release behind it starts no edit.
            OnDblClick(this);
        }
    });
    // Only the key press handler can mark an event as handled, and it then does not reach the
    // view. An event whose handler failed stops here as well.
    if (!ran || handled)
        return true;
    return QWidget::eventFilter(Watched, Event);
}

// --- sorting

namespace {

enum TKeyKind { kkText, kkNumber, kkHex };

TKeyKind KeyKindOfTag(int Tag)
{
    // Both sizes and the ratio sort by value, since as text "1000" would come before "999".
    if (Tag == 3 || Tag == 4 || Tag == 5)
        return kkNumber;
    if (Tag == 7)
        return kkHex;
    return kkText;
}

} // namespace

int TZipListView::CompareItems(int Row1, int Row2) const
{
    const TListItem &a = FItems.at(Row1), &b = FItems.at(Row2);
    const bool folderA = a.Data == -1, folderB = b.Data == -1;
    // Folder rows stand before files in both directions, so the direction is not applied here.
    if (folderA != folderB)
        return folderA ? -1 : 1;
    const int direction = FSortDescending ? -1 : 1;
    if (folderA) {
        // Folder rows have nothing but a name, so under another column they count as equal, and so
        // does any pair with an up-folder row.
        if (FSortColumn != 0 || a.Caption == kUpFolder || b.Caption == kUpFolder)
            return 0;
        return direction * CompareLocaleText(a.Caption, b.Caption);
    }
    // Covers the -1 that Reload sets as well as a column that is gone; files then go by name.
    if (FSortColumn <= 0 || FSortColumn >= ColumnCount())
        return direction * CompareLocaleText(a.Caption, b.Caption);
    const QString textA = RemoveBlanks(a.SubItems.value(FSortColumn - 1));
    const QString textB = RemoveBlanks(b.SubItems.value(FSortColumn - 1));
    int result;
    switch (KeyKindOfTag(FColumns[FSortColumn].Tag)) {
    case kkNumber: {
        const std::int64_t x = LeadingNumber(textA), y = LeadingNumber(textB);
        // Compared rather than subtracted, as a difference of two 64-bit values could overflow.
        result = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case kkHex: {
        const std::uint32_t x = HexValue(textA), y = HexValue(textB);
        result = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    default:
        result = CompareLocaleText(textA, textB);
    }
    return direction * result;
}

// The order of CompareItems, reached with keys computed once per item: ".." rows keep the
// head, folder rows follow (by name only when the name column is sorted), then the files.
void TZipListView::SortItems()
{
    const int count = ItemCount();
    if (count == 0)
        return;
    // Split into three groups that are sorted apart and joined at the end, so folders stay in
    // front without a test in each comparison.
    std::vector<int> upRows, folderRows, fileRows;
    for (int i = 0; i < count; ++i) {
        if (FItems[i].Data != -1)
            fileRows.push_back(i);
        else if (FItems[i].Caption == kUpFolder)
            upRows.push_back(i);
        else
            folderRows.push_back(i);
    }
    const bool descending = FSortDescending;
    const QCollator &collator = LocaleCollator();
    auto sortByText = [&](std::vector<int> &Rows, auto TextOf) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(Rows.size());
        // Making a key costs more than comparing two, so each row gets its key once before the
        // sort.
        for (int row : Rows)
            keys.push_back(collator.sortKey(TextOf(row)));
        std::vector<int> order(Rows.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(k);
        // Descending swaps the operands instead of reversing the result, so rows with equal keys
        // keep their present order in both directions.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return descending ? keys[b].compare(keys[a]) < 0 : keys[a].compare(keys[b]) < 0;
        });
        std::vector<int> sorted;
        sorted.reserve(Rows.size());
        for (int k : order)
            sorted.push_back(Rows[k]);
        Rows.swap(sorted);
    };
    auto sortByNumber = [&](std::vector<int> &Rows, auto ValueOf) {
        using TValue = decltype(ValueOf(0));
        // The row number travels with its value, so no text is parsed during the comparisons.
        std::vector<std::pair<TValue, int>> keyed;
        keyed.reserve(Rows.size());
        for (int row : Rows)
            keyed.emplace_back(ValueOf(row), row);
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        for (std::size_t k = 0; k < keyed.size(); ++k)
            Rows[k] = keyed[k].second;
    };
    auto caption = [this](int Row) { return FItems[Row].Caption; };

    // Under another column the folder rows keep the order they have.
    if (FSortColumn == 0)
        sortByText(folderRows, caption);
    if (FSortColumn <= 0 || FSortColumn >= ColumnCount()) {
        sortByText(fileRows, caption);
    } else {
        const int sub = FSortColumn - 1;
        auto text = [this, sub](int Row) { return RemoveBlanks(FItems[Row].SubItems.value(sub)); };
        switch (KeyKindOfTag(FColumns[FSortColumn].Tag)) {
        case kkNumber:
            sortByNumber(fileRows, [&](int Row) { return LeadingNumber(text(Row)); });
            break;
        case kkHex:
            sortByNumber(fileRows, [&](int Row) { return HexValue(text(Row)); });
            break;
        default:
            sortByText(fileRows, text);
        }
    }

    std::vector<int> order;
    order.reserve(count);
    order.insert(order.end(), upRows.begin(), upRows.end());
    order.insert(order.end(), folderRows.begin(), folderRows.end());
    order.insert(order.end(), fileRows.begin(), fileRows.end());
    // Comes last, so a value HexValue refuses raises its error before an item has moved. Inside
    // Reload the layout signals are left out because the model is being reset.
    FModel->Reorder(FItems, order, !FResetting);
}

void TZipListView::ColumnClick(int Column)
{
    // The handler runs before the sort and still sees the previous sort column and direction.
    if (OnColumnClick)
        OnColumnClick(this, Column);
    FSortColumn = Column;
    // Clicking column 3 twice sorts it up and then down; a click on column 2 after that starts
    // upwards again.
    FSortDescending = Column == FLastClickedColumn ? !FSortDescending : false;
    FLastClickedColumn = Column;
    SortItems();
    // The whole header repaints, so the arrow of the previous column goes with it.
    FHeader->viewport()->update();
}

void AddMainWindowColumns(TZipListView &List)
{
    // The order here is the order on screen, and the tag ties each column to its field, so the
    // path can stand last. The name has to stay first, because column 0 shows the caption. Call
    // this before the view is loaded: afterwards the default columns exist and these would be
    // added behind them. The blanks at the end of right-aligned captions keep the text clear of
    // the edge where the sort arrow is drawn.
    const struct
    {
        const char *Caption;
        int Tag, Width;
        Qt::Alignment Alignment;
    } columns[] = {
        {"Nome", 0, 150, Qt::AlignLeft},
        {"Data", 2, 115, Qt::AlignLeft},
        {"Grandezza   ", 3, 100, Qt::AlignRight},
        {"Compresso   ", 4, 110, Qt::AlignRight},
        {"Ratio    ", 5, 50, Qt::AlignRight},
        {"Commento", 6, 100, Qt::AlignLeft},
        {"CRC", 7, 100, Qt::AlignLeft},
        {"Criptato", 8, 100, Qt::AlignLeft},
        {"Attributi     ", 9, 100, Qt::AlignRight},
        {"Path", 1, 150, Qt::AlignLeft},
    };
    for (const auto &column : columns)
        List.AddColumn(QString::fromLatin1(column.Caption), column.Width, column.Tag,
                       column.Alignment);
}
