// Finding, filtering and selecting: the search bar's buttons, the selection commands, the list's
// view styles and the find window.
#include "engine/ZipArchive.h"
#include "ui/FindWindow.h"
#include "ui/MainWindow.h"
#include "views/ZipListView.h"
#include "views/ZipTreeView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

namespace {

// The mask of a search box; an ill-formed one raises the mask error before anything is changed.
TFileMask MaskOf(const QString &Mask)
{
    return TFileMask(Mask.toStdString());
}

// What Find stops at: a name the mask takes; an empty one (a folder entry's) is passed over.
bool Found(const std::string &Name, const TFileMask &Mask)
{
    return !Name.empty() && Mask.Selects(Name);
}

bool Found(const QString &Name, const TFileMask &Mask)
{
    return Found(Name.toStdString(), Mask);
}

// The rows as contiguous ranges, so that a selection over thousands of rows is one change.
QItemSelection RowRanges(const TZipListView &List, const std::vector<int> &Rows)
{
    QItemSelection ranges;
    const QAbstractItemModel *model = List.ReportView()->model();
    for (std::size_t i = 0; i < Rows.size();) {
        std::size_t last = i;
        while (last + 1 < Rows.size() && Rows[last + 1] == Rows[last] + 1)
            ++last;
        ranges.append(QItemSelectionRange(model->index(Rows[i], 0), model->index(Rows[last], 0)));
        i = last + 1;
    }
    return ranges;
}

void ApplyToRows(TZipListView &List, const std::vector<int> &Rows,
                 QItemSelectionModel::SelectionFlags Command)
{
    if (!Rows.empty())
        List.ReportView()->selectionModel()->select(RowRanges(List, Rows),
                                                    Command | QItemSelectionModel::Rows);
}

// The boxes of the search bar take Ctrl+A for their own select-all; the main menu's selection
// keys act wherever the focus is in the window, so the boxes leave those keys to the menu.
class TMenuKeysFirst : public QObject
{
public:
    TMenuKeysFirst(QObject *Parent, QList<QAction *> Actions)
        : QObject(Parent)
        , FActions(std::move(Actions))
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::ShortcutOverride) {
            const QKeySequence key(static_cast<QKeyEvent *>(Event)->keyCombination());
            for (const QAction *action : std::as_const(FActions))
                if (action->isEnabled() && action->shortcut() == key)
                    return true; // not taken by the box: the menu's shortcut runs
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QList<QAction *> FActions;
};

} // namespace

