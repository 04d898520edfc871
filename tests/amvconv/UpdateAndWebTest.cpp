/*
 * Tests the update check and the web panel against a small HTTP server inside the test process.
 * Server and client share one event loop, so a request moves on only while waitFor processes
 * events. Signal spies are attached before a request starts, and the bytes the server collected
 * show what was asked for.
 */
#include "TestSupport.h"
#include "UpdateCheck.h"
#include "WebPanel.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace amv;

namespace {

// Answers every HTTP request with one fixed body, and counts the requests.
class TinyHttpServer {
public:
    explicit TinyHttpServer(QByteArray body) : m_body(std::move(body)) {
        // Requests must reach this server even where a proxy is configured.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // No port is given, so the system picks a free one; url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in pieces, so they are gathered until the blank line that
                // ends the header. The buffer is not cleared between requests, and each test here
                // makes one per server.
                m_request += socket->readAll();
                if (!m_request.contains("\r\n\r\n"))
                    return;
                ++m_requests;
                // The length is counted in bytes of the UTF-8 body, not in characters.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                // Closes only after the pending reply has been written.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int requests() const { return m_requests; }
    const QByteArray& lastRequest() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_request;
    int m_requests = 0;
};

} // namespace

TEST(UpdateCheck, ComparesVersionTextsAsDottedNumbers) {
    // 17.10 is newer than 17.9 because 10 > 9 as numbers. Blanks around the number are ignored and
    // so is text after a blank, as in "18 new!", but "18beta" is not a number and never counts as
    // newer.
    const struct {
        const char* published;
        const char* current;
        bool newer;
    } cases[] = {
        {"17.1", "17", true},    {"18\n", "17", true},    {" 17.10 \r\n", "17.9", true},
        {"17", "17", false},     {"16.9", "17", false},   {"17.9", "17.10", false},
        {"", "17", false},       {"<html>", "17", false}, {"18beta", "17", false},
        {"18 new!", "17", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::isNewer(c.published, c.current), c.newer)
            << c.published << " vs " << c.current;
}

TEST(UpdateCheck, EmptyAddressMakesNoRequestAndAPublishedNewerVersionIsReported) {
    UpdateCheck idle(QStringLiteral("17"));
    // start() refuses an empty address as well as one that is not HTTP.
    EXPECT_FALSE(idle.start(QUrl()));
    EXPECT_FALSE(idle.start(QUrl(QStringLiteral("file:///etc/passwd"))));

    const struct {
        QByteArray body;
        int reports;
    } cases[] = {{"17.2\n", 1}, {"17\n", 0}};
    for (const auto& c : cases) {
        TinyHttpServer server(c.body);
        UpdateCheck check(QStringLiteral("17"));
        QSignalSpy newer(&check, &UpdateCheck::newerVersionAvailable);
        QSignalSpy done(&check, &UpdateCheck::done);
        ASSERT_TRUE(check.start(server.url("/version.txt")));
        // done comes with or without a newer version, so the zero reports for "17" are counted
        // after the check has ended and not too early.
        ASSERT_TRUE(amvtest::waitFor([&] { return done.count() == 1; }, 10000));
        EXPECT_EQ(server.requests(), 1);
        EXPECT_TRUE(server.lastRequest().startsWith("GET /version.txt "));
        ASSERT_EQ(newer.count(), c.reports) << c.body.constData();
        if (c.reports) {
            EXPECT_EQ(newer.at(0).at(0).toString(), "17.2");
        }
    }
}

TEST(WebPanel, ShowsBuiltInTextWithoutAddressAndTheFetchedPageWithOne) {
    WebPanel idle;
    idle.navigate(QUrl());
    // A panel that never navigated serves as the reference, so the test does not depend on the
    // wording of the built-in text.
    EXPECT_EQ(idle.toPlainText(), WebPanel().toPlainText());
    EXPECT_FALSE(idle.toPlainText().isEmpty());

    TinyHttpServer server("<p>新版本 <a href=\"/dl\">下载</a></p>");
    WebPanel panel;
    QSignalSpy loaded(&panel, &WebPanel::pageLoaded);
    panel.navigate(server.url("/inad/?amv"));
    ASSERT_TRUE(amvtest::waitFor([&] { return loaded.count() == 1; }, 10000));
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    // The query has to reach the server along with the path.
    EXPECT_TRUE(server.lastRequest().startsWith("GET /inad/?amv "));
    EXPECT_EQ(panel.toPlainText(), QStringLiteral("新版本 下载"));
}
