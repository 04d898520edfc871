/*
 * Buffers log lines and hands out those added since the last TakeNews, using running totals to
 * notice lines dropped unseen.
 */
#include "LogStore.h"

#include <algorithm>

namespace mc::app {

LogStore::LogStore(int kept, int droppedAtOnce)
    : m_kept(std::max(1, kept)), m_droppedAtOnce(std::max(1, droppedAtOnce)) {}

void LogStore::Append(const QString& line) {
    m_lines.push_back(line);
    ++m_total;
    // With 5000 and 1000, the 6001st line drops 1000 and leaves 5001; the minimum of 1 for both
    // keeps the erase in range.
    if (int(m_lines.size()) > Limit())
        m_lines.erase(m_lines.begin(), m_lines.begin() + m_droppedAtOnce);
}

QStringList LogStore::Kept() const {
    QStringList out;
    out.reserve(int(m_lines.size()));
    for (const QString& l : m_lines)
        out.append(l);
    return out;
}

LogStore::News LogStore::TakeNews() {
    News n;
    const qint64 missing = m_total - m_shown;
    m_shown = m_total;
    if (missing <= 0)
        return n;
    const qint64 first = m_total - qint64(m_lines.size()); // index of the oldest kept line
    // The left side is the first unseen line's index; if equal, nothing was missed.
    if (m_total - missing < first) {
        n.refill = true;
        n.lines = Kept();
        return n;
    }
    const auto from = m_lines.end() - std::ptrdiff_t(missing);
    for (auto it = from; it != m_lines.end(); ++it)
        n.lines.append(*it);
    return n;
}

} // namespace mc::app
