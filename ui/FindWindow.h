// TFindWindow, the find window: finds the next entry whose file name matches a mask, in the main
// window's list and then across the archive. Modeless; closing it only hides it.
#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;
class QLineEdit;
class QPushButton;
class TMainWindow;

class TFindWindow : public QDialog
{
    Q_OBJECT

public:
    explicit TFindWindow(TMainWindow *Owner);

    QLabel *MaskLabel;
    QLineEdit *MaskEdit;
    QPushButton *FindNextButton;
    QPushButton *CancelButton;

    // One search step with the text of MaskEdit (Enter in MaskEdit presses FindNextButton, the
    // default button).
    void FindNextClicked();
    void CancelClicked();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TMainWindow *FOwner;
};
