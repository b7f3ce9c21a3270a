/*
 * Fetches an update page over HTTP, picks the declared values out of its META lines and compares
 * the declared version with the client's. CheckForAnUpdate drives it: UpdatePageUrl makes the
 * address, Fetch gets the bytes, ParseUpdatePage fills FInfo, and CompareVersions decides which
 * event is raised. A page may redirect to another page and the server may redirect a request; both
 * draw on one redirection count and one deadline. FBusy is held throughout, because Fetch waits in
 * a nested event loop from which the check could be called again.
 */
#include "update/WebUpdate.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

// An update page is a few lines; anything near this size is not one.
constexpr qint64 kMaxPageSize = 1024 * 1024;

// Returns a pointer into Info, so it is valid as long as Info is. Names match by exact case, and
// an unknown name gives null, which the caller skips.
QString *FieldOf(TUpdateInfo &Info, const TUpdateTags &Tags, const QString &Name)
{
    const std::pair<const QString *, QString *> fields[] = {
        {&Tags.Product, &Info.Product},
        {&Tags.Version, &Info.Version},
        {&Tags.Author, &Info.Author},
        {&Tags.Email, &Info.Email},
        {&Tags.ClientSideName, &Info.ClientSideName},
        {&Tags.Download, &Info.Download},
        {&Tags.Redirection, &Info.Redirection},
        {&Tags.RunParameters, &Info.RunParameters},
    };
    for (const auto &[tag, field] : fields)
        if (Name == *tag)
            return field;
    return nullptr;
}

QString ContentOf(const QString &Line)
{
    // Nine characters on from the keyword lies the text behind its equals sign and opening quote,
    // so CONTENT="2.1" gives 2.1. Without the keyword the value is empty.
    const qsizetype keyword = Line.indexOf(QLatin1String("CONTENT="), 0, Qt::CaseInsensitive);
    if (keyword < 0)
        return {};
    // The closing quote must come within 254 characters of the value's start, or there is no value.
    const QString window = Line.mid(keyword + 9, 254);
    const qsizetype end = window.indexOf(u'"');
    return end < 0 ? QString() : window.left(end);
}

// A version part as a plain digit string without leading zeros, so parts of any length compare
// as whole numbers; a part that is not a number is "0".
QString NumberOf(QStringView Part)
{
    Part = Part.trimmed();
    if (Part.isEmpty())
        return QStringLiteral("0");
    // A single character other than 0 to 9 makes the whole part zero, so "2b" and "-1" both count
    // as "0".
    for (const QChar c : Part)
        if (c < u'0' || c > u'9')
            return QStringLiteral("0");
    // The last digit is kept, so "007" becomes "7" and "000" becomes "0".
    while (Part.size() > 1 && Part.front() == u'0')
        Part = Part.mid(1);
    return Part.toString();
}

} // namespace

TUpdateInfo ParseUpdatePage(const QByteArray &Page, const TUpdateTags &Tags)
{
    // The pair comes first in the pattern, so a CR LF counts as one break and not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    TUpdateInfo info;
    const QStringList lines = QString::fromUtf8(Page).split(lineBreak);
    for (const QString &line : lines) {
        const qsizetype keyword = line.indexOf(QLatin1String("META NAME"));
        if (keyword < 0)
            continue;
        // The name stands behind the keyword's equals sign and opening quote.
        const qsizetype nameStart = keyword + 11;
        const qsizetype nameEnd = line.indexOf(u'"', nameStart);
        if (nameEnd < 0)
            continue;
        // A name declared twice takes the later line's value, even when that line has no readable
        // content and so empties the field.
        if (QString *field = FieldOf(info, Tags, line.mid(nameStart, nameEnd - nameStart)))
            *field = ContentOf(line);
    }
    return info;
}

int CompareVersions(const QString &Left, const QString &Right)
{
    const QStringList left = Left.split(u'.');
    const QStringList right = Right.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? NumberOf(left[i]) : QStringLiteral("0");
        const QString r = i < right.size() ? NumberOf(right[i]) : QStringLiteral("0");
        // Without leading zeros the longer number is the larger one: in "1.10" against "1.9" the
        // second parts are "10" and "9", so the left version is newer.
        if (l.size() != r.size())
            return l.size() < r.size() ? -1 : 1;
        if (const int order = QString::compare(l, r))
            return order < 0 ? -1 : 1;
    }
    return 0;
}

