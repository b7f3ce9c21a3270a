// The update check against a real HTTP server on the loopback address, and its notification.
#include "update/UpdateCheck.h"
#include "update/VersionInfo.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Checks how an update page is read and how versions compare, then runs the whole update check
// against a local HTTP server and looks at the popups it leaves. The server lives in the test's
// own thread and answers from the event loop that runs while TUpdateCheck is being constructed.
// Its responses must therefore be set up before the form is created, and the outcome can be read
// as soon as the constructor returns. The last test shows a popup directly, without any server.
const QString kNewVersion =
    QStringLiteral("E' uscita una nuova versione di \r\nClicca qui per visitare la pagina web");
const QString kNoNews = QStringLiteral(
    "Controllo aggiornamenti, al momento non ci sono novità.\r\nMaggiori info sul sito");
const QByteArray kPagePath = "/downloads/velarc/updates/velarczip.html";

// NAME and CONTENT are written without blanks around the equals signs and META NAME in capitals,
// because the reader is expected to pass over lines that differ in this.
QByteArray Meta(const QByteArray &Name, const QByteArray &Content)
{
    return "<META NAME=\"" + Name + "\" CONTENT=\"" + Content + "\">\r\n";
}

// Carries both names, since a page lacking either mxProduct or mxVersion is expected to show no
// popup.
QByteArray UpdatePage(const QByteArray &Version)
{
    return "<HTML><HEAD>\r\n" + Meta("mxProduct", "Velarc Zip") + Meta("mxVersion", Version)
           + "</HEAD></HTML>\r\n";
}

// A small HTTP/1.1 server: each path answers with a fixed response, or not at all when silent.
class THttpServer : public QTcpServer
{
public:
    THttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, &THttpServer::Accept);
        // Without a port argument the system picks a free one, so Host() is meaningful only after
        // this call.
        listen(QHostAddress::LocalHost);
    }

    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

    // A later call for the same path replaces the earlier response. Each line in Headers must
    // bring its own CR LF, because the blank line that ends the head follows directly, as in
    // "Location: /next.html\r\n".
    void Serve(const QByteArray &Path, const QByteArray &Body, int Status = 200,
               const QByteArray &Headers = {})
    {
        FResponses[Path] = "HTTP/1.1 " + QByteArray::number(Status)
                           + " X\r\nContent-Type: "
                             "text/html\r\nContent-Length: "
                           + QByteArray::number(Body.size()) + "\r\nConnection: close\r\n" + Headers
                           + "\r\n" + Body;
    }
    // An empty entry is not the same as a missing one: a missing path gets a 404, an empty one
    // leaves the client waiting on an open connection.
    void Silence(const QByteArray &Path) { FResponses[Path] = QByteArray(); }

    QList<QByteArray> Paths;    // in the order asked for
    QList<QByteArray> Requests; // each request's head

private:
    void Accept()
    {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = nextPendingConnection()) {
            // Each socket keeps its own head, and is answered once.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The socket is also the context object, so the connection ends when the socket is
            // deleted.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (socket->property("answered").toBool()) {
                    socket->readAll();
                    return;
                }
                // A request may arrive in pieces. They are gathered in the "head" property until
                // the blank line shows that the head is complete, and only then is it recorded.
                const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                socket->setProperty("head", head);
                if (!head.contains("\r\n\r\n"))
                    return;
                // Set before the lookup, so that a silent path counts as handled too and later
                // bytes do not record the request twice.
                socket->setProperty("answered", true);
                // "GET /next.html HTTP/1.1" split at the blanks has the path at index 1.
                const QByteArray path = head.split(' ').value(1);
                Paths.append(path);
                Requests.append(head);
                const QByteArray response = FResponses.value(
                    path,
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                if (response.isEmpty())
                    return;
                socket->write(response);
                // Qt closes the connection only after the pending bytes are written, so the
                // response is not cut short; the disconnected signal then deletes the socket.
                socket->disconnectFromHost();
            });
        }
    }

    // Complete responses, head and body, by path. An empty value means no answer.
    QHash<QByteArray, QByteArray> FResponses;
};

