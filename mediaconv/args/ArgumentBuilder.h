#pragma once
// The argument builder: turns the conversion settings and the facts of one source file into the
// FFmpeg input options, output options (with the video filter graph and the watermarks) and the
// output file name of that file.
//
// Everything here is a pure function of its arguments; what must be asked of the world comes
// through a BuildEnvironment. All texts are UTF-8. Option texts are FFmpeg command-line options
// with one blank before every piece; the filter graph goes after "-vf" in double quotes.

#include "BuildEnvironment.h"
#include "ConversionSettings.h"
#include "MediaFacts.h"
#include "TaskRecords.h"
#include "WatermarkItem.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace mc {

/// A file the builder refuses: the settings give no defined option text for it (no output
/// format chosen, or DVD without a television standard). The text is meant for the user.
class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the builder needs to know of the source file (what the decoder reports for it).
struct SourceFileFacts {
    std::string FileName;    ///< full source path
    std::string ForceFormat; ///< demuxer forced when the file was opened; normally empty
    /// Width and height of the video stream numbered settings.FVideoStreamIndex; 0 when that
    /// stream is not a video stream of this file.
    int Width = 0;
    int Height = 0;
    /// Bit rate (bits/s) of the first video stream as the decoder reports it; -1 when the file
    /// has no video stream.
    int64_t VideoBitRate = -1;
    /// Display width of one stored pixel (the stream's sample aspect ratio); 1 when unknown.
    double PixelAspect = 1;
    /// Length of the file in microseconds; 0 when unknown.
    int64_t Duration = 0;
    /// Whether the file has an audio stream (the size of the output counts its bit rate).
    bool HasAudio = true;
    /// Number of audio streams; -1 when not known (then the file is taken to have sound).
    int AudioTracks = -1;
    /// The subtitle streams in file order (their place in this list is the N of "0:s:N").
    std::vector<engine::TSubtitleStreamInfo> Subtitles;
    /// Codec names (FFmpeg's short names: "h264", "aac") of the video stream numbered
    /// settings.FVideoStreamIndex and of the default audio stream; empty when there is none.
    std::string VideoCodec;
    std::string AudioCodec;
    /// Clockwise quarter turn (0, 90, 180, 270) the conversion gives the picture before any
    /// filter of the chain, as the stream's display matrix asks (autorotate). Width, Height and
    /// PixelAspect are of the stored picture.
    int Rotation = 0;
    /// The picture as the filter chain gets it: after that turn.
    int UprightWidth() const { return Rotation % 180 ? Height : Width; }
    int UprightHeight() const { return Rotation % 180 ? Width : Height; }
    double UprightPixelAspect() const {
        const double sar = PixelAspect > 0 ? PixelAspect : 1.0;
        return Rotation % 180 ? 1.0 / sar : sar;
    }
};

/// The names a batch holds: the outputs given to its earlier jobs and the sources of all its
/// jobs (later ones included). None of them is ever given as an output.
using BatchNames = std::set<std::string>;

// ---- Entry points ---------------------------------------------------------------------------

/// The output record of one source file: FileName (see OutputFileName), Options, and the
/// AudioOutputHook/VideoInputHook/VideoOutputHook flags from the hidden hook check boxes; every
/// other field keeps its initial value. `watermarks` is the watermark editor's item list, or
/// nullptr (or empty) when there is none. `batchNames` holds the output names given to earlier
/// jobs of the batch and the sources of all its jobs; the caller adds the returned FileName
/// before building the next job.
/// "不转换" (grpVideoCodec or grpAudioCodec at kCopyCodecIndex) copies that stream: "-c:v copy" or
/// "-c:a copy", and none of the options that need its frames (bit rate, speed preset, aspect,
/// frame size and rate, filter graph and watermarks, volume, channels, sample rate, the hooks);
/// the format's own choice of codec gives way to the copy, the cut range stays.
/// Throws BuildError when no format is chosen, DVD has no television standard, DVD is asked to
/// copy a stream, or the format cannot hold a copied stream (CopyRefusal).
engine::TOutputOptions OutputOptions(const ConversionSettings& settings,
                                     const SourceFileFacts& source,
                                     const std::vector<WatermarkItem>* watermarks,
                                     const BuildEnvironment& env, const BatchNames& batchNames);

/// The input record of one source file: FileName = source.FileName, Options = " -f NAME" when a
/// demuxer was forced, " -ss SECONDS" when a cut applies, " -vn" for the audio-only formats.
/// Throws BuildError like OutputOptions.
engine::TInputOptions InputOptions(const ConversionSettings& settings,
                                   const SourceFileFacts& source);