QUrl UpdatePageUrl(const QString &Address)
{
    QString text = Address.trimmed();
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        // Only plain HTTP is spoken; an address naming another scheme is not followed.
        if (text.contains(QLatin1String("://")))
            return {};
        text.prepend(QLatin1String("http://"));
    }
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

TWebUpdate::TWebUpdate(QObject *parent)
    : QObject(parent)
    , FNetwork(new QNetworkAccessManager(this))
{}

TWebUpdate::~TWebUpdate() = default;

bool TWebUpdate::CheckForAnUpdate()
{
    // Reached when a handler or another event calls the check again while Fetch waits in its event
    // loop.
    if (FBusy)
        return false;
    FBusy = true;
    // Clears the flag on every way out, including an exception from a handler. The handlers
    // themselves still run with it set.
    const auto idle = qScopeGuard([this] { FBusy = false; });

    FInfo = {};
    FPageRead = false;
    // One deadline covers the whole check, so following redirections does not extend the time
    // allowed.
    const QDeadlineTimer deadline(FTimeoutMs);
    int redirectionsLeft = FMaxRedirections;
    QString address = FPageAddress;
    for (;;) {
        const std::optional<QByteArray> page =
            Fetch(UpdatePageUrl(address), deadline, redirectionsLeft);
        if (!page)
            return true;
        FInfo = ParseUpdatePage(*page, Tags);
        if (FInfo.Redirection.isEmpty())
            break;
        // With a limit of 3, three redirections are followed and a fourth ends the check. FInfo
        // then still holds the page that asked for it.
        if (redirectionsLeft-- <= 0)
            return true;
        address = FInfo.Redirection;
    }
    if (FInfo.Product.isEmpty() || FInfo.Version.isEmpty())
        return true;
    FPageRead = true;

    if (CompareVersions(FInfo.Version, FClientVersion) > 0) {
        // Stays false unless the handler sets it, so a newer version without a handler counts as
        // not wanted.
        bool update = false;
        if (OnUpdateAvailable)
            OnUpdateAvailable(this, update);
        FDownloadWanted = update;
    } else if (OnNoUpdateFound) {
        OnNoUpdateFound(this);
    }
    return true;
}

std::optional<QByteArray> TWebUpdate::Fetch(QUrl Url, const QDeadlineTimer &Deadline,
                                            int &RedirectionsLeft)
{
    for (;;) {
        if (!Url.isValid() || Deadline.hasExpired())
            return std::nullopt;

        QNetworkRequest request(Url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
        // Redirections are counted against the same limit as the page's own, so take them here.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);

        // The reply is deleted at the end of each pass, also when the loop continues with a
        // redirection.
        const std::unique_ptr<QNetworkReply> reply(FNetwork->get(request));
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        // Aborting makes the reply emit finished, which ends the loop below; the timeout thus
        // shows up as a reply error.
        connect(&timer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                [r = reply.get()](qint64 Received, qint64) {
                    if (Received > kMaxPageSize)
                        r->abort();
                });
        timer.start(std::chrono::milliseconds(Deadline.remainingTime()));
        loop.exec();

        if (reply->error() != QNetworkReply::NoError)
            return std::nullopt;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The manual policy hands 3xx answers over as ordinary replies. One without a target, such
        // as a 304, fails the fetch.
        if (status >= 300 && status < 400) {
            const QUrl target =
                reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (!target.isValid() || RedirectionsLeft-- <= 0)
                return std::nullopt;
            // A relative target is resolved against the current address. A target with another
            // scheme becomes an invalid URL, which the check at the top of the loop turns into a
            // failed fetch.
            Url = UpdatePageUrl(Url.resolved(target).toString());
            continue;
        }
        if (status < 200 || status >= 300)
            return std::nullopt;
        return reply->readAll();
    }
}
