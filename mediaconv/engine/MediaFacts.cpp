/*
 * Answers questions about an already opened media file from its demuxer context: duration, bit
 * rates, rotation, stream lists and a readable report. The constructor settles the default video
 * and audio streams once, and the other methods read the context afresh on each call without
 * decoding. The context is held as a bare pointer and is not freed here, so it must outlive the
 * object. The getters that fill a structure reset it first and return false if the stream does not
 * fit, so fields without a known value keep their defaults.
 */
#include "MediaFacts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace mc::engine {

namespace {

// True for the image sequence demuxers and for those named after one picture format, such as
// "png_pipe". The size test demands something before the suffix, so "_pipe" alone does not count.
bool isPictureDemuxer(const char* name) {
    if (!name)
        return false;
    std::string n = name;
    if (n == "image2" || n == "image2pipe")
        return true;
    const std::string suffix = "_pipe";
    return n.size() > suffix.size() &&
           n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// 3725450000 us gives "01:02:05.45". Hundredths are cut off, not rounded, and hours run on past
// 24.
std::string formatDuration(int64_t us) {
    if (us == AV_NOPTS_VALUE)
        return "N/A";
    const char* sign = us < 0 ? "-" : "";
    int64_t a = us < 0 ? -us : us;
    int64_t secs = a / AV_TIME_BASE;
    int64_t cs = (a % AV_TIME_BASE) / 10000;
    char buf[64];
    snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld.%02lld", sign, (long long)(secs / 3600),
             (long long)(secs / 60 % 60), (long long)(secs % 60), (long long)cs);
    return buf;
}

const char* mediaTypeName(AVMediaType t) {
    const char* s = av_get_media_type_string(t);
    return s ? s : "unknown";
}

// Bit rate a stream declares: its codec parameters, otherwise the statistics tag that
// Matroska tools write ("BPS", "BPS-eng"). 0 when it gives none.
int64_t declaredBitRate(const AVStream* st) {
    if (st->codecpar->bit_rate > 0)
        return st->codecpar->bit_rate;
    const AVDictionaryEntry* tag = nullptr;
    // Ignoring the suffix matches any key that begins with "BPS", so the test below lets through
    // the bare key and those with a dash, such as "BPS-eng". Passing the last hit back in
    // continues the search after it.
    while ((tag = av_dict_get(st->metadata, "BPS", tag, AV_DICT_IGNORE_SUFFIX))) {
        const std::string key = tag->key;
        if (key != "BPS" && key.rfind("BPS-", 0) != 0)
            continue;
        char* end = nullptr;
        const long long v = std::strtoll(tag->value, &end, 10);
        // The whole value must be a positive number; for "128000 b/s" the search goes on to the
        // next tag.
        if (end != tag->value && *end == '\0' && v > 0)
            return int64_t(v);
    }
    return 0;
}

// Bit rate of an audio stream that declares none, from its codec parameters: exact for PCM,
// a usual rate per channel for the compressed codecs.
int64_t estimatedAudioBitRate(const AVCodecParameters* par) {
    // An unknown channel count becomes 1 and an unknown rate 44100, so the estimate never comes
    // out as 0. The 64-bit types keep the products below from overflowing an int.
    const int64_t channels = std::max(par->ch_layout.nb_channels, 1);
    const int64_t rate = par->sample_rate > 0 ? par->sample_rate : 44100;
    const int pcmBits = av_get_bits_per_sample(par->codec_id);
    // 16 bits at 44100 Hz in stereo are 1411200 bit/s.
    if (pcmBits > 0)
        return pcmBits * rate * channels;
    switch (par->codec_id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_APE:
    case AV_CODEC_ID_TTA: {
        // Lossless: a little over half of the PCM it packs.
        const int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 16;
        // 16 bits at 48000 Hz in stereo are 1536000 bit/s, of which 921600 are assumed.
        // Multiplying before dividing keeps the integer arithmetic from losing the fraction.
        return bits * rate * channels * 6 / 10;
    }
    case AV_CODEC_ID_DTS:
        // Stereo gives 512000, and six channels just reach the cap.
        return std::min<int64_t>(256000 * channels, 1536000);
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
        // Six channels give 576000; eight would give 768000 and are held at 640000.
        return std::min<int64_t>(96000 * channels, 640000);
    case AV_CODEC_ID_OPUS:
        return std::min<int64_t>(48000 * channels, 510000);
    case AV_CODEC_ID_AMR_NB:
        return 12200;
    case AV_CODEC_ID_AMR_WB:
        return 23850;
    default:
        // AAC, MP3, MP2, Vorbis, WMA and the like: 64 kbit/s per channel (128k for stereo).
        return std::min<int64_t>(64000 * channels, 320000);
    }
}

} // namespace

