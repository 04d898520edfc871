#pragma once
// The state of one smart cut run (SmartCutter's Impl), shared by the files of this folder:
// SmartCutter.cpp (control, progress, the run), SmartCutSetup.cpp (opening the input and the
// output, the checks), SmartCutVideo.cpp (groups of pictures: copy or encode again).
//
// One thread: the caller of Run(). Only the stop and pause flags are touched by other threads.

#include "AudioCutter.h"
#include "AvPointers.h"
#include "FFLogger.h"
#include "NalUnits.h"
#include "OutputFile.h"
#include "SmartCutter.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

struct AVFormatContext;
struct AVStream;

namespace mc::engine {

namespace smartcut {

using PacketPtr = AvPacketPtr;

/// The packets from one key frame up to the next, in decode order.
struct Gop {
    std::vector<PacketPtr> packets;
    /// Set for the group after the re-encoded head: its leading pictures are shown by the head.
    bool dropLeading = false;
    int64_t bytes = 0;

    bool empty() const { return packets.empty(); }
    int64_t keyPts() const { return packets.front()->pts; }
    std::vector<int64_t> pts() const;
    /// Packets a copy takes: all, or without the leading pictures when dropLeading.
    std::vector<const AVPacket*> kept() const;
    /// Packets a decoder needs when it starts at this group: without the leading pictures,
    /// which refer to the group before.
    std::vector<const AVPacket*> decodable() const;
};

} // namespace smartcut

struct SmartCutter::Impl {
    InputSpec in;
    OutputSpec out;
    std::function<void(const TranscodeProgress&)> progress;
    int progressMs = 500;
    std::function<void()> parked;
    std::function<void(int, const std::string&)> noteHandler;

    // control
    std::atomic<bool> stopRequested{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool paused = false;
    bool parkReported = false;
    std::chrono::steady_clock::duration pausedFor{}; // time held still, left out of the speed
    /// Names the job in the log: the codecs' messages go through FFLogger under it.
    std::unique_ptr<LogJobTag> jobTag;

    // results
    std::string error, outputName, outputNote;
    bool stopped = false;
    SmartCutReport report;

    // files
    AVFormatContext* ic = nullptr;
    AVFormatContext* oc = nullptr;
    std::unique_ptr<OutputFile> file;
    AVStream* vIn = nullptr;
    AVStream* aIn = nullptr;
    AVStream* vOut = nullptr;
    AVStream* aOut = nullptr;
    smartcut::AudioCutter audio;

    // the range, on the file's time line (microseconds) and in the video stream's time base
    int64_t startUs = 0, endUs = INT64_MAX;
    int64_t startTs = 0, endTs = INT64_MAX;

    // the video stream's units
    smartcut::NalCodec codec = smartcut::NalCodec::H264;
    smartcut::NalLayout layout;
    std::vector<smartcut::Bytes> sourceSets; // parameter sets of the sample description
    std::set<int> usedIds;                   // H.264 parameter-set ids the source uses
    int pieceId = -1;                        // the re-encoded pieces' H.264 parameter-set id
    bool setsBeforeNextKey = false; // the source's sets go in front of the next copied key frame

    // groups of pictures: those from the key frame before the start up to the first one a copy
    // can start at (`lead`), the one being read (`cur`), the last one copied (`prev`)
    std::vector<smartcut::Gop> lead;
    int64_t leadBytes = 0;
    bool hideLead = false; // the container hides pictures before the start (MP4, MOV edit list)
    smartcut::Gop prev, cur;
    bool headDone = false, videoDone = false;

    // decode times of the written video packets (see writeVideo)
    int delay = -1;
    int observedDelay = 0;
    std::multiset<int64_t> window;
    int64_t lastDts = INT64_MIN;
    int64_t frameTicks = 1;
    int64_t packetsWritten = 0;
    int64_t lastVideoEnd = 0;
    std::chrono::steady_clock::time_point runStart, lastProgress;

    // SmartCutter.cpp
    bool fail(const std::string& text);
    void note(int level, const std::string& text) const;
    bool holdIfPaused(); // false when a stop was requested
    void reportProgress(bool force);
    bool runAll();
    bool finish();

    // SmartCutSetup.cpp
    bool openInput();
    bool findStart(int64_t& seekTs);
    bool openOutput();
    bool closeOutput();

    // SmartCutVideo.cpp
    bool addVideoPacket(smartcut::PacketPtr pkt);
    bool completeGop();
    bool finishVideo();
    bool copyOrEnd(smartcut::Gop& g);
    bool startsCopy(const smartcut::Gop& g) const;
    std::vector<const AVPacket*> leadFeed() const;
    bool copyLead(smartcut::Gop& g);
    bool encodePiece(const std::vector<const AVPacket*>& feed, int64_t from, int64_t to,
                     bool beforeCopy);
    bool writeCopied(const AVPacket* pkt);
    bool writeVideo(AVPacket* pkt);
    bool writeAudio(AVPacket* pkt);
    void noteParameterSetIds(const AVPacket* pkt);
    int choosePieceId() const;
};

} // namespace mc::engine
