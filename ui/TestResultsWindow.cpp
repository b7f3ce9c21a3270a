#include "ui/TestResultsWindow.h"

#include "engine/ZipArchive.h"
#include "ui/MainWindow.h"
#include "views/Messages.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <unordered_map>
#include <vector>

// The grid's rows: what the test found for each entry, kept compact (a hundred thousand entries
// are common) and turned into text only for the rows the grid paints. New rows are taken in
// blocks, so the grid lays itself out once per block rather than once per entry.
class TTestResults : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    struct TRow
    {
        std::string Name;
        std::uint16_t Method;
        TTestResult Result;
    };

    void Clear()
    {
        beginResetModel();
        FRows.clear();
        FFaults.clear();
        FShown = 0;
        endResetModel();
    }
    // Fault: why a damaged entry is damaged.
    void Append(TRow Row, const TErrorInfo &Fault)
    {
        if (Row.Result == trDamaged)
            FFaults.emplace(FRows.size(), Fault);
        FRows.push_back(std::move(Row));
    }
    // Shows the rows appended since the last call. The first fills the empty row that stands
    // before any entry is tested.
    void ShowAppended()
    {
        const int count = static_cast<int>(FRows.size());
        if (count == FShown)
            return;
        const int first = FShown;
        if (first == 0) {
            FShown = 1;
            emit dataChanged(index(0, 0), index(0, kColumns - 1));
        }
        if (count > FShown) {
            beginInsertRows(QModelIndex(), FShown, count - 1);
            FShown = count;
            endInsertRows();
        }
    }

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override
    {
        return Parent.isValid() ? 0 : std::max(FShown, 1);
    }
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override
    {
        return Parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex &Index, int Role) const override
    {
        if (!Index.isValid() || Index.row() >= FShown)
            return Role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        const TRow &row = FRows[static_cast<std::size_t>(Index.row())];
        const bool supported = IsSupportedMethod(row.Method);
        // A damaged entry's name and status tell why it is damaged.
        if (Role == Qt::ToolTipRole && Index.column() < 2 && row.Result == trDamaged) {
            const auto fault = FFaults.find(static_cast<std::size_t>(Index.row()));
            return fault == FFaults.end() ? QVariant() : TestFaultMessage(fault->second);
        }
        if (Role == Qt::ToolTipRole && Index.column() == 2 && !supported)
            return ItalianErrorMessage(
                TErrorInfo{.Code = ecUnsupportedMethod, .Name = row.Name, .Number = row.Method});
        if (Role != Qt::DisplayRole)
            return QVariant();
        switch (Index.column()) {
        case 0:
            return QString::fromStdString(row.Name);
        case 1:
            return row.Result == trSound     ? QStringLiteral("OK")
                   : row.Result == trDamaged ? QStringLiteral("ERRORE")
                                             : QStringLiteral("NON VERIFICATO");
        default: {
            const QString name = QString::fromStdString(CompressionMethodName(row.Method));
            return supported ? name : name + QStringLiteral(": non supportato");
        }
        }
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(Section, Orientation, Role);
        static const char *const kHeaders[kColumns] = {"File", "Status", "Metodo"};
        return Section >= 0 && Section < kColumns ? QString(kHeaders[Section]) : QVariant();
    }

private:
    // The third column names each entry's compression method, so an entry no method of the
    // program can read tells why it fails.
    static constexpr int kColumns = 3;
    std::vector<TRow> FRows;
    // Why each damaged row is damaged, by row: damage is rare, and the rows stay small.
    std::unordered_map<std::size_t, TErrorInfo> FFaults;
    int FShown = 0;
};

TTestResultsWindow::TTestResultsWindow(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("testResultsWindow");
    setWindowTitle("Controllo ...");
    setFixedSize(576, 315);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FResults = new TTestResults(this);
    ResultsGrid = new QTableView(this);
    ResultsGrid->setObjectName("resultsGrid");
    ResultsGrid->setModel(FResults);
    ResultsGrid->setGeometry(0, 0, 576, 281);
    ResultsGrid->setColumnWidth(0, 360);
    ResultsGrid->setColumnWidth(1, 70);
    ResultsGrid->setColumnWidth(2, 125);
    ResultsGrid->verticalHeader()->hide();
    ResultsGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ResultsGrid->verticalHeader()->setDefaultSectionSize(18);
    ResultsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResultsGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ResultsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ResultsGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ResultsGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    SummaryText = new QLabel(this);
    SummaryText->setObjectName("summaryText");
    QFont font("Arial");
    font.setPixelSize(16);
    font.setBold(true);
    font.setItalic(true);
    SummaryText->setFont(font);
    SummaryText->setGeometry(8, 286, 440, 24);
    SummaryText->hide();

    ProgressText = new QLabel(this);
    ProgressText->setObjectName("progressText");
    ProgressText->setGeometry(8, 286, 440, 24);
    ProgressText->hide();

    CloseButton = new QPushButton("Close", this);
    CloseButton->setObjectName("closeButton");
    CloseButton->setGeometry(576 - 8 - 80, 286, 80, 25);
    CloseButton->setDefault(true);
    CloseButton->setFocus();
    connect(CloseButton, &QPushButton::clicked, this, &TTestResultsWindow::CloseClicked);
}

