// SmartCutter: the video stream, a group of pictures at a time. The group with the start is
// decoded and its frames from the start on are encoded again (the head); the groups after it
// are copied; the group that reaches the end is copied as far as its decode order allows and
// otherwise encoded again from its first frame in the range (the tail).

#include "SmartCutImpl.h"

#include "FFError.h"
#include "GopPlan.h"
#include "PieceCoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace mc::engine {

using namespace smartcut;

namespace {

// A group of pictures that grows beyond this (a file with key frames hours apart) is refused
// rather than held in memory.
constexpr int64_t kMaxGopBytes = 512LL * 1024 * 1024;

// How many packets before each packet (decode order) are shown after it, at most: the frames
// a decoder must hold back, and so how far decode times lie behind presentation times.
int reorderDepth(const std::vector<int64_t>& pts) {
    int depth = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        int later = 0;
        for (size_t j = 0; j < i; ++j)
            if (pts[j] > pts[i])
                ++later;
        depth = std::max(depth, later);
    }
    return depth;
}

} // namespace

namespace smartcut {

std::vector<int64_t> Gop::pts() const {
    std::vector<int64_t> v;
    v.reserve(packets.size());
    for (const PacketPtr& p : packets)
        v.push_back(p->pts);
    return v;
}

std::vector<const AVPacket*> Gop::kept() const {
    const std::vector<int64_t> times = pts();
    std::vector<const AVPacket*> v;
    for (size_t i = 0; i < packets.size(); ++i)
        if (!dropLeading || !IsLeading(times, i))
            v.push_back(packets[i].get());
    return v;
}

std::vector<const AVPacket*> Gop::decodable() const {
    const std::vector<int64_t> times = pts();
    std::vector<const AVPacket*> v;
    for (size_t i = 0; i < packets.size(); ++i)
        if (!IsLeading(times, i))
            v.push_back(packets[i].get());
    return v;
}

} // namespace smartcut

bool SmartCutter::Impl::addVideoPacket(PacketPtr pkt) {
    if (pkt->pts == AV_NOPTS_VALUE)
        pkt->pts = pkt->dts;
    if (pkt->pts == AV_NOPTS_VALUE)
        return fail("The video of '" + in.fileName + "' has packets without time stamps");
    const bool key = pkt->flags & AV_PKT_FLAG_KEY;
    if (key && !cur.empty()) {
        if (!completeGop())
            return false;
        if (videoDone)
            return true;
    }
    if (cur.empty() && !key)
        return true; // before the first key frame after the seek
    if (key)
        noteParameterSetIds(pkt.get());
    cur.bytes += pkt->size;
    if (cur.bytes > kMaxGopBytes)
        return fail("The key frames of '" + in.fileName + "' lie too far apart for a smart cut");
    cur.packets.push_back(std::move(pkt));
    // A group that starts at or after the end matters only for its leading pictures, which
    // come right after its key frame.
    if (cur.keyPts() >= endTs && cur.packets.size() > 1 && cur.packets.back()->pts > cur.keyPts()) {
        cur.packets.pop_back();
        return completeGop();
    }
    return true;
}

bool SmartCutter::Impl::completeGop() {
    Gop g = std::move(cur);
    cur = Gop{};
    observedDelay = std::max(observedDelay, reorderDepth(g.pts()));
    if (!headDone) {
        if (g.keyPts() < startTs) {
            lead.clear();
            leadBytes = 0;
        }
        if (g.keyPts() >= startTs && g.keyPts() < endTs && !startsCopy(g) && hideLead &&
            !lead.empty())
            return copyLead(g);
        if (g.keyPts() < startTs || (g.keyPts() < endTs && !startsCopy(g))) {
            leadBytes += g.bytes;
            if (leadBytes > kMaxGopBytes)
                return fail("The key frames of '" + in.fileName +
                            "' lie too far apart for a smart cut");
            lead.push_back(std::move(g));
            return true;
        }
        headDone = true;
        // The head: decoded from the key frame before the start, through this key frame and
        // its leading pictures (shown before it, so part of the head when after the start).
        std::vector<const AVPacket*> feed = leadFeed();
        const std::vector<int64_t> times = g.pts();
        feed.push_back(g.packets[0].get());
        for (size_t i = 1; i < g.packets.size(); ++i)
            if (IsLeading(times, i))
                feed.push_back(g.packets[i].get());
        if (g.keyPts() >= endTs) { // no key frame to copy from inside the range: one piece
            videoDone = true;
            return lead.empty() || encodePiece(feed, startTs, endTs, false);
        }
        if (!lead.empty() && g.keyPts() > startTs && !encodePiece(feed, startTs, g.keyPts(), true))
            return false;
        lead.clear();
        if (stopped)
            return true;
        g.dropLeading = true;
    }
    return copyOrEnd(g);
}

