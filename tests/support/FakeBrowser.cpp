/*
 * Stands in for the browser in sign-in tests. The constructor installs a web-page opener that
 * records each opened page. Unless told to refuse or not to follow, it fetches the page without
 * following redirects. A Location with the tavelquill scheme is stored in redirectedTo and passed
 * to the deliver callback. authorizePage builds a fake-server handler that answers with a 302 back
 * to the given redirect_uri.
 */
#include "tests/support/FakeBrowser.h"

#include "platform/WebPage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace tq::test {

FakeBrowser::FakeBrowser(std::function<bool(const QUrl&)> deliver) : m_deliver(std::move(deliver))
{
    // The page is recorded before refuse is checked, so even a refused open shows in opened;
    // returning false tells the caller the browser could not start.
    WebPage::setOpener([this](const QUrl& page) {
        opened.append(page);
        if (refuse)
            return false;
        if (!follow)
            return true;
        // One manager is made on first use and shared by every FakeBrowser for the rest of the
        // process.
        static QNetworkAccessManager* browser = new QNetworkAccessManager();
        QNetworkRequest request(page);
        // Manual redirects keep the 302 reply itself, whose Location header is the only thing read
        // from it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = browser->get(request);
        // The reply is its own context object, so the handler goes with it; deleteLater runs only
        // after the header has been copied.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
            reply->deleteLater();
            // Redirects to any other scheme leave redirectedTo as it was and deliver nothing.
            if (location.scheme() == QLatin1String("tavelquill")) {
                redirectedTo = location;
                m_deliver(location);
            }
        });
        return true;
    });
}

// An empty function replaces the opener, whose lambda captured this object.
FakeBrowser::~FakeBrowser() { WebPage::setOpener({}); }

FakeHttpServer::Handler FakeBrowser::authorizePage(const QString& query, bool echoState)
{
    return [query, echoState](const FakeHttpServer::Request& request) {
        const QUrlQuery asked(request.target);
        QString back = asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        QStringList items;
        if (!query.isEmpty())
            items.append(query);
        if (echoState)
            items.append(QStringLiteral("state=") + asked.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded));
        if (!items.isEmpty())
            back += (back.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + items.join(QLatin1Char('&'));
        // A 302 with an empty body; the Location header alone sends the browser back.
        FakeHttpServer::Response response = FakeHttpServer::Response::text("", 302, "text/html");
        response.headers = {{"Location", back.toUtf8()}};
        return response;
    };
}

} // namespace tq::test