// Reads the display matrix attached to the stream and returns the clockwise turn in degrees that
// shows the picture upright. A null stream, no matrix or one without a valid angle gives 0.
double StreamRotation(const AVStream* stream) {
    const uint8_t* m =
        stream ? av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr) : nullptr;
    if (!m)
        return 0;
    // FFmpeg reports the angle counterclockwise, hence the minus sign.
    double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
    if (std::isnan(theta))
        return 0;
    // Brings the angle into [-0.9, 359.1): -90 becomes 270, and 359.5 becomes -0.5, so a matrix
    // slightly off a full turn stays near 0 and not near 360.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    return theta;
}

MediaFacts::MediaFacts(AVFormatContext* fmt, std::string fileName, int64_t fileSize)
    : m_fmt(fmt), m_fileName(std::move(fileName)), m_fileSize(fileSize) {
    // Default stream choice: moving video before cover pictures, otherwise FFmpeg's ranking.
    int best = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The ranking can return a cover picture, which is stored as a video stream. The first real
    // video stream replaces it; in a file with nothing but pictures the cover stays chosen.
    if (best >= 0 && (fmt->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                best = int(i);
                break;
            }
        }
    }
    // A failed search returns a negative error code; it is stored as -1 so that there is one value
    // for none.
    m_bestVideo = best >= 0 ? best : -1;
    const int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    m_bestAudio = audio >= 0 ? audio : -1;
}

// Duration of the file in microseconds: the container's, else its longest stream's; 0 unknown.
int64_t MediaFacts::durationUs() const {
    if (m_fmt->duration != AV_NOPTS_VALUE && m_fmt->duration > 0)
        return m_fmt->duration;
    int64_t longest = 0;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        const AVStream* st = m_fmt->streams[i];
        // Streams count in their own time bases, so the durations are comparable only after
        // conversion to microseconds.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            longest = std::max(longest, av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
    }
    return longest;
}

// Bit rate of the video stream `index`: what the file declares for it, otherwise what is
// left of the container's rate (its own figure, or size * 8 / duration) after the other
// streams: audio streams at their declared or estimated rate, other streams at their
// declared rate, cover pictures and attachments at their size spread over the duration.
// Cover pictures and single pictures have no rate of their own. 0 when nothing is known.
int64_t MediaFacts::videoBitRate(int index) const {
    const AVStream* st = m_fmt->streams[index];
    if (const int64_t declared = declaredBitRate(st))
        return declared;
    // Must come before the calculation below, which would credit a picture with the remaining rate
    // of the whole file.
    if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) || isPictureDemuxer(m_fmt->iformat->name))
        return 0;
    const int64_t duration = durationUs();
    int64_t total = m_fmt->bit_rate;
    // 10000000 bytes over 80 s give 1000000 bit/s. av_rescale keeps the intermediate product from
    // overflowing 64 bits.
    if (total <= 0 && duration > 0 && m_fileSize > 0)
        total = av_rescale(m_fileSize * 8, AV_TIME_BASE, duration);
    if (total <= 0)
        return 0;
    int64_t others = 0;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        if (int(i) == index)
            continue;
        const AVStream* o = m_fmt->streams[i];
        const AVCodecParameters* par = o->codecpar;
        // Tested ahead of the declared rate, so a picture always counts by its size. One of 100000
        // bytes in a file of 100 s takes 8000 bit/s; without a known duration it takes nothing.
        if (o->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (duration > 0)
                others += av_rescale(int64_t(o->attached_pic.size) * 8, AV_TIME_BASE, duration);
        } else if (par->codec_type == AVMEDIA_TYPE_ATTACHMENT) {
            if (duration > 0)
                others += av_rescale(int64_t(par->extradata_size) * 8, AV_TIME_BASE, duration);
        } else if (const int64_t declared = declaredBitRate(o)) {
            others += declared;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Reached just for audio without a declared rate. Other streams that declare none,
            // subtitles for example, are not subtracted, so their share stays in the video's
            // figure.
            others += estimatedAudioBitRate(par);
        }
    }
    // A total of 1000000 with 128000 for the audio leaves 872000. Estimates can exceed the total,
    // in which case the result is 0 and reads as unknown.
    return std::max<int64_t>(total - others, 0);
}