void TMainWindow::BindFindCommands()
{
    Bind(FindFileAction, &TMainWindow::FindFileClicked, false);
    Bind(SelectAllAction, &TMainWindow::SelectAllClicked, false);
    Bind(ListSelectAllAction, &TMainWindow::SelectAllClicked, false);
    Bind(DeselectAllAction, &TMainWindow::DeselectAllClicked, false);
    Bind(ListDeselectAllAction, &TMainWindow::DeselectAllClicked, false);
    Bind(InvertSelectionAction, &TMainWindow::InvertSelectionClicked, false);
    Bind(ListInvertSelectionAction, &TMainWindow::InvertSelectionClicked, false);
    Bind(LargeIconsAction, &TMainWindow::LargeIconsClicked, false);
    Bind(SmallIconsAction, &TMainWindow::SmallIconsClicked, false);
    Bind(ListStyleAction, &TMainWindow::ListStyleClicked, false);
    Bind(DetailsStyleAction, &TMainWindow::DetailsStyleClicked, false);

    const struct
    {
        QPushButton *Button;
        void (TMainWindow::*Handler)();
        bool UsesEngine;
    } buttons[] = {
        // Filtering and selecting by mask go through every row, letting the window process its
        // events on the way: they run as commands, which "Interrompi" stops.
        {ApplyFilterButton, &TMainWindow::ApplyFilterClicked, true},
        {SelectByMaskButton, &TMainWindow::SelectByMaskClicked, true},
        {DeselectByMaskButton, &TMainWindow::DeselectByMaskClicked, true},
        // Finding reads the archive's names, which an engine operation may be changing.
        {FindButton, &TMainWindow::FindClicked, true},
    };
    auto *menuKeys =
        new TMenuKeysFirst(this, {SelectAllAction, DeselectAllAction, InvertSelectionAction});
    FilterEdit->installEventFilter(menuKeys);
    FindEdit->installEventFilter(menuKeys);
    for (const auto &b : buttons) {
        b.Button->setEnabled(true);
        connect(b.Button, &QPushButton::clicked, this, [this, b] {
            if (b.UsesEngine)
                RunCommand([&] { (this->*b.Handler)(); });
            else
                RunHandler([&] { (this->*b.Handler)(); });
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Filtering and selecting

void TMainWindow::ApplyFilterClicked()
{
    const QString wildcard = FilterEdit->text();
    // An ill-formed wildcard is refused: kept by the list, it would fail every later reload.
    if (!wildcard.isEmpty())
        MaskOf(wildcard);
    TZipListView &list = *EntryList;
    list.OnFilterProgress = [this](TZipListView *, int Done, int Total) { LoopStep(Done, Total); };
    TScopeExit done([&] {
        list.OnFilterProgress = nullptr;
        ProgressBar->setValue(0);
    });
    list.SetFilterWildcard(wildcard);
}

void TMainWindow::SelectByMask(bool Selected)
{
    TZipListView &list = *EntryList;
    const TFileMask mask = MaskOf(FilterEdit->text());
    std::vector<int> rows;
    const int count = list.ItemCount();
    rows.reserve(count);
    TScopeExit done([&] { ProgressBar->setValue(0); });
    // Every row is tested before any changes, so an ill-formed mask or a stop leaves the
    // selection alone. The rows are those of one load: a list loaded again meanwhile (another
    // folder chosen while the events were processed) ends the command.
    const quint64 load = list.LoadCount();
    for (int row = 0; row < count; ++row) {
        if (row % 128 == 0) {
            LoopStep(row, count);
            if (list.LoadCount() != load)
                return;
        }
        if (mask.Selects(list.ItemCaption(row).toStdString()))
            rows.push_back(row);
    }
    ApplyToRows(list, rows, Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void TMainWindow::SelectByMaskClicked()
{
    SelectByMask(true);
}

void TMainWindow::DeselectByMaskClicked()
{
    SelectByMask(false);
}

void TMainWindow::SelectAllClicked()
{
    EntryList->ItemView()->selectAll();
}

void TMainWindow::DeselectAllClicked()
{
    EntryList->ClearSelection();
}

void TMainWindow::InvertSelectionClicked()
{
    TZipListView &list = *EntryList;
    std::vector<int> rows(list.ItemCount());
    for (int row = 0; row < list.ItemCount(); ++row)
        rows[row] = row;
    ApplyToRows(list, rows, QItemSelectionModel::Toggle);
}

void TMainWindow::LargeIconsClicked()
{
    EntryList->SetViewStyle(vsIcon);
}

void TMainWindow::SmallIconsClicked()
{
    EntryList->SetViewStyle(vsSmallIcon);
}

void TMainWindow::ListStyleClicked()
{
    EntryList->SetViewStyle(vsList);
}

void TMainWindow::DetailsStyleClicked()
{
    EntryList->SetViewStyle(vsReport);
}

// ---------------------------------------------------------------------------------------------
// Finding

void TMainWindow::FindFileClicked()
{
    auto *form = new TFindWindow(this);
    form->show();
}

void TMainWindow::FindClicked()
{
    FindNext(FindEdit->text(), FindEdit);
}

void TMainWindow::FindNext(const QString &Mask, QWidget *FindBox)
{
    TZipListView &list = *EntryList;
    // Each pass starts the bar at 0 with its own length; the engine's progress events set their
    // range again afterwards, since their total differs from the remembered one. The bar moves
    // at most once a frame: each position set repaints it at once, which over a hundred
    // thousand names took longer than the search itself.
    // Each time the bar moves the window processes its events, so "Interrompi" gets through:
    // a stop ends the search where it stands.
    QElapsedTimer sinceShown;
    auto respond = [&] {
        QApplication::processEvents();
        if (Archive->StopRequested()) {
            Archive->ClearStop();
            throw EOperationStopped();
        }
    };
    auto startPass = [&](int Length) {
        ProgressBar->setValue(0);
        ProgressBar->setMinimum(0);
        ProgressBar->setMaximum(qMax(Length, 1));
        FProgressMax = Length;
        FProgressShift = 0;
        sinceShown.start();
        respond();
    };
    auto step = [&](int Done) {
        if (Done == FProgressMax || ((Done & 127) == 0 && sinceShown.elapsed() >= 16)) {
            ProgressBar->setValue(qMin(Done, ProgressBar->maximum()));
            sinceShown.start();
            respond();
        }
    };
    auto selectRow = [&list](int Row) {
        list.SetItemSelected(Row, true);
        list.SetFocusedRow(Row);
        list.ScrollToRow(Row);
        list.setFocus();
    };

    ProgressBar->setValue(0);
    ProgressBar->setMinimum(0);
    if (Mask.isEmpty()) {
        QApplication::processEvents();
        return;
    }
    const TFileMask fileMask = MaskOf(Mask);

    int start = 0;
    const int cur = list.SelectedRow();
    if (cur >= 0) {
        list.ClearSelection();
        startPass(list.ItemCount() - cur);
        for (int row = cur + 1; row < list.ItemCount(); ++row) {
            step(row - cur);
            if (Found(list.ItemCaption(row), fileMask)) {
                selectRow(row);
                FindBox->setFocus();
                QApplication::processEvents();
                return;
            }
        }
        if (Found(list.ItemCaption(cur), fileMask)) {
            const int data = list.ItemData(cur);
            start = data >= Archive->Entries().Count() - 1 ? 0 : data + 1;
        }
    }

    // The names are read in place: the command holds off every other command, so nothing changes
    // them while the window processes its events between steps.
    const TStringList &names = Archive->FileNames();
    const int count = static_cast<int>(names.size());
    start = qBound(0, start, count);
    auto pass = [&](int From) {
        startPass(count - From);
        for (int i = From; i < count; ++i) {
            step(i - From + 1);
            const std::string &name = names[i];
            const std::size_t cut = name.rfind(kPathDelim);
            const std::string fileName = cut == std::string::npos ? name : name.substr(cut + 1);
            if (Found(fileName, fileMask)) {
                FolderTree->SelectFolder(QString::fromStdString(
                    cut == std::string::npos ? std::string() : name.substr(0, cut + 1)));
                return true;
            }
        }
        return false;
    };
    if (!pass(start))
        pass(0);

    startPass(list.ItemCount());
    for (int row = 0; row < list.ItemCount(); ++row) {
        step(row + 1);
        if (Found(list.ItemCaption(row), fileMask)) {
            selectRow(row);
            break;
        }
    }
    FindBox->setFocus();
    ProgressBar->setValue(0);
    QApplication::processEvents();
}