bool SmartCutter::Impl::copyOrEnd(Gop& g) {
    const std::vector<const AVPacket*> kept = g.kept();
    std::vector<int64_t> times;
    for (const AVPacket* p : kept)
        times.push_back(p->pts);
    const GopEnd plan = PlanGopEnd(times, endTs);
    switch (plan.kind) {
    case GopEnd::CopyAll:
    case GopEnd::CopyPrefix:
        for (size_t i = 0; i < plan.count; ++i)
            if (!writeCopied(kept[i]))
                return false;
        if (plan.kind == GopEnd::CopyAll) {
            prev = std::move(g);
            return true;
        }
        break;
    case GopEnd::Nothing:
        break;
    case GopEnd::Reencode: {
        // Frames shown before the key frame are its leading pictures: they need the group
        // before as well.
        std::vector<const AVPacket*> feed;
        if (plan.from < g.keyPts()) {
            feed = prev.decodable();
            for (const PacketPtr& p : g.packets)
                feed.push_back(p.get());
        } else {
            feed = g.decodable();
        }
        if (!encodePiece(feed, plan.from, endTs, false))
            return false;
        break;
    }
    }
    videoDone = true;
    return true;
}

// H.265 copies may start at any random-access picture (a CRA picture's leading pictures are
// left out: the head shows them). H.264 copies start at IDR pictures only: after a re-encoded
// piece, FFmpeg's decoder derives the picture order of a recovery-point I picture (open GOPs)
// from the piece's pictures, and the copied pictures' memory-management commands name
// pictures the piece does not have, so such groups are copied from before the start and hidden
// (MP4, MOV: copyLead) or encoded again up to the next IDR picture (other containers).
bool SmartCutter::Impl::startsCopy(const Gop& g) const {
    if (codec == NalCodec::H265)
        return true;
    const AVPacket* key = g.packets.front().get();
    for (const NalView& u : SplitUnits(key->data, size_t(key->size), layout)) {
        const int type = UnitType(codec, u);
        if (IsPictureUnit(codec, type))
            return type == 5;
    }
    return false;
}

// The packets that decode the lead groups: the first without its leading pictures (they refer
// to a group not read), the others whole.
std::vector<const AVPacket*> SmartCutter::Impl::leadFeed() const {
    std::vector<const AVPacket*> feed;
    for (size_t i = 0; i < lead.size(); ++i) {
        if (i == 0) {
            feed = lead[0].decodable();
        } else {
            for (const PacketPtr& p : lead[i].packets)
                feed.push_back(p.get());
        }
    }
    return feed;
}

// A group that a copy cannot start at after a re-encoded piece, in MP4 or MOV: the groups from
// the key frame before the start are copied instead, and the pictures before the start get
// negative times, which the muxer hides behind an edit list (as the ffmpeg program's copy cuts
// do), so nothing is encoded again at the start.
bool SmartCutter::Impl::copyLead(Gop& g) {
    headDone = true;
    for (const AVPacket* p : leadFeed())
        if (!writeCopied(p))
            return false;
    prev = std::move(lead.back());
    lead.clear();
    return copyOrEnd(g);
}

bool SmartCutter::Impl::finishVideo() {
    if (stopped || videoDone)
        return true;
    if (!cur.empty() && !completeGop())
        return false;
    if (!videoDone && !headDone && !lead.empty()) {
        // No key frame to copy from after the start: the range is one piece.
        headDone = true;
        if (!encodePiece(leadFeed(), startTs, endTs, false))
            return false;
    }
    videoDone = true;
    return true;
}

