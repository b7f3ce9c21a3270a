#include "update/UpdateCheck.h"

#include "update/VersionInfo.h"

#include <QVBoxLayout>

namespace {

const QString kNewVersionText = QStringLiteral("E' uscita una nuova versione di \r\n"
                                               "Clicca qui per visitare la pagina web");
const QString kNoNewsText = QStringLiteral("Controllo aggiornamenti, al momento non ci sono "
                                           "novità.\r\nMaggiori info sul sito");

} // namespace

TUpdateCheck::TUpdateCheck(TVersionInfo *FileVersion, QWidget *parent, TUrlOpener Opener,
                           const TUpdateSettings &Settings)
    : QWidget(parent, Qt::Window)
    , mxWebUpdate(new TWebUpdate(this))
    , traypopup(new TTrayPopup(this))
    , btn_Update(new QPushButton(QStringLiteral("&Controlla"), this))
    , FFileVersion(FileVersion ? FileVersion : new TVersionInfo(this))
    , FSettings(Settings)
{
    setObjectName(QStringLiteral("form_checkupdate_interno"));
    setWindowTitle(QStringLiteral("Torvi LiveUpdate"));
    btn_Update->setObjectName(QStringLiteral("btn_Update"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(btn_Update);
    connect(btn_Update, &QPushButton::clicked, this, &TUpdateCheck::btn_UpdateClick);

    mxWebUpdate->setObjectName(QStringLiteral("mxWebUpdate"));
    mxWebUpdate->SetTimeoutMs(FSettings.TimeoutMs);
    mxWebUpdate->SetMaxRedirections(FSettings.MaxRedirections);
    mxWebUpdate->OnNoUpdateFound = [this](TWebUpdate *Sender) { mxWebUpdateNoUpdateFound(Sender); };
    mxWebUpdate->OnUpdateAvailable = [this](TWebUpdate *Sender, bool &Update) {
        mxWebUpdateUpdateAvailable(Sender, Update);
    };

    traypopup->setObjectName(QStringLiteral("traypopup"));
    traypopup->Title = QStringLiteral("Velarc Zip");
    traypopup->Text = kNewVersionText;
    traypopup->URL = FSettings.ProductAddress();
    traypopup->Opener = std::move(Opener);

    FormCreate();
}

void TUpdateCheck::FormCreate()
{
    UpdateWanted = false;
    btn_UpdateClick();
}

void TUpdateCheck::btn_UpdateClick()
{
    FFileVersion->Button1Click();
    mxWebUpdate->SetClientVersion(FFileVersion->lblfileversion->text());
    mxWebUpdate->SetPageAddress(FSettings.PageAddress());
    mxWebUpdate->CheckForAnUpdate();
}

void TUpdateCheck::mxWebUpdateNoUpdateFound(TWebUpdate *)
{
    traypopup->Text = kNoNewsText;
    traypopup->ShowPopUp();
}

void TUpdateCheck::mxWebUpdateUpdateAvailable(TWebUpdate *, bool &Update)
{
    Update = UpdateWanted;
    traypopup->Text = kNewVersionText;
    traypopup->ShowPopUp();
}
