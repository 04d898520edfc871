#include "WebPanel.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace amv {

namespace {

// Pages for a 468 x 60 strip are small; a larger answer is cut off.
constexpr qint64 kMaxPage = 256 * 1024;

} // namespace

WebPanel::WebPanel(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    // Only the page itself is shown: images and other resources are never fetched.
    setSearchPaths({});
    connect(this, &QTextBrowser::anchorClicked, this, &WebPanel::openLink);
    showBuiltInText();
}

QString WebPanel::builtInText() {
    return tr("<p>把视频拖到下面的列表里，转换好的 AMV 文件就在原视频旁边；"
              "插上播放器，选好它的磁盘，点“复制到amv播放器”。</p>");
}

void WebPanel::showBuiltInText() {
    // The built-in note sits on the window's own background, like a label.
    viewport()->setAutoFillBackground(false);
    setHtml(builtInText());
}

void WebPanel::navigate(const QUrl& address) {
    m_address = address;
    if (address.isEmpty() || !address.isValid() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        showBuiltInText();
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address]() {
        reply->deleteLater();
        if (address != m_address)
            return; // a later navigate() replaced this page
        const bool ok = reply->error() == QNetworkReply::NoError;
        if (ok) {
            // A page brings its own look: white paper unless it says otherwise.
            viewport()->setAutoFillBackground(true);
            setHtml(QString::fromUtf8(reply->read(kMaxPage)));
        }
        emit pageLoaded(ok);
    });
}

void WebPanel::openLink(const QUrl& link) {
    const QUrl target = m_address.isEmpty() ? link : m_address.resolved(link);
    // Only web addresses go to the browser; a page must not make the desktop open files or
    // start other programs.
    if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(target);
}

} // namespace amv