std::string MediaFacts::FormatName() const {
    if (!m_fmt)
        return {};
    // Folds the demuxers for single picture formats into one name, so a caller has to compare with
    // "image2" alone.
    if (isPictureDemuxer(m_fmt->iformat->name))
        return "image2";
    return m_fmt->iformat->name;
}

std::string MediaFacts::FormatLongName() const {
    if (!m_fmt || !m_fmt->iformat->long_name)
        return {};
    return m_fmt->iformat->long_name;
}

// Builds a report of one header block and one line per stream. Values the file lacks are printed
// as N/A or left out, so the text is for reading and has no fixed set of fields.
std::string MediaFacts::FileInfoText() const {
    if (!m_fmt)
        return {};
    AVFormatContext* fmt = m_fmt;
    std::ostringstream out;
    out << "File: " << m_fileName << "\n";
    out << "Format: " << fmt->iformat->name;
    if (fmt->iformat->long_name)
        out << " (" << fmt->iformat->long_name << ")";
    out << "\n";
    out << "Size: " << m_fileSize << " bytes\n";
    // This is the container's own figure; unlike durationUs(), it does not fall back to the
    // longest stream.
    out << "Duration: " << formatDuration(fmt->duration);
    if (fmt->start_time != AV_NOPTS_VALUE) {
        char buf[64];
        snprintf(buf, sizeof buf, "%.6f", fmt->start_time / double(AV_TIME_BASE));
        out << ", start: " << buf;
    }
    if (fmt->bit_rate > 0)
        out << ", bitrate: " << fmt->bit_rate / 1000 << " kb/s";
    else
        out << ", bitrate: N/A";
    out << "\n";
    const AVDictionaryEntry* title = av_dict_get(fmt->metadata, "title", nullptr, 0);
    if (title && title->value && *title->value)
        out << "Title: " << title->value << "\n";
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        char desc[512] = {};
        // avcodec_string needs a codec context, so one is made for each stream and freed at once;
        // no decoder is opened. If that fails, `desc` stays empty and the line shows the media
        // type.
        AVCodecContext* cc = avcodec_alloc_context3(nullptr);
        if (cc && avcodec_parameters_to_context(cc, st->codecpar) >= 0)
            avcodec_string(desc, sizeof desc, cc, 0);
        avcodec_free_context(&cc);
        out << "Stream #" << i << ": "
            << (desc[0] ? desc : mediaTypeName(st->codecpar->codec_type));
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            AVRational fr = st->avg_frame_rate;
            // A cover picture is a single image, so a frame rate is not printed for it.
            if (fr.num > 0 && fr.den > 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                char buf[32];
                snprintf(buf, sizeof buf, ", %.5g fps", av_q2d(fr));
                out << buf;
            }
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                out << " (attached picture)";
        }
        const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
        if (lang && lang->value && *lang->value)
            out << " [" << lang->value << "]";
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            out << ", duration "
                << formatDuration(av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
        out << "\n";
    }
    return out.str();
}

SourceFacts MediaFacts::Facts() const {
    return ProbeSourceFacts(m_fmt);
}

// Both times are passed on as the container has them, in microseconds, and may be AV_NOPTS_VALUE;
// callers must test for it before calculating.
bool MediaFacts::GetFileStreamInfo(TFileStreamInfo& info) const {
    info = TFileStreamInfo{};
    if (!m_fmt)
        return false;
    info.StartTime = m_fmt->start_time;
    info.Duration = m_fmt->duration;
    return true;
}

int MediaFacts::StreamCount() const {
    return m_fmt ? int(m_fmt->nb_streams) : 0;
}