/// True for the formats that hold sound only (AAC to WMA): their input is read without video.
bool AudioOnlyFormat(int format);

/// Why the output format cannot take the streams `settings` copy ("不转换") from `source`: a
/// text for the user naming stream, codec and format, or empty when it can (or when the muxer
/// cannot tell, which the conversion then finds out). `muxer` is the format's forced muxer
/// ("webm"), empty when the output's name chooses it; `outputName` is that name. Video is not
/// looked at for the audio-only formats, which drop it.
std::string CopyRefusal(const ConversionSettings& settings, const SourceFileFacts& source,
                        const std::string& muxer, const std::string& outputName,
                        const BuildEnvironment& env);

/// What the options of `settings` make of the video encoder, as far as the frame size goes.
struct VideoOutputChoice {
    std::string encoder;     ///< the encoder "-c:v" names; empty: the output format's default
    std::string pixelFormat; ///< the "-pix_fmt" the options give; empty: chosen from the source
    std::string nameEnding;  ///< the output name's ending (".mp4", "_psp.mp4"), see OutputFileName
    bool formatSetsSize = false; ///< the output format imposes its own frame size (3GP, iPod, PSP)
    bool copied = false;         ///< "不转换": the video is copied, its size cannot change
};
/// The video encoder choice of `settings` (the same rules as OutputOptions). Throws BuildError
/// like OutputOptions.
VideoOutputChoice VideoOutput(const ConversionSettings& settings, const BuildEnvironment& env);

/// What keeping the tracks and burning a subtitle make of one file's options.
struct TrackChoice {
    /// "-map" pieces and the subtitle codec (each piece with its leading blank); empty when the
    /// output keeps the default streams.
    std::string maps;
    bool subtitlesKept = false; ///< subtitle streams are mapped: no "-sn"
    /// The subtitles filter that burns the chosen text track into the picture, for the end of
    /// the video filter chain; empty for none.
    std::string burnFilter;
    /// The picture subtitle track to draw onto the video (the engine overlays it on the picture
    /// before the filter chain); -1 none.
    int burnPictureTrack = -1;
    /// For the log: tracks that are left out, and why.
    std::string note;
};
/// The track rules: with chkKeepAllTracks, for a container that holds several audio tracks
/// (MKV, MOV, MP4, WebM, OGG, AVI), the first video stream, every audio stream and the
/// subtitle streams the container holds (MKV: all of them, copied; MP4/MOV: text ones as
/// mov_text; WebM: text ones as WebVTT); picture subtitles elsewhere are left out with a note. A source
/// with one audio track and no subtitle kept gets no map (the default streams are those). With
/// cboBurnSubtitle a text track of that place is drawn by the subtitles filter (the source's
/// file, escaped for the graph; with a cut, the filter sees the source's own times); a picture
/// track is overlaid by the engine (burnPictureTrack, the task's BurnSubtitleTrack), on the
/// picture as stored, so that the crop, pad, size and turns of the chain apply to it as to the
/// picture.
TrackChoice ChooseTracks(const ConversionSettings& settings, const SourceFileFacts& source);

// ---- Pieces -----------------------------------------------------------------------------------

/// Appends one blank and `piece` to `options` (always, also for the first piece and for a
/// piece that begins with blanks).
void AppendOption(std::string& options, const std::string& piece);

/// Microseconds as seconds in the general decimal form: at most 15 significant digits, no
/// trailing zeros, a point as separator, no exponent from 0.00001 on (10.5, 3, 0.04).
std::string FormatSeconds(int64_t microseconds);
/// A number in the same general decimal form (at most 15 significant digits).
std::string FormatGeneral(double value);

/// The first AAC encoder the FFmpeg libraries offer of libfdk_aac, libaacplus, libfaac and
/// libvo_aacenc; "aac" when none exists.
std::string ChooseAacEncoder(const BuildEnvironment& env);

/// The video filter chain (crop, pad, scale, flips, deinterlace, negate, rotate, colour), entries
/// joined by "," or empty. `frameSizeText` is the frame size after the format rules ("640x480",
/// empty for the source size).
std::string FilterChain(const ConversionSettings& settings, const SourceFileFacts& source,
                        const std::string& frameSizeText);

/// The whole -vf graph: the filter chain, turned into a watermark graph when chkWaterMark is
/// checked. Empty when nothing applies.
std::string VideoFilterGraph(const ConversionSettings& settings, const SourceFileFacts& source,
                             const std::string& frameSizeText,
                             const std::vector<WatermarkItem>* watermarks,
                             const BuildEnvironment& env);

