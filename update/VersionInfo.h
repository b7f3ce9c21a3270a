// TVersionInfo, the hidden window that tells the update check the program's own version.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TVersionInfo : public QWidget
{
    Q_OBJECT

public:
    // Stays hidden for the whole run, also when given a parent.
    explicit TVersionInfo(QWidget *parent = nullptr);

    QPushButton *ShowVersionButton;
    QLabel *VersionLabel;

    // Writes the program's version, major.minor.release.build, into VersionLabel.
    void ShowVersionClicked();
};
