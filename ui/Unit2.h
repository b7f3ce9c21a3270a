// TForm2, the test results window: tests every entry of the open archive as soon as it shows.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class TZipArchive;

class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *Owner = nullptr);

    QTableWidget *StringGrid1;
    QLabel *StaticText1;
    QPushButton *Button1;

    // Shows the window modally for Archive; returns when the window closes.
    int ShowResults(TZipArchive *Archive);
    // Tests every entry, one grid row each, then shows the summary. Runs once per window.
    void FormActivate();
    void Button1Click();

    int Errors() const { return FErrors; }
    // The test ended early: Escape or the close box stopped it.
    bool Stopped() const { return FStopped; }

public slots:
    void reject() override;

protected:
    bool event(QEvent *Event) override;

private:
    TZipArchive *FArchive = nullptr;
    int FErrors = 0;
    bool FTested = false;
    bool FRunning = false;
    bool FStopped = false;
    bool FCloseWanted = false;
};
