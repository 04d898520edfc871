// The log panel's store: what the panel is handed after lines come in, and when it must start
// again because lines it never had were dropped.
#include "LogStore.h"

#include <gtest/gtest.h>

using mc::app::LogStore;

namespace {

QStringList numbered(int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QString::number(i);
    return out;
}

TEST(LogStore, HandsThePanelWhatItHasNotHad) {
    struct Case {
        const char* name;
        int before;    // lines appended and taken before
        int appended;  // lines appended since
        bool refill;   // expected
        int firstLine; // expected first line handed
        int handed;    // expected number handed
    };
    // Kept 10, dropped 4 at a time: at most 14 lines, the oldest 4 go when a 15th comes.
    const Case cases[] = {
        {"nothing new", 5, 0, false, -1, 0},
        {"a few new", 3, 4, false, 3, 4},
        {"up to the limit, nothing dropped", 0, 14, false, 0, 14},
        {"a drop of lines already had", 12, 3, false, 12, 3},
        {"a drop of lines never had", 2, 13, true, 4, 11},
        {"many drops while hidden", 0, 100, true, 88, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogStore s(10, 4);
        for (const QString& l : numbered(0, c.before))
            s.Append(l);
        s.TakeNews();
        for (const QString& l : numbered(c.before, c.before + c.appended))
            s.Append(l);
        EXPECT_EQ(s.HasNews(), c.handed > 0);
        const LogStore::News n = s.TakeNews();
        EXPECT_EQ(n.refill, c.refill);
        ASSERT_EQ(n.lines.size(), c.handed);
        if (c.handed > 0) {
            EXPECT_EQ(n.lines.first(), QString::number(c.firstLine));
            EXPECT_EQ(n.lines.last(), QString::number(c.before + c.appended - 1));
        }
        if (n.refill) {
            EXPECT_EQ(n.lines, s.Kept());
        }
        EXPECT_FALSE(s.HasNews());
        EXPECT_LE(s.KeptCount(), s.Limit());
        EXPECT_EQ(s.Total(), c.before + c.appended);
    }
}

} // namespace
