/*
 * Checks the maker's page for a newer version and reports the outcome as a notification.
 * CheckClicked hands the own version and the page address to TWebUpdate, whose two callbacks
 * choose the text and show it through TTrayPopup. The constructor runs the first check itself; the
 * button and outside callers repeat it through the same method.
 */
#include "update/UpdateCheck.h"

#include "update/VersionInfo.h"

#include <QVBoxLayout>

namespace {

// TPopUpWindow turns the CR LF pairs into plain line breaks.
const QString kNewVersionText = QStringLiteral("E' uscita una nuova versione di \r\n"
                                               "Clicca qui per visitare la pagina web");
const QString kNoNewsText = QStringLiteral("Controllo aggiornamenti, al momento non ci sono "
                                           "novità.\r\nMaggiori info sul sito");

} // namespace

TUpdateCheck::TUpdateCheck(TVersionInfo *VersionInfo, QWidget *parent, TUrlOpener Opener,
                           const TUpdateSettings &Settings)
    : QWidget(parent, Qt::Window)
    , WebUpdate(new TWebUpdate(this))
    , TrayPopup(new TTrayPopup(this))
    , CheckButton(new QPushButton(QStringLiteral("&Controlla"), this))
    , FVersionInfo(VersionInfo ? VersionInfo : new TVersionInfo(this))
    , FSettings(Settings)
{
    setObjectName(QStringLiteral("updateCheck"));
    setWindowTitle(QStringLiteral("Torvi LiveUpdate"));
    CheckButton->setObjectName(QStringLiteral("checkButton"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckButton);
    connect(CheckButton, &QPushButton::clicked, this, &TUpdateCheck::CheckClicked);

    WebUpdate->setObjectName(QStringLiteral("webUpdate"));
    WebUpdate->SetTimeoutMs(FSettings.TimeoutMs);
    WebUpdate->SetMaxRedirections(FSettings.MaxRedirections);
    WebUpdate->OnNoUpdateFound = [this](TWebUpdate *Sender) { NoUpdateFound(Sender); };
    WebUpdate->OnUpdateAvailable = [this](TWebUpdate *Sender, bool &Update) {
        UpdateAvailable(Sender, Update);
    };

    TrayPopup->setObjectName(QStringLiteral("trayPopup"));
    TrayPopup->Title = QStringLiteral("Velarc Zip");
    TrayPopup->Text = kNewVersionText;
    TrayPopup->URL = FSettings.ProductAddress();
    TrayPopup->Opener = std::move(Opener);

    // Must stay last: the check can call back into the handlers, which need the notification's
    // address and opener in place.
    CheckAtStart();
}

void TUpdateCheck::CheckAtStart()
{
    UpdateWanted = false;
    CheckClicked();
}

// If CheckForAnUpdate refuses to start, the result is true; otherwise it is what PageRead()
// reports.
bool TUpdateCheck::CheckClicked()
{
    FVersionInfo->ShowVersionClicked();
    WebUpdate->SetClientVersion(FVersionInfo->VersionLabel->text());
    WebUpdate->SetPageAddress(FSettings.PageAddress());
    // A check already running tells its own outcome.
    return !WebUpdate->CheckForAnUpdate() || WebUpdate->PageRead();
}

void TUpdateCheck::NoUpdateFound(TWebUpdate *)
{
    // Both outcomes share one TTrayPopup, so each sets its text before showing; otherwise the
    // previous outcome's text would appear.
    TrayPopup->Text = kNoNewsText;
    TrayPopup->ShowPopUp();
}

void TUpdateCheck::UpdateAvailable(TWebUpdate *, bool &Update)
{
    // Hands the answer back to TWebUpdate through the reference.
    Update = UpdateWanted;
    TrayPopup->Text = kNewVersionText;
    TrayPopup->ShowPopUp();
}
