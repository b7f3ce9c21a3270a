#include "ui/Unit2.h"

#include "engine/ZipArchive.h"
#include "ui/Unit1.h"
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
        FShown = 0;
        endResetModel();
    }
    void Append(TRow Row) { FRows.push_back(std::move(Row)); }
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
    int FShown = 0;
};

TForm2::TForm2(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("Form2");
    setWindowTitle("Controllo ...");
    setFixedSize(576, 315);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FResults = new TTestResults(this);
    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setModel(FResults);
    StringGrid1->setGeometry(0, 0, 576, 281);
    StringGrid1->setColumnWidth(0, 360);
    StringGrid1->setColumnWidth(1, 70);
    StringGrid1->setColumnWidth(2, 125);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(18);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    StaticText1 = new QLabel(this);
    StaticText1->setObjectName("StaticText1");
    QFont font("Arial");
    font.setPixelSize(16);
    font.setBold(true);
    font.setItalic(true);
    StaticText1->setFont(font);
    StaticText1->setGeometry(8, 286, 440, 24);
    StaticText1->hide();

    ProgressText = new QLabel(this);
    ProgressText->setObjectName("ProgressText");
    ProgressText->setGeometry(8, 286, 440, 24);
    ProgressText->hide();

    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(576 - 8 - 80, 286, 80, 25);
    Button1->setDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

int TForm2::ShowResults(TZipArchive *Archive)
{
    FResults->Clear();
    FArchive = Archive;
    return exec();
}

QString TForm2::CellText(int Row, int Column) const
{
    return FResults->index(Row, Column).data().toString();
}

bool TForm2::event(QEvent *Event)
{
    const bool handled = QDialog::event(Event);
    // The test runs once the window is up: on its activation, or right after it shows where
    // no window manager activates it. It runs after the event, so the window paints first.
    if ((Event->type() == QEvent::WindowActivate || Event->type() == QEvent::Show) && !FTested) {
        FTested = true;
        QTimer::singleShot(0, this, &TForm2::FormActivate);
    }
    return handled;
}

void TForm2::FormActivate()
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
            entries.VerifyEntries(all, true, [&](int Index, TTestResult Result) {
                if (Result == trDamaged)
                    ++FErrors;
                if (Result == trNotVerified)
                    ++unverified;
                const TZipEntry *entry = entries[Index];
                FResults->Append({entry->Name(), entry->CentralRecord.CompressionMethod, Result});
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
    if (auto *form1 = qobject_cast<TForm1 *>(parentWidget()))
        form1->ResetProgress();
    QPalette palette = StaticText1->palette();
    if (FStopped) {
        StaticText1->setText(ItalianErrorMessage(TErrorInfo{.Code = ecOperationStopped}));
    } else {
        StaticText1->setText(TestSummaryMessage(FErrors, unverified));
        palette.setColor(QPalette::WindowText, FErrors != 0      ? QColor(Qt::red)
                                               : unverified != 0 ? QColor(160, 96, 0)
                                                                 : QColor(0, 128, 128));
    }
    StaticText1->setPalette(palette);
    ProgressText->hide();
    StaticText1->show();
    FRunning = false;
    if (FCloseWanted)
        Button1Click();
}

void TForm2::ShowTested(int Done, int Total)
{
    FResults->ShowAppended();
    if (Done > 0)
        StringGrid1->setCurrentIndex(FResults->index(Done - 1, 0));
    ProgressText->setText(QStringLiteral("%1 / %2").arg(Done).arg(Total));
    ProgressText->show();
    QApplication::processEvents();
}

void TForm2::Button1Click()
{
    // A press while the test runs closes the window once the last entry is done.
    if (FRunning) {
        FCloseWanted = true;
        return;
    }
    StaticText1->hide();
    accept();
}

void TForm2::reject()
{
    // Escape or the close box while the test runs stops it; the window closes right after.
    if (FRunning && FArchive)
        FArchive->RequestStop();
    Button1->click();
}