// The short time-out keeps the tests with a silent server brief. The product host differs from the
// update host, so a clicked popup's address shows which of the two was used. MaxRedirections keeps
// its default.
TUpdateSettings SettingsFor(const QString &UpdateHost)
{
    TUpdateSettings settings;
    settings.UpdateHost = UpdateHost;
    settings.ProductHost = QStringLiteral("products.test");
    settings.TimeoutMs = 1500;
    return settings;
}

// In the order PopUps() gives, which the stacking test expects to be oldest first.
QStringList TextsOf(const TTrayPopup *Popup)
{
    QStringList texts;
    for (const TPopUpWindow *window : Popup->PopUps())
        texts.append(window->TextLabel->text());
    return texts;
}

// The popup's label holds LF where the message has CR LF, so label texts are compared through
// this, while TTrayPopup::Text is compared unchanged.
QString Shown(QString Text)
{
    return Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

} // namespace

class tst_UpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void readsMetaLines_data();
    void readsMetaLines();
    void comparesVersionsPartByPart_data();
    void comparesVersionsPartByPart();
    void showsOutcomeOfThePage_data();
    void showsOutcomeOfThePage();
    void followsRedirections_data();
    void followsRedirections();
    void endsSilentlyWithinTheTimeOut_data();
    void endsSilentlyWithinTheTimeOut();
    void refusesACheckWhileOneRuns();
    void stacksPopupsAndOpensProductPageOnClick();
    void popupLooksAsDesigned();
};

void tst_UpdateCheck::readsMetaLines_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("version");
    const QByteArray v253(253, '9'), v254(254, '9');
    QTest::newRow("plain") << Meta("mxVersion", "1.0.0.4") << "1.0.0.4";
    QTest::newRow("CONTENT= in any case")
        << QByteArray("<META NAME=\"mxVersion\" cOnTeNt=\"1.0.0.4\">") << "1.0.0.4";
    QTest::newRow("keyword not in capitals")
        << QByteArray("<meta name=\"mxVersion\" content=\"1.0.0.4\">") << "";
    QTest::newRow("tag name in other case") << Meta("MXVERSION", "1.0.0.4") << "";
    QTest::newRow("blank before the name's equals sign")
        << QByteArray("<META NAME =\"mxVersion\" CONTENT=\"1.0.0.4\">") << "";
    QTest::newRow("blank before the value's quote")
        << QByteArray("<META NAME=\"mxVersion\" CONTENT= \"1.0.0.4\">") << "";
    QTest::newRow("value without closing quote")
        << QByteArray("<META NAME=\"mxVersion\" CONTENT=\"1.0.0.4>") << "";
    // 253 characters is the longest value accepted. One more makes the result empty, not a version
    // cut to 253.
    QTest::newRow("253 characters") << Meta("mxVersion", v253) << QString::fromLatin1(v253);
    QTest::newRow("254 characters") << Meta("mxVersion", v254) << "";
    // The lines end in different ways, and the bare word mxVersion in the body must not disturb
    // the value found before it.
    QTest::newRow("one line among others, CR, LF and CR LF")
        << QByteArray("<HTML>\r" + Meta("mxProduct", "Velarc Zip") + "\n"
                      + Meta("mxVersion", "2.0.0.1") + "<BODY>mxVersion</BODY>\n")
        << "2.0.0.1";
}

void tst_UpdateCheck::readsMetaLines()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, version);
    QCOMPARE(ParseUpdatePage(page).Version, version);
}

