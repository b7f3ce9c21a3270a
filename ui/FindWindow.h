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

    QLabel *Label1;
    QLineEdit *Edit1;
    QPushButton *Button1;
    QPushButton *Button2;

    // One search step with the text of Edit1 (Enter in Edit1 presses Button1, the default button).
    void Button1Click();
    void Button2Click();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TMainWindow *FOwner;
};
