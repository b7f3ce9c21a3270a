// TAboutDialog, the about box: the program's name, what it does, its owner and its maker.
#pragma once

#include <QDialog>

class TAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutDialog(QWidget *Owner = nullptr);

    // Opens with the box growing out of its centre; returns when it closes.
    int Execute();

protected:
    void showEvent(QShowEvent *event) override;
};