void tst_UpdateCheck::comparesVersionsPartByPart_data()
{
    QTest::addColumn<QString>("page");
    // The sign says how the page's version stands to ours: 1 newer, 0 equal, -1 older.
    QTest::addColumn<int>("order"); // against our own 1.0.0.3
    QTest::newRow("equal") << "1.0.0.3" << 0;
    QTest::newRow("newer release") << "1.0.1.0" << 1;
    QTest::newRow("newer minor in two parts") << "1.1" << 1;
    QTest::newRow("older build") << "1.0.0.2" << -1;
    // As numbers 10 is above 3; compared as text, "10" would come before "3".
    QTest::newRow("numbers, not letters") << "1.0.0.10" << 1;
    QTest::newRow("leading zeros") << "1.0.0.003" << 0;
    QTest::newRow("not a number counts 0") << "1.0.0.x" << -1;
    QTest::newRow("digits then letters") << "1.0.1a.0" << -1;
    QTest::newRow("a fifth part") << "1.0.0.3.1" << 1;
    // The last part is 2 to the power of 64, which would wrap to 0 in 64-bit arithmetic and make
    // the page look older.
    QTest::newRow("beyond 64 bits") << "1.0.0.18446744073709551616" << 1;
}

void tst_UpdateCheck::comparesVersionsPartByPart()
{
    QFETCH(QString, page);
    QFETCH(int, order);
    QCOMPARE(CompareVersions(page, QStringLiteral("1.0.0.3")), order);
    // Swapping the arguments must turn the sign round, so each row checks both directions.
    QCOMPARE(CompareVersions(QStringLiteral("1.0.0.3"), page), -order);
}

void tst_UpdateCheck::showsOutcomeOfThePage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text"); // empty: no popup
    QTest::newRow("same version") << UpdatePage("1.0.0.3") << 200 << kNoNews;
    QTest::newRow("newer release") << UpdatePage("1.0.1.0") << 200 << kNewVersion;
    QTest::newRow("newer minor") << UpdatePage("1.1") << 200 << kNewVersion;
    QTest::newRow("older build") << UpdatePage("1.0.0.2") << 200 << kNoNews;
    QTest::newRow("no mxVersion") << QByteArray(Meta("mxProduct", "Velarc Zip")) << 200 << "";
    QTest::newRow("no mxProduct") << QByteArray(Meta("mxVersion", "1.0.1.0")) << 200 << "";
    QTest::newRow("empty mxVersion") << UpdatePage("") << 200 << "";
    // The body offers a newer version, so only the status can be what keeps the popup away.
    QTest::newRow("HTTP error") << UpdatePage("1.0.1.0") << 500 << "";
}

void tst_UpdateCheck::showsOutcomeOfThePage()
{
    QFETCH(QByteArray, page);
    QFETCH(int, status);
    QFETCH(QString, text);
    THttpServer server;
    server.Serve(kPagePath, page, status);
    TVersionInfo version;

    TUpdateCheck form(&version, nullptr, {}, SettingsFor(server.Host()));

    QCOMPARE(version.VersionLabel->text(), QStringLiteral("1.0.0.3"));
    QCOMPARE(form.WebUpdate->ClientVersion(), QStringLiteral("1.0.0.3"));
    QCOMPARE(server.Paths, QList<QByteArray>{kPagePath});
    QVERIFY(server.Requests.value(0).contains("Cache-Control: no-cache"));
    QVERIFY(form.isHidden());
    QVERIFY(!form.UpdateWanted);
    QVERIFY(!form.WebUpdate->DownloadWanted());
    QCOMPARE(TextsOf(form.TrayPopup), text.isEmpty() ? QStringList() : QStringList{Shown(text)});
    if (!text.isEmpty())
        QCOMPARE(form.TrayPopup->Text, text);
    // The check asked for by the user tells whether it read the page, for the window to say so.
    QCOMPARE(form.CheckClicked(), !text.isEmpty());
}

void tst_UpdateCheck::followsRedirections_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("headers");
    // The first page names an older version, so a popup about a new one can come only from
    // /next.html.
    const QByteArray older = UpdatePage("1.0.0.2");
    QTest::newRow("mxRedirection without scheme")
        << QByteArray(older + Meta("mxRedirection", "HOST/next.html")) << 200 << QByteArray();
    QTest::newRow("mxRedirection with scheme")
        << QByteArray(Meta("mxRedirection", "http://HOST/next.html") + older) << 200
        << QByteArray();
    QTest::newRow("HTTP redirection") << older << 302 << QByteArray("Location: /next.html\r\n");
}

