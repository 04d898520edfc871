#pragma once

#include <QTextBrowser>
#include <QUrl>

class QNetworkAccessManager;

namespace amv {

// The small web panel of the window: shows the page at an address as simple rich text, and
// opens a clicked web link in the system's browser. Without an address it shows a short
// built-in text and makes no request.
class WebPanel : public QTextBrowser {
    Q_OBJECT
public:
    explicit WebPanel(QWidget* parent = nullptr);

    // Shows the page at address; an empty address shows the built-in text.
    void navigate(const QUrl& address);
    // The text shown when there is no page to show.
    static QString builtInText();

signals:
    // A page was fetched and is shown (ok), or could not be fetched (then the built-in text
    // stays).
    void pageLoaded(bool ok);

private:
    void openLink(const QUrl& link);
    void showBuiltInText();

    QUrl m_address;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace amv
