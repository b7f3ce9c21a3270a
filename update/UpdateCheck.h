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
    // the settings' time-out. FileVersion gives the own version; without one the window keeps
    // its own. Opener opens the product page from a notification (the desktop's browser if empty).
    explicit TUpdateCheck(TVersionInfo *FileVersion, QWidget *parent = nullptr,
                          TUrlOpener Opener = {}, const TUpdateSettings &Settings = {});

    TWebUpdate *mxWebUpdate;
    TTrayPopup *traypopup;
    QPushButton *btn_Update;

    // The answer to the offer of a newer version. Nothing sets it, so nothing is ever downloaded.
    bool UpdateWanted = false;

    // The check: the one at start and "Controlla aggiornamenti" of the main window. Ignored
    // while a check runs.
    void btn_UpdateClick();

private:
    void FormCreate();
    void mxWebUpdateNoUpdateFound(TWebUpdate *Sender);
    void mxWebUpdateUpdateAvailable(TWebUpdate *Sender, bool &Update);

    TVersionInfo *FFileVersion;
    TUpdateSettings FSettings;
};
