#pragma once
// NAL units of H.264 and H.265 packets: splitting a packet into its units, writing units in the
// layout a stream uses (start codes, or big-endian lengths of 1 to 4 bytes as the "avcC"/"hvcC"
// sample descriptions of MP4 and Matroska say), the parameter sets a stream's extradata holds,
// and the few header fields the smart cut reads (unit types, parameter-set ids).
//
// Pure functions on byte arrays; nothing here knows a file or a codec context.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mc::engine::smartcut {

using Bytes = std::vector<uint8_t>;

enum class NalCodec { H264, H265 };

/// How a stream's packets hold their units.
struct NalLayout {
    bool annexB = true; ///< start codes (00 00 01 / 00 00 00 01)
    int lengthSize = 4; ///< otherwise: bytes of the big-endian length before each unit (1..4)
};

/// One unit inside a buffer (no start code or length in front).
struct NalView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

/// The layout of a stream with this extradata: an "avcC"/"hvcC" record (first byte 1) gives
/// lengths of the size it declares; anything else (empty, or start codes) means start codes.
NalLayout LayoutOfExtradata(NalCodec codec, const uint8_t* extradata, size_t size);

/// The units of a packet in `layout`. A length that runs past the end stops the split (the
/// units before it are returned). Empty units are left out.
std::vector<NalView> SplitUnits(const uint8_t* data, size_t size, const NalLayout& layout);

/// Appends `unit` to `out` in `layout`: a four-byte start code, or its length in
/// layout.lengthSize bytes. False (nothing appended) when the unit is too long for that length.
bool AppendUnit(Bytes& out, const NalView& unit, const NalLayout& layout);

/// The parameter sets of an extradata block, in their order there (H.264: SPS then PPS; H.265:
/// VPS, SPS, PPS), as raw units. Either an "avcC"/"hvcC" record or units with start codes.
std::vector<Bytes> ExtradataParameterSets(NalCodec codec, const uint8_t* extradata, size_t size);

/// The unit's type (H.264: 5 bits, H.265: 6 bits); -1 for an empty unit.
int UnitType(NalCodec codec, const NalView& unit);
/// Parameter sets (H.264 SPS 7, PPS 8; H.265 VPS 32, SPS 33, PPS 34).
bool IsParameterSet(NalCodec codec, int type);
/// Coded pictures: H.264 types 1 to 5, H.265 types 0 to 31.
bool IsPictureUnit(NalCodec codec, int type);

/// H.264: the id a sequence parameter set (type 7) or a picture parameter set (type 8) declares;
/// -1 for another unit or one too short to read.
int H264ParameterSetId(const NalView& unit);

} // namespace mc::engine::smartcut