/// Why a job asks for watermarks and gets none, or an empty text when it does not: chkWaterMark
/// is checked for a video output of a file with video that is not copied, there is no
/// watermark item (a preset saved before items were kept with it, an editor closed without
/// items) and the corner picture (settings.EditWaterPicPath, else "watermark.png") does not
/// exist. A text for the user.
std::string MissingWatermarkReason(const ConversionSettings& settings,
                                   const SourceFileFacts& source,
                                   const std::vector<WatermarkItem>* watermarks,
                                   const BuildEnvironment& env);

/// Where a point of the frame a watermark was placed on lands in the output frame: scaled to the
/// source file's own frame size (the picture as the chain gets it, turned upright), moved by the
/// crop and the pad of the filter chain, and scaled to the chosen frame size. Flips and the
/// chain's rotation are not part of it (PlaceItem turns the items with the picture).
/// `identity` when every point stays where it is.
struct FrameMapping {
    double scaleX = 1, scaleY = 1;   ///< output pixels per pixel of the placed frame
    double offsetX = 0, offsetY = 0; ///< output pixels
    bool identity = true;
    /// Size of the output frame the points land on (before any rotation); 0 when not known.
    double frameW = 0, frameH = 0;
    double MapX(double x) const { return x * scaleX + offsetX; }
    double MapY(double y) const { return y * scaleY + offsetY; }
};

/// The mapping of a frame of `placedW` x `placedH` onto the output of `source` under the filter
/// chain of `settings` and `frameSizeText` (as FilterChain builds it). Sizes that are not known
/// (0, or a frame size that is not "WxH") leave their step out.
FrameMapping WatermarkMapping(const ConversionSettings& settings, const SourceFileFacts& source,
                              const std::string& frameSizeText, int placedW, int placedH);

/// The watermark graph around `filterChain`: drawing entries for text items, movie sources and
/// overlays for picture items, or the single corner picture (settings.EditWaterPicPath, else
/// "watermark.png", placed by settings.ComboWaterPosition) when there is no item list. Empty
/// when neither a filter nor a watermark applies. With `source`, items that know the frame they
/// were placed on are mapped onto the output frame (WatermarkMapping): positions, picture sizes
/// (a scale after the movie source) and font sizes follow the frame; items whose mapping is the
/// identity are written as placed.
std::string BuildWatermarkGraph(const std::string& filterChain, const ConversionSettings& settings,
                                const std::vector<WatermarkItem>* watermarks,
                                const BuildEnvironment& env,
                                const SourceFileFacts* source = nullptr,
                                const std::string& frameSizeText = std::string());

/// A path written as a filter option value inside a filter graph, so that the graph reads back
/// exactly this path. Ordinary paths only get ":" written as "\\:" ("D:/wm/logo.png" gives
/// "D\\:/wm/logo.png"); backslash, apostrophe, "=", ",", ";", "[", "]", a double quote, and
/// blanks at either end are escaped as well, so that no file name can add, remove or change a
/// filter. The result holds no backslash directly before a double quote.
std::string EscapeFilterPath(const std::string& path);

/// A colour value 0x??BBGGRR as six upper-case hex digits RRGGBB (the highest byte ignored).
std::string ColorToHexRGB(uint32_t colour);

/// The output path: folder (beside the source for the Same-folder marker, else edtOutPath as
/// given), the source's base name, "_(new)" and `nameEnding` (".dvd" becomes the norm's
/// "_pal_dvd.mpg" form). When that name is taken, "_(new_1)", "_(new_2)" ... are tried. Taken
/// are the names of `batchNames`, and every existing entry of the name (looked at without
/// following a link: a file, folder, link, FIFO or socket). chkOverwrite frees an existing
/// regular file, unless it is the source or a file of `batchNames` under another name (see
/// BuildEnvironment::SameFile). Throws BuildError for ".dvd" without a television standard, for
/// a folder holding a NUL character, and when 100,000 numbered names are all taken.
std::string OutputFileName(const ConversionSettings& settings, const std::string& sourcePath,
                           const std::string& nameEnding, const BuildEnvironment& env,
                           const BatchNames& batchNames);

/// The path without its extension: cut at the last "." after the last "/" (none: unchanged).
std::string RemoveExtension(const std::string& path);
/// The part after the last "/".
std::string ExtractFileName(const std::string& path);

} // namespace mc
