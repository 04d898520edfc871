// The demux queue on its own: order and ownership, the waits of a full and of an empty queue,
// and the hold, abort and finish protocol that pause and stop rely on.

#include "transcode/PacketQueue.h"

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace mc::engine;
using namespace std::chrono_literals;

namespace {

AVPacket* packet(int64_t pts) {
    AVPacket* p = av_packet_alloc();
    p->pts = pts;
    return p;
}

// Pops one packet and gives its pts, or -1 for nullptr (then `held` tells why).
int64_t popPts(PacketQueue& q, bool& held) {
    AVPacket* p = q.pop(held);
    if (!p)
        return -1;
    const int64_t pts = p->pts;
    av_packet_free(&p);
    return pts;
}

TEST(PacketQueue, GivesPacketsInOrderAndEndsAfterFinishOnceEmpty) {
    PacketQueue q(4);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(q.push(packet(i)), PacketQueue::Push::Pushed);
    q.finish(AVERROR_EOF);
    bool held = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(popPts(q, held), i);
    EXPECT_EQ(popPts(q, held), -1);
    EXPECT_FALSE(held);
    EXPECT_EQ(q.status(), AVERROR_EOF);
    EXPECT_FALSE(q.aborted());
}

TEST(PacketQueue, AFullQueueBlocksTheWriterUntilHalfIsTaken) {
    PacketQueue q(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(q.push(packet(i)), PacketQueue::Push::Pushed);
    std::atomic<bool> pushed{false};
    auto writer = std::async(std::launch::async, [&] {
        const PacketQueue::Push r = q.push(packet(4));
        pushed = true;
        return r;
    });
    std::this_thread::sleep_for(20ms); // the writer waits on the full queue
    ASSERT_FALSE(pushed);
    bool held = false;
    EXPECT_EQ(popPts(q, held), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed) << "the writer woke before half of the queue was taken";
    EXPECT_EQ(popPts(q, held), 1); // two left: half of four
    ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(writer.get(), PacketQueue::Push::Pushed);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(popPts(q, held), i);
}

TEST(PacketQueue, AnEmptyQueueHoldsTheReaderUntilHalfIsFilled) {
    PacketQueue q(4);
    std::atomic<bool> popped{false};
    auto reader = std::async(std::launch::async, [&] {
        bool held = false;
        const int64_t pts = popPts(q, held);
        popped = true;
        return pts;
    });
    std::this_thread::sleep_for(20ms); // the reader waits on the empty queue
    ASSERT_EQ(q.push(packet(0)), PacketQueue::Push::Pushed);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(popped) << "the reader woke before half of the queue was filled";
    ASSERT_EQ(q.push(packet(1)), PacketQueue::Push::Pushed); // two: half of four
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0);
    // a reader that finds packets takes them at once, however few
    bool held = false;
    EXPECT_EQ(popPts(q, held), 1);
}

TEST(PacketQueue, HoldReleasesBothSidesWithoutLosingAPacket) {
    PacketQueue q(2);
    // The reader waits on an empty queue; hold wakes it with `held` set.
    auto reader = std::async(std::launch::async, [&] {
        bool held = false;
        AVPacket* p = q.pop(held);
        return std::make_pair(p, held);
    });
    std::this_thread::sleep_for(20ms);
    q.hold(true);
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    const auto [p, held] = reader.get();
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(held);

    // The writer on a full held queue gets Held and keeps its packet.
    ASSERT_EQ(q.push(packet(0)), PacketQueue::Push::Pushed);
    ASSERT_EQ(q.push(packet(1)), PacketQueue::Push::Pushed);
    AVPacket* kept = packet(2);
    EXPECT_EQ(q.push(kept), PacketQueue::Push::Held);
    EXPECT_EQ(kept->pts, 2); // still the caller's

    // After the hold the queue goes on where it was.
    q.hold(false);
    bool h = false;
    EXPECT_EQ(popPts(q, h), 0);
    EXPECT_EQ(q.push(kept), PacketQueue::Push::Pushed);
    EXPECT_EQ(popPts(q, h), 1);
    EXPECT_EQ(popPts(q, h), 2);
}

TEST(PacketQueue, AbortWakesAWaitingWriterAndReaderForGood) {
    PacketQueue q(1);
    ASSERT_EQ(q.push(packet(0)), PacketQueue::Push::Pushed);
    auto writer = std::async(std::launch::async, [&] { return q.push(packet(1)); });
    std::this_thread::sleep_for(20ms);
    q.abort();
    ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(writer.get(), PacketQueue::Push::Aborted); // the queue freed the packet
    EXPECT_TRUE(q.aborted());

    // What was queued can still be taken, then the reader gets the end, not a hold.
    q.hold(true);
    bool held = true;
    EXPECT_EQ(popPts(q, held), 0);
    EXPECT_EQ(popPts(q, held), -1);
    EXPECT_FALSE(held);
    EXPECT_EQ(q.push(packet(2)), PacketQueue::Push::Aborted);

    PacketQueue empty(2);
    auto reader = std::async(std::launch::async, [&] {
        bool h = true;
        return std::make_pair(empty.pop(h), h);
    });
    std::this_thread::sleep_for(20ms);
    empty.abort();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    const auto [p, h] = reader.get();
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(h);
}

TEST(PacketQueue, FinishWakesAWaitingReaderAndReportsTheReadError) {
    PacketQueue q(2);
    auto reader = std::async(std::launch::async, [&] {
        bool h = true;
        return std::make_pair(q.pop(h), h);
    });
    std::this_thread::sleep_for(20ms);
    q.finish(AVERROR(EIO));
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    const auto [p, h] = reader.get();
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(h);
    EXPECT_EQ(q.status(), AVERROR(EIO));
}

} // namespace
