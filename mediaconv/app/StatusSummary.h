#pragma once
// The summary in the main window's status bar (how a batch ended, how many files were not
// added and why): it stays until the window forgets it (the list changes), also when a menu's
// status tip or a short note is shown over it for a while, and its tool tip shows the whole text
// however narrow the window is.

#include <QObject>
#include <QString>

class QMainWindow;

namespace mc::app {

class StatusSummary : public QObject {
    Q_OBJECT
public:
    /// The summary of `window`'s status bar (the summary is its child).
    explicit StatusSummary(QMainWindow* window);
    /// Shows `text` as the summary (an empty text forgets it).
    void Show(const QString& text);
    /// Forgets the summary and clears the status bar.
    void Clear();
    const QString& Text() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void messageChanged(const QString& message);

    QMainWindow* m_window;
    QString m_text;
};

} // namespace mc::app