TTestResultsWindow::~TTestResultsWindow() = default;

int TTestResultsWindow::ShowResults(TZipArchive *Archive)
{
    FResults->Clear();
    FArchive = Archive;
    return exec();
}

QString TTestResultsWindow::CellText(int Row, int Column) const
{
    return FResults->index(Row, Column).data().toString();
}

bool TTestResultsWindow::event(QEvent *Event)
{
    const bool handled = QDialog::event(Event);
    // The test runs once the window is up: on its activation, or right after it shows where
    // no window manager activates it. It runs after the event, so the window paints first.
    if ((Event->type() == QEvent::WindowActivate || Event->type() == QEvent::Show) && !FTested) {
        FTested = true;
        QTimer::singleShot(0, this, &TTestResultsWindow::TestEntries);
    }
    return handled;
}

void TTestResultsWindow::TestEntries()
{
    FTested = true;
    FRunning = true;
    FErrors = 0;
    int unverified = 0;
    if (FArchive) {
        TZipEntries &entries = FArchive->Entries();
        const int count = entries.Count();
        QElapsedTimer sinceShown;
        sinceShown.start();
        if (count > 0)
            ShowTested(0, count);
        std::vector<int> all(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            all[static_cast<std::size_t>(i)] = i;
        int done = 0;
        try {
            entries.VerifyEntries(
                all, true, [&](int Index, TTestResult Result, const TErrorInfo &Fault) {
                    if (Result == trDamaged)
                        ++FErrors;
                    if (Result == trNotVerified)
                        ++unverified;
                    const TZipEntry *entry = entries[Index];
                    FResults->Append(
                        {entry->Name(), entry->CentralRecord.CompressionMethod, Result}, Fault);
                    ++done;
                    // Repainting and processing the messages once per entry took far longer than
                    // the test itself: once a frame keeps the window current all the same.
                    if (done == count || sinceShown.elapsed() >= 16) {
                        ShowTested(done, count);
                        sinceShown.start();
                    }
                    // Entries stored without compression raise no progress: the stop is looked at
                    // here.
                    if (FArchive->StopRequested()) {
                        FArchive->ClearStop();
                        FStopped = true;
                        ShowTested(done, count);
                        return false;
                    }
                    return true;
                });
        } catch (const EOperationStopped &) {
            FStopped = true;
        }
    }
    if (auto *mainWindow = qobject_cast<TMainWindow *>(parentWidget()))
        mainWindow->ResetProgress();
    QPalette palette = SummaryText->palette();
    if (FStopped) {
        SummaryText->setText(ItalianErrorMessage(TErrorInfo{.Code = ecOperationStopped}));
    } else {
        SummaryText->setText(TestSummaryMessage(FErrors, unverified));
        palette.setColor(QPalette::WindowText, FErrors != 0      ? QColor(Qt::red)
                                               : unverified != 0 ? QColor(160, 96, 0)
                                                                 : QColor(0, 128, 128));
    }
    SummaryText->setPalette(palette);
    ProgressText->hide();
    SummaryText->show();
    FRunning = false;
    if (FCloseWanted)
        CloseClicked();
}

void TTestResultsWindow::ShowTested(int Done, int Total)
{
    FResults->ShowAppended();
    if (Done > 0)
        ResultsGrid->setCurrentIndex(FResults->index(Done - 1, 0));
    ProgressText->setText(QStringLiteral("%1 / %2").arg(Done).arg(Total));
    ProgressText->show();
    QApplication::processEvents();
}

void TTestResultsWindow::CloseClicked()
{
    // A press while the test runs closes the window once the last entry is done.
    if (FRunning) {
        FCloseWanted = true;
        return;
    }
    SummaryText->hide();
    accept();
}

void TTestResultsWindow::reject()
{
    // Escape or the close box while the test runs stops it; the window closes right after.
    if (FRunning && FArchive)
        FArchive->RequestStop();
    CloseButton->click();
}
