// TTestResultsWindow, the test results window: tests every entry of the open archive as soon as it
// shows.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;
class TTestResults;
class TZipArchive;

class TTestResultsWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TTestResultsWindow(QWidget *Owner = nullptr);
    ~TTestResultsWindow() override;

    // The grid shows the results from a model of its own: columns "File", "Status" and
    // "Metodo", one row per entry tested, and one empty row before the first.
    QTableView *ResultsGrid;
    QLabel *SummaryText;
    // "n / total" while the test runs; the summary takes its place at the end.
    QLabel *ProgressText;
    QPushButton *CloseButton;

    // Shows the window modally for Archive; returns when the window closes.
    int ShowResults(TZipArchive *Archive);
    // Tests every entry in archive order, then shows the summary. Runs once per window. The
    // rows are shown in blocks, at most once a frame, each time with the last row current.
    void TestEntries();
    void CloseClicked();

    int Errors() const { return FErrors; }
    // The test ended early: Escape or the close box stopped it.
    bool Stopped() const { return FStopped; }
    // The text of a cell as the grid shows it.
    QString CellText(int Row, int Column) const;

public slots:
    void reject() override;

protected:
    bool event(QEvent *Event) override;

private:
    void ShowTested(int Done, int Total);

    TTestResults *FResults;
    TZipArchive *FArchive = nullptr;
    int FErrors = 0;
    bool FTested = false;
    bool FRunning = false;
    bool FStopped = false;
    bool FCloseWanted = false;
};
