#include "Unit2.h"

#include "DUZev.h"
#include "Decoders.h"
#include "Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

TForm2::TForm2(QWidget *Owner)
    : QDialog(Owner)
{
    setObjectName("Form2");
    setWindowTitle("Controllo ...");
    setFixedSize(576, 315);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The third column names each entry's compression method, so an entry no method of the
    // program can read tells why it fails.
    StringGrid1 = new QTableWidget(1, 3, this);
    StringGrid1->setObjectName("StringGrid1");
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

    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(576 - 8 - 80, 286, 80, 25);
    Button1->setDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

int TForm2::ShowResults(TZipArchive *Archive)
{
    StringGrid1->clearContents();
    StringGrid1->setRowCount(1);
    StringGrid1->setHorizontalHeaderLabels({"File", "Status", "Metodo"});
    StringGrid1->setItem(0, 0, new QTableWidgetItem);
    StringGrid1->setItem(0, 1, new QTableWidgetItem);
    StringGrid1->setItem(0, 2, new QTableWidgetItem);
    FArchive = Archive;
    return exec();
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
        for (int i = 0; i < entries.Count(); ++i) {
            const int row = i + 1;
            if (i > 0)
                StringGrid1->setRowCount(StringGrid1->rowCount() + 1);
            TZipEntry *entry = entries[i];
            StringGrid1->setItem(row - 1, 0,
                                 new QTableWidgetItem(QString::fromStdString(entry->Name())));
            TTestResult result = trDamaged;
            try {
                result = entry->Verify();
            } catch (const EOperationStopped &) {
                FStopped = true;
                break;
            } catch (...) {
                result = trDamaged;
            }
            if (result == trDamaged)
                ++FErrors;
            if (result == trNotVerified)
                ++unverified;
            StringGrid1->setItem(row - 1, 1,
                                 new QTableWidgetItem(result == trSound     ? "OK"
                                                      : result == trDamaged ? "ERRORE"
                                                                            : "NON VERIFICATO"));
            const std::uint16_t method = entry->CentralRecord.CompressionMethod;
            const QString methodName = QString::fromStdString(CompressionMethodName(method));
            auto *methodItem = new QTableWidgetItem(
                IsSupportedMethod(method) ? methodName : methodName + ": non supportato");
            if (!IsSupportedMethod(method))
                methodItem->setToolTip(
                    QString::fromStdString(UnsupportedMethodText(entry->Name(), method)));
            StringGrid1->setItem(row - 1, 2, methodItem);
            StringGrid1->setCurrentCell(row - 1, 0);
            StringGrid1->repaint();
            QApplication::processEvents();
            // Entries stored without compression raise no progress: the stop is looked at here.
            if (FArchive->StopRequested()) {
                FArchive->ClearStop();
                FStopped = true;
                break;
            }
        }
    }
    if (auto *form1 = qobject_cast<TForm1 *>(parentWidget()))
        form1->ResetProgress();
    QPalette palette = StaticText1->palette();
    if (FStopped) {
        StaticText1->setText(QStringLiteral("Operazione interrotta"));
    } else if (FErrors == 0 && unverified == 0) {
        StaticText1->setText("File Zip senza errori.");
        palette.setColor(QPalette::WindowText, QColor(0, 128, 128));
    } else if (FErrors == 0) {
        StaticText1->setText(QString::fromStdString(UnverifiedText(unverified)));
        palette.setColor(QPalette::WindowText, QColor(160, 96, 0));
    } else {
        QString text = QString::number(FErrors) + " errori trovati nel file Zip.";
        if (unverified != 0)
            text += " " + QString::fromStdString(UnverifiedText(unverified));
        StaticText1->setText(text);
        palette.setColor(QPalette::WindowText, Qt::red);
    }
    StaticText1->setPalette(palette);
    StaticText1->show();
    FRunning = false;
    if (FCloseWanted)
        Button1Click();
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