int MediaFacts::VideoStreamCount() const {
    if (!m_fmt)
        return 0;
    int n = 0;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
        if (m_fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            ++n;
    return n;
}

// Takes the first in file order, without regard to default or forced flags; -1 means none.
int MediaFacts::FirstSubtitleStreamIndex() const {
    if (!m_fmt)
        return -1;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
        if (m_fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            return int(i);
    return -1;
}

std::vector<TSubtitleStreamInfo> MediaFacts::SubtitleStreams() const {
    std::vector<TSubtitleStreamInfo> out;
    if (!m_fmt)
        return out;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        const AVStream* st = m_fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        TSubtitleStreamInfo info;
        info.StreamIndex = int(i);
        const AVCodecDescriptor* d = avcodec_descriptor_get(st->codecpar->codec_id);
        // A codec without a descriptor is still listed, with the name and the bitmap flag at their
        // defaults. The flag tells subtitles stored as pictures from those stored as text.
        if (d) {
            info.CodecName = d->name;
            info.Image = (d->props & AV_CODEC_PROP_BITMAP_SUB) != 0;
        }
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0))
            info.Language = e->value;
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "title", nullptr, 0))
            info.Title = e->value;
        out.push_back(std::move(info));
    }
    return out;
}

int MediaFacts::AudioStreamCount() const {
    int n = 0;
    // The null test sits in the loop condition, so without a context the count is 0.
    for (unsigned i = 0; m_fmt && i < m_fmt->nb_streams; ++i)
        if (m_fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++n;
    return n;
}

// The index is that of the stream in the file, not its place among the video streams.
bool MediaFacts::GetVideoStreamInfos(int streamIndex, TVideoStreamInfo& info) const {
    info = TVideoStreamInfo{};
    if (!m_fmt || streamIndex < 0 || streamIndex >= int(m_fmt->nb_streams))
        return false;
    AVStream* st = m_fmt->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    info.Width = par->width;
    info.Height = par->height;
    // May be derived from the whole file's rate and is then an estimate; see videoBitRate().
    info.BitRate = videoBitRate(streamIndex);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.DurationScaled = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    if (st->start_time != AV_NOPTS_VALUE)
        info.StartTime = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    // Weighs the container's and the codec's rates against each other; an invalid result such as
    // 0/1 leaves the defaults in place.
    const AVRational fr = av_guess_frame_rate(m_fmt, st, nullptr);
    if (fr.num > 0 && fr.den > 0) {
        info.FrameRateNum = fr.num;
        info.FrameRateDen = fr.den;
    }
    info.CodecName = avcodec_get_name(par->codec_id);
    // The container and the stream can each state a pixel shape, and FFmpeg picks between them. An
    // unknown ratio has the numerator 0 and is not stored.
    AVRational sar = av_guess_sample_aspect_ratio(m_fmt, st, nullptr);
    if (sar.num > 0 && sar.den > 0) {
        info.SarNum = sar.num;
        info.SarDen = sar.den;
    }
    info.AttachedPicture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    // Quarter turns, rounded from the turn within (-180, 180] (halves away from no turn).
    double theta = StreamRotation(st);
    // A turn of 270 becomes -90 here, so that rounding works outward from 0 on both sides.
    if (theta >= 180)
        theta -= 360;
    // -90 gives -1 quarter, thus -90, which is stored as 270. 44 rounds to 0 and 45 to 90; 315
    // became -45 above and rounds to -90, again 270. The stored value is 0, 90, 180 or 270.
    const int deg = int(std::lround(theta / 90.0)) * 90 % 360;
    info.Rotation = deg < 0 ? deg + 360 : deg;
    return true;
}

bool MediaFacts::GetAudioStreamInfos(int streamIndex, TAudioStreamInfo& info) const {
    info = TAudioStreamInfo{};
    if (!m_fmt || streamIndex < 0 || streamIndex >= int(m_fmt->nb_streams))
        return false;
    AVStream* st = m_fmt->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    info.SampleRate = par->sample_rate;
    info.Channels = par->ch_layout.nb_channels;
    // Just the rate in the codec parameters, 0 if there is none; the statistics tags and estimates
    // used for the video's rate play no part here.
    info.BitRate = par->bit_rate;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.DurationScaled = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    info.CodecName = avcodec_get_name(par->codec_id);
    return true;
}

} // namespace mc::engine