void tst_UpdateCheck::followsRedirections()
{
    QFETCH(QByteArray, first);
    QFETCH(int, status);
    QFETCH(QByteArray, headers);
    THttpServer server;
    // The port is known only once the server listens, so the rows write HOST and the real address
    // is put in here. Rows without that word stay as they are.
    server.Serve(kPagePath, first.replace("HOST", server.Host().toLatin1()), status, headers);
    server.Serve("/next.html", UpdatePage("1.0.1.0"));
    TVersionInfo version;

    TUpdateCheck form(&version, nullptr, {}, SettingsFor(server.Host()));

    // Both pages are asked for once, in this order, and the first leaves no popup of its own.
    QCOMPARE(server.Paths, (QList<QByteArray>{kPagePath, "/next.html"}));
    QCOMPARE(TextsOf(form.TrayPopup), QStringList{Shown(kNewVersion)});
}

void tst_UpdateCheck::endsSilentlyWithinTheTimeOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("mxRedirection loop") << "loop";
    QTest::newRow("HTTP redirection loop") << "http loop";
    QTest::newRow("unreachable port") << "closed";
    QTest::newRow("server that never answers") << "silent";
}

void tst_UpdateCheck::endsSilentlyWithinTheTimeOut()
{
    QFETCH(QString, kind);
    THttpServer server;
    QString host = server.Host();
    // The page points to itself and also names a newer version, yet no popup may appear, since the
    // redirections never come to an end.
    if (kind == "loop")
        server.Serve(kPagePath,
                     UpdatePage("1.0.1.0")
                         + Meta("mxRedirection", "http://" + host.toLatin1() + kPagePath));
    else if (kind == "http loop")
        server.Serve(kPagePath, {}, 301, "Location: " + kPagePath + "\r\n");
    else if (kind == "silent")
        server.Silence(kPagePath);
    else {
        // This server only finds a free port. It gives the port back at the end of the block, so
        // the address in host then has nobody listening.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    const TUpdateSettings settings = SettingsFor(host);
    TVersionInfo version;
    QElapsedTimer clock;
    clock.start();

    TUpdateCheck form(&version, nullptr, {}, settings);

    // The bound covers the whole check, redirections included: 1500 ms of time-out plus 2000 ms of
    // slack make 3500 ms.
    QVERIFY2(clock.elapsed() < settings.TimeoutMs + 2000,
             qPrintable(QString::number(clock.elapsed())));
    // The first request plus the permitted redirections. For the unreachable port the list stays
    // empty, as that address is not this server's.
    QVERIFY(server.Paths.size() <= settings.MaxRedirections + 1);
    QVERIFY(form.TrayPopup->PopUps().isEmpty());
}

void tst_UpdateCheck::refusesACheckWhileOneRuns()
{
    THttpServer server;
    server.Silence(kPagePath);
    TVersionInfo version;
    std::unique_ptr<TUpdateCheck> form;
    bool stillCreating = false, refused = false;
    // The start-up check is still waiting for the silent server when the menu asks again.
    QTimer::singleShot(300, [&] {
        // The constructor has not returned yet, so the pointer is still null; 300 ms lies well
        // inside the 1500 ms time-out.
        stillCreating = !form;
        // With form still null, the window has to be found among the application's top-level
        // widgets. The cast succeeds because the constructor's body is already running.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *check = qobject_cast<TUpdateCheck *>(window))
                refused = check->WebUpdate->Busy() && !check->WebUpdate->CheckForAnUpdate();
    });

    form =
        std::make_unique<TUpdateCheck>(&version, nullptr, TUrlOpener(), SettingsFor(server.Host()));

    QVERIFY(stillCreating);
    QVERIFY(refused);
    // The refused call sent nothing: the one request is the start-up check's.
    QCOMPARE(server.Paths.size(), 1);
    QVERIFY(!form->WebUpdate->Busy());
}

void tst_UpdateCheck::stacksPopupsAndOpensProductPageOnClick()
{
    THttpServer server;
    server.Serve(kPagePath, UpdatePage("1.0.0.3"));
    TVersionInfo version;
    QList<QUrl> opened;
    // The opener passed in records the addresses, so no browser is started.
    TUpdateCheck form(
        &version, nullptr, [&](const QUrl &Url) { opened.append(Url); },
        SettingsFor(server.Host()));
    server.Serve(kPagePath, UpdatePage("1.0.1.0"));

    form.CheckButton->click();

    const QList<TPopUpWindow *> shown = form.TrayPopup->PopUps();
    QCOMPARE(TextsOf(form.TrayPopup), (QStringList{Shown(kNoNews), Shown(kNewVersion)}));
    // Guarded: a notification deletes itself once its time on screen is up.
    const QList<QPointer<TPopUpWindow>> popUps{shown[0], shown[1]};
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The popups may take a moment to reach their places, so the positions are awaited for up to
    // two seconds. The older one ends at the bottom of the usable screen area.
    QTRY_COMPARE_WITH_TIMEOUT(popUps[0]->frameGeometry().bottom(), area.bottom(), 2000);
    // QRect::bottom() is the last row inside the rectangle, so the two touch without a gap: if the
    // lower popup starts at row 600, the upper one ends at 599.
    QTRY_COMPARE_WITH_TIMEOUT(popUps[1]->frameGeometry().bottom(),
                              popUps[0]->frameGeometry().top() - 1, 2000);
    QCOMPARE(popUps[0]->frameGeometry().right(), area.right());
    QCOMPARE(popUps[1]->x(), popUps[0]->x());

    QTest::mouseClick(popUps[0]->TextLabel, Qt::LeftButton);

    QCOMPARE(opened, QList<QUrl>{QUrl("http://products.test/velarczip.php")});
    // The clicked popup leaves the list at once and the other one stays.
    QCOMPARE(form.TrayPopup->PopUps(), QList<TPopUpWindow *>{popUps[1].data()});

    QTest::mouseClick(popUps[1]->TextLabel, Qt::LeftButton);

    QCOMPARE(opened.size(), 2);
    QVERIFY(form.TrayPopup->PopUps().isEmpty());
}

void tst_UpdateCheck::popupLooksAsDesigned()
{
    TTrayPopup tray;
    tray.Title = QStringLiteral("Velarc Zip");
    tray.Text = kNewVersion;
    tray.ShowPopUp();
    TPopUpWindow *popUp = tray.PopUps().value(0);
    QVERIFY(popUp);

    QCOMPARE(popUp->size(), QSize(200, 121));
    QCOMPARE(popUp->TitleLabel->text(), QStringLiteral("Velarc Zip"));
    QCOMPARE(popUp->TextLabel->alignment(), Qt::AlignCenter);
    const QImage look = popUp->grab().toImage();
    // Adds up the differences of the three channels and allows less than 12 in total: (250, 128,
    // 4) against (255, 128, 0) gives 9 and passes.
    const auto near = [](QColor Seen, QColor Wanted) {
        return qAbs(Seen.red() - Wanted.red()) + qAbs(Seen.green() - Wanted.green())
                   + qAbs(Seen.blue() - Wanted.blue())
               < 12;
    };
    // The popup is 121 rows high, 0 to 119 and 120, so rows 1 and 119 each lie one pixel inside
    // the edge.
    QVERIFY(near(look.pixelColor(100, 1), Qt::white));
    QVERIFY(near(look.pixelColor(100, 119), QColor(255, 128, 0)));

    // Reads the palette afresh on each call, because entering and leaving the label change it.
    const auto colourOf = [&] { return popUp->TextLabel->palette().color(QPalette::WindowText); };
    QCOMPARE(colourOf(), QColor(Qt::black));
    // The events are sent straight to the label, so the result does not depend on where the real
    // mouse pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(popUp->TextLabel, &enter);
    QCOMPARE(colourOf(), QColor(Qt::red));
    QVERIFY(popUp->TextLabel->font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(popUp->TextLabel, &leave);
    QCOMPARE(colourOf(), QColor(Qt::black));
    QVERIFY(!popUp->TextLabel->font().underline());
}

QTEST_MAIN(tst_UpdateCheck)
#include "tst_UpdateCheck.moc"
