// TUpdateCheck, the hidden window that checks the maker's page for a newer version.
#pragma once

#include "update/TrayPopup.h"
#include "update/UpdateSettings.h"
#include "update/WebUpdate.h"

#include <QPushButton>
#include <QWidget>

class TVersionInfo;

class TUpdateCheck : public QWidget
{
    Q_OBJECT

public:
    // Stays hidden for the whole run. Creating it runs one check at once, which returns within
    // the settings' time-out. VersionInfo gives the own version; without one the window keeps
    // its own. Opener opens the product page from a notification (the desktop's browser if empty).
    explicit TUpdateCheck(TVersionInfo *VersionInfo, QWidget *parent = nullptr,
                          TUrlOpener Opener = {}, const TUpdateSettings &Settings = {});

    TWebUpdate *WebUpdate;
    TTrayPopup *TrayPopup;
    QPushButton *CheckButton;

    // The answer to the offer of a newer version. Nothing sets it, so nothing is ever downloaded.
    bool UpdateWanted = false;

    // The check: the one at start and "Controlla aggiornamenti" of the main window. Ignored
    // while a check runs. False when the page could not be read; the caller says so (the check
    // at start stays silent).
    bool CheckClicked();

private:
    void CheckAtStart();
    void NoUpdateFound(TWebUpdate *Sender);
    void UpdateAvailable(TWebUpdate *Sender, bool &Update);

    TVersionInfo *FVersionInfo;
    TUpdateSettings FSettings;
};
