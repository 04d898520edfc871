#pragma once
// The pipeline of one conversion task (Transcoder): its stages, each a class that owns its own
// state, and the run that owns the stages and carries the packets through them. Internal to the
// engine: include it only from the files of this folder.
//
//                 ┌────────────── demux thread ──────────────┐
//   source file ──┤ Demuxer: av_read_frame, drops streams     │
//                 │ no output needs any more                  │
//                 └──────────────────┬────────────────────────┘
//                                    │ PacketQueue (at most 32 packets; the demuxer blocks
//                                    ▼ when it is full, until half of it is taken)
//   ┌──────────────────────────── task thread (Run) ─────────────────────────────────────┐
//   │ Decoders     decoder per chosen input stream ─→ [video input hook, Hooks.h]        │
//   │ FilterGraphs filter graph per output stream: buffer source → rotation → input trim │
//   │              → (-vol) → the user's graph → scale → format → output trim → sink     │
//   │ Encoders     [video / audio output hook] → frame-rate sync (as -vsync auto) →      │
//   │              encoder per output stream                                             │
//   │ StreamCopy   (streams whose encoder is "copy": their packets, times moved, go       │
//   │              straight from the queue to the muxer; no decoder, graph or encoder)    │
//   │ Muxer        mux queue (only until every encoder is open and the header is         │
//   │              written; limited by -max_muxing_queue_size) → muxer → OutputGuard      │
//   └────────────────────────────────────────────────────────────────────────────────────┘
//
// Threads. The task thread is the thread that calls Transcoder::Run(); it opens the input and
// the output, starts the demux thread (a run whose every stream is copied has nothing to overlap
// with the reading and reads on the task thread itself), then takes one packet at a time from
// the queue and carries it through decoding, filtering, encoding and muxing before it takes the
// next; at the end of the input it drains the decoders, graphs and encoders and writes the trailer
// (Transcoder.cpp). Decoders and encoders run their own frame or slice threads (thread count
// "auto", as the ffmpeg program sets them), so the stages overlap.
//
// Stages and their calls. Each stage owns its state; the stages share only the RunContext (the
// task's records, the first error, notes, the stop flag, the pause state and the route of each
// output stream: RunContext.h). A stage calls only the next one, through a few functions whose
// header says what their return means (true: go on; false: the run fails, with ctx.error set),
// and asks the one before it only const questions:
//   Demuxer       (Demuxer.h)      the input and the demux thread    → Demuxer::next() packets
//   Decoders      (Decoders.h)     InStream per source stream        → FilterGraphs::send(),
//                                                                      Encoders::subtitle()
//   FilterGraphs  (FilterGraphs.h) StreamGraph per output stream     → Encoders::open(),
//                                                                      video(), audio()
//   Encoders      (Encoders.h)     StreamEncoder per output stream,  → Muxer::streamReady(),
//                                  with its frame-rate sync            write()
//   StreamCopy    (StreamCopy.h)   CopiedStream per copied output    → Muxer::streamReady(),
//                                                                      write()
//   Muxer         (Muxer.h)        MuxStream per output stream, the header, OutputGuard
// The run (Impl, Transcoder.cpp and StreamSetup.cpp) owns the stages, sets up the routes, takes
// the packets from the demuxer and ends the run.
//
// Ownership. While the demux thread runs it is the only one that reads from the input
// AVFormatContext or changes it; the task thread only looks at the stream parameters found at
// the open, and hands it the streams to drop through Demuxer::release(). The task thread owns
// the decoders, the graphs, the encoders and the output (OutputGuard, which closes and deletes an
// unfinished output). Packets in the queue belong to the queue; a popped packet belongs to the
// task thread.
//
// Pause and stop. Transcoder::Pause() sets `paused` and holds the queue (neither side waits on
// it then); the task thread parks at its pause point between two packets (waitWhilePaused, still
// reporting progress), the demux thread before its next read or when the queue is full
// (demuxPausePoint). Once both are parked (or the demux thread has ended) the pause handler is
// called, once per Pause() (parkedChanged). Transcoder::Resume() releases the queue and wakes
// both.
// Transcoder::RequestStop() sets `stopRequested` and wakes the parked workers: the demuxer
// stops reading (also a blocked open or read, through the interrupt callback), the task thread
// leaves its loop, the long loops of the graphs and the frame-rate sync stop early, and the run
// drains what it has and writes the trailer, so that the output is a valid, shorter file. No
// graph is set up after a stop; the watermark pictures a graph reads are read by the task
// itself, step by step with the stop asked between the steps (StillPicture.h), and a file that a
// filter would open must be a regular file (a FIFO's open would wait for ever where no stop
// reaches it).

#include "Decoders.h"
#include "Demuxer.h"
#include "Encoders.h"
#include "FilterGraphs.h"
#include "Muxer.h"
#include "RunContext.h"
#include "StreamMaps.h"
#include "StreamCopy.h"
#include "Transcoder.h"

#include <chrono>
#include <functional>

namespace mc::engine {

struct Transcoder::Impl {
    RunContext ctx;
    // The stages; each holds references to the ones it calls or asks (declared in the order
    // they are destroyed last to first: nothing of a later stage outlives an earlier one).
    Muxer muxer{ctx};
    Demuxer demuxer{ctx};
    StreamCopy copier{ctx, muxer};
    Encoders encoders{ctx, decoders, muxer};
    FilterGraphs graphs{ctx, decoders, encoders};
    Decoders decoders{ctx, graphs, encoders};

    std::function<void(const TranscodeProgress&)> onProgress;
    int progressIntervalMs = 500;
    bool stopped = false;
    std::chrono::steady_clock::time_point startTime, lastProgress;
    std::chrono::steady_clock::duration pausedFor{};

    /// Ends the demux thread before the stages go.
    ~Impl();

    // Transcoder.cpp: the run, pause points and progress
    bool run();
    bool finish();
    void waitWhilePaused();
    void reportProgress(bool force);
    /// Tells the demuxer to drop the source streams of finished outputs.
    void releaseFinishedSources();
    /// Every output stream has finished (or one has, with -shortest), or -fs was reached.
    bool allFinished() const;

    // StreamSetup.cpp: the routes and the stages' set-up for them
    bool openOutput();
    bool addOutputStreams();
    bool burnPictureSubtitle(AVFormatContext* ic, const std::vector<MappedStream>& mapped);
    bool addCopiedStream(StreamKind kind, int index);
};

} // namespace mc::engine
