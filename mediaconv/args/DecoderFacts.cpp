/*
 * Copies what an open decoder reports into the plain record the argument builder works from. Size,
 * aspect, codec and rotation come from the requested video stream, while the bit rate comes from
 * the first one, which may be another stream.
 */
#include "DecoderFacts.h"

#include "FFDecoder.h"

namespace mc {

SourceFileFacts DecoderFacts(const engine::FFDecoder& decoder, int videoStreamIndex) {
    SourceFileFacts facts;
    facts.FileName = decoder.FileName();
    facts.ForceFormat = decoder.ForceFormat;
    engine::TVideoStreamInfo info;
    if (videoStreamIndex >= 0 && decoder.GetVideoStreamInfos(videoStreamIndex, info)) {
        facts.Width = info.Width;
        facts.Height = info.Height;
        // An unset ratio keeps the default of 1, which also avoids dividing by zero.
        if (info.SarNum > 0 && info.SarDen > 0)
            facts.PixelAspect = double(info.SarNum) / info.SarDen;
        facts.VideoCodec = info.CodecName;
        facts.Rotation = info.Rotation;
    }
    engine::TAudioStreamInfo audio;
    if (decoder.GetAudioStreamInfos(decoder.FirstAudioStreamIndex(), audio))
        facts.AudioCodec = audio.CodecName;
    engine::TVideoStreamInfo first;
    facts.VideoBitRate = decoder.FirstVideoStreamInfo(first) ? first.BitRate : -1;
    const engine::TFileStreamInfo file = decoder.FileStreamInfo();
    facts.Duration = file.Duration > 0 ? file.Duration : 0;
    facts.HasAudio = decoder.FirstAudioStreamIndex() >= 0;
    // Without an open file AudioTracks stays -1, meaning unknown rather than none.
    if (decoder.File().IsOpen()) {
        facts.AudioTracks = decoder.File().AudioStreamCount();
        facts.Subtitles = decoder.File().SubtitleStreams();
    }
    return facts;
}

} // namespace mc