bool SmartCutter::Impl::encodePiece(const std::vector<const AVPacket*>& feed, int64_t from,
                                    int64_t to, bool beforeCopy) {
    if (feed.empty())
        return true;
    if (codec == NalCodec::H264 && pieceId < 0)
        pieceId = choosePieceId();
    PieceCoder coder(vIn, pieceId, jobTag.get());
    const NalLayout annexB;
    struct Held {
        Bytes data;
        int64_t pts = 0;
        int flags = 0;
    };
    Held held;
    bool holding = false;
    auto emit = [this](Held& h) {
        PacketPtr p(av_packet_alloc());
        if (!p || av_new_packet(p.get(), int(h.data.size())) < 0)
            return fail("Out of memory");
        memcpy(p->data, h.data.data(), h.data.size());
        p->pts = h.pts;
        p->flags = h.flags;
        p->duration = frameTicks;
        return writeVideo(p.get());
    };
    auto sink = [&](AVPacket* enc) -> bool {
        if (holding && !emit(held))
            return false;
        held = Held{};
        for (const NalView& u : SplitUnits(enc->data, size_t(enc->size), annexB))
            if (!AppendUnit(held.data, u, layout))
                return fail("A re-encoded picture is too large for the stream's unit lengths");
        held.pts = enc->pts;
        held.flags = enc->flags & AV_PKT_FLAG_KEY;
        holding = true;
        return true;
    };
    auto stop = [this] { return !holdIfPaused(); };
    int frames = 0;
    std::string err;
    const bool ok = coder.Run(feed, from, to, sink, stop, frames, err);
    report.encodedFrames += frames;
    report.pieces += frames > 0 ? 1 : 0;
    if (!ok) {
        if (!err.empty())
            return fail(err);
        stopped = true;
        return true;
    }
    if (!holding)
        return true;
    // H.265 pieces reuse the source's parameter-set ids, so the piece's sets would stay in
    // force: the source's own sets go in front of the copied key frame after the piece. (Not
    // after the piece's last picture: FFmpeg's decoder, with frame threads, hands its sets to
    // the next picture's thread before it reads units after the picture, so the copied
    // pictures would be read with the piece's sets. Not an end of sequence either: the decoder
    // would drop the piece's last pictures still waiting to be shown.) H.264 pieces have ids
    // of their own.
    setsBeforeNextKey = beforeCopy && codec == NalCodec::H265 && !sourceSets.empty();
    return emit(held);
}

bool SmartCutter::Impl::writeCopied(const AVPacket* pkt) {
    PacketPtr copy(av_packet_clone(pkt));
    if (!copy)
        return fail("Out of memory");
    if (setsBeforeNextKey && (pkt->flags & AV_PKT_FLAG_KEY)) {
        setsBeforeNextKey = false;
        Bytes data;
        for (const Bytes& set : sourceSets)
            AppendUnit(data, {set.data(), set.size()}, layout);
        data.insert(data.end(), pkt->data, pkt->data + pkt->size);
        PacketPtr joined(av_packet_alloc());
        if (!joined || av_new_packet(joined.get(), int(data.size())) < 0 ||
            av_packet_copy_props(joined.get(), pkt) < 0)
            return fail("Out of memory");
        memcpy(joined->data, data.data(), data.size());
        copy = std::move(joined);
    }
    if (!writeVideo(copy.get()))
        return false;
    ++report.copiedPackets;
    return true;
}

// Decode times are made afresh for every written packet, from the presentation times, the way
// FFmpeg's muxers make them for streams that have none: the smallest of the presentation times
// not yet used, `delay` frames behind. This joins the source's own reordered groups and the
// pieces without reordering into one rising sequence.
bool SmartCutter::Impl::writeVideo(AVPacket* pkt) {
    if (delay < 0)
        delay = std::max(vIn->codecpar->video_delay, observedDelay);
    const int64_t pts = pkt->pts;
    if (window.empty() && lastDts == INT64_MIN)
        for (int i = delay; i >= 1; --i)
            window.insert(pts - i * frameTicks);
    window.insert(pts);
    int64_t dts = *window.begin();
    window.erase(window.begin());
    if (lastDts != INT64_MIN && dts <= lastDts)
        dts = lastDts + 1;
    lastDts = dts;
    pkt->pts = pts - startTs;
    pkt->dts = dts - startTs;
    if (pkt->duration <= 0)
        pkt->duration = frameTicks;
    lastVideoEnd = std::max(lastVideoEnd,
                            av_rescale_q(pkt->pts + pkt->duration, vIn->time_base, AV_TIME_BASE_Q));
    pkt->stream_index = vOut->index;
    pkt->pos = -1;
    av_packet_rescale_ts(pkt, vIn->time_base, vOut->time_base);
    const int ret = av_interleaved_write_frame(oc, pkt);
    if (ret < 0)
        return fail("Cannot write a picture to '" + out.fileName + "': " + AvErrorText(ret));
    ++packetsWritten;
    return true;
}

bool SmartCutter::Impl::writeAudio(AVPacket* pkt) {
    pkt->stream_index = aOut->index;
    av_packet_rescale_ts(pkt, audio.Encoder()->time_base, aOut->time_base);
    const int ret = av_interleaved_write_frame(oc, pkt);
    if (ret < 0)
        return fail("Cannot write sound to '" + out.fileName + "': " + AvErrorText(ret));
    return true;
}

void SmartCutter::Impl::noteParameterSetIds(const AVPacket* pkt) {
    if (codec != NalCodec::H264 || pieceId >= 0)
        return;
    for (const NalView& u : SplitUnits(pkt->data, size_t(pkt->size), layout)) {
        const int id = H264ParameterSetId(u);
        if (id >= 0)
            usedIds.insert(id);
    }
}

int SmartCutter::Impl::choosePieceId() const {
    for (int id = 0; id < 32; ++id)
        if (!usedIds.count(id))
            return id;
    return 31;
}

} // namespace mc::engine
