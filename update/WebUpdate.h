// TWebUpdate, which reads the update page over HTTP and compares its version with our own.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// The names of the META lines the page declares its values with.
struct TUpdateTags
{
    QString Product = QStringLiteral("mxProduct");
    QString Version = QStringLiteral("mxVersion");
    QString Author = QStringLiteral("mxAuthor");
    QString Email = QStringLiteral("mxEmail");
    QString ClientSideName = QStringLiteral("mxClientSideName");
    QString Download = QStringLiteral("mxDownload");
    QString Redirection = QStringLiteral("mxRedirection");
    QString RunParameters = QStringLiteral("mxRunParameters");
};

// What one update page declares; a value the page does not declare stays empty.
struct TUpdateInfo
{
    QString Product, Version, Author, Email, ClientSideName, Download, Redirection, RunParameters;
};

// Reads the META lines of an update page. A line counts only when it holds "META NAME" in
// capitals; the name starts 11 characters into that keyword and the value 9 characters into
// "CONTENT=" (any case), each ending at the next double quote.
TUpdateInfo ParseUpdatePage(const QByteArray &Page, const TUpdateTags &Tags = {});

// Compares two dot-separated versions part by part as whole numbers; a part that is not a
// number counts as 0 and so does a missing one. Returns <0, 0 or >0 as Left is older, equal, newer.
int CompareVersions(const QString &Left, const QString &Right);

// The address the check fetches: the HTTP scheme is put in front when the address has none.
// Gives an empty (invalid) URL for another scheme or for an address without a host.
QUrl UpdatePageUrl(const QString &Address);

class TWebUpdate : public QObject
{
    Q_OBJECT

public:
    explicit TWebUpdate(QObject *parent = nullptr);
    ~TWebUpdate() override;

    QString PageAddress() const { return FPageAddress; }
    void SetPageAddress(const QString &Address) { FPageAddress = Address; }
    QString ClientVersion() const { return FClientVersion; }
    void SetClientVersion(const QString &Version) { FClientVersion = Version; }
    int TimeoutMs() const { return FTimeoutMs; }
    void SetTimeoutMs(int Milliseconds) { FTimeoutMs = Milliseconds; }
    int MaxRedirections() const { return FMaxRedirections; }
    void SetMaxRedirections(int Count) { FMaxRedirections = Count; }

    TUpdateTags Tags;

    // What the last check read from the page it ended on, and whether it read a page that
    // declares a product and a version (false when the page could not be fetched).
    const TUpdateInfo &Info() const { return FInfo; }
    bool PageRead() const { return FPageRead; }
    bool Busy() const { return FBusy; }

    // Fetches the page, reads it and raises one of the two events. Runs synchronously, with the
    // pending events of the application processed while it waits. A check asked for while one
    // runs is refused (false). A failed fetch or a page without product and version raises
    // nothing.
    bool CheckForAnUpdate();

    // The page's version is not newer than ours.
    std::function<void(TWebUpdate *Sender)> OnNoUpdateFound;
    // The page's version is newer. The handler answers whether to download it; this component
    // never downloads or runs anything, so the answer only stays on record in DownloadWanted().
    std::function<void(TWebUpdate *Sender, bool &Update)> OnUpdateAvailable;

    bool DownloadWanted() const { return FDownloadWanted; }

private:
    std::optional<QByteArray> Fetch(QUrl Url, const QDeadlineTimer &Deadline,
                                    int &RedirectionsLeft);

    QNetworkAccessManager *FNetwork;
    QString FPageAddress;
    QString FClientVersion;
    int FTimeoutMs = 5000;
    int FMaxRedirections = 3;
    TUpdateInfo FInfo;
    bool FBusy = false;
    bool FPageRead = false;
    bool FDownloadWanted = false;
};
