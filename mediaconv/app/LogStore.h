#pragma once
// The log panel's lines kept apart from its widget: the last lines (bounded, the oldest dropped
// a chunk at a time) and which of them the panel has not shown yet. The window hands the panel
// what is new in one piece, a few times a second, and refills it from here when it is shown.

#include <QString>
#include <QStringList>

#include <deque>

namespace mc::app {

/// What the log panel keeps: about this many lines, the oldest dropped this many at a time (with
/// twice as many an open panel held a long batch up for a tenth of a second now and then).
inline constexpr int kLogPanelKept = 10000, kLogPanelDroppedAtOnce = 1000;

class LogStore {
public:
    /// Keeps at most `kept` + `droppedAtOnce` lines; past that the oldest `droppedAtOnce` go.
    explicit LogStore(int kept = 5000, int droppedAtOnce = 1000);

    void Append(const QString& line);
    /// Every line appended so far (dropped ones included).
    qint64 Total() const { return m_total; }
    /// The lines kept now, oldest first.
    QStringList Kept() const;
    int KeptCount() const { return int(m_lines.size()); }
    int Limit() const { return m_kept + m_droppedAtOnce; }

    /// What the panel has not had since the last call: the new lines (only the kept ones) and
    /// whether the panel must start again from Kept() instead (it missed dropped lines).
    struct News {
        QStringList lines;
        bool refill = false;
    };
    News TakeNews();
    bool HasNews() const { return m_shown < m_total; }

private:
    int m_kept, m_droppedAtOnce;
    std::deque<QString> m_lines;
    qint64 m_total = 0; // lines appended
    qint64 m_shown = 0; // lines the panel has had
};

} // namespace mc::app
