/*
 * Reads and writes the unit structure of H.264 and H.265 data without decoding any picture. The
 * first byte of the extradata decides the path: a record leads to length-prefixed units and to the
 * record parsers, anything else to the start-code scanner. LayoutOfExtradata makes the layout that
 * SplitUnits and AppendUnit must then share for a stream's packets. Split units are views into the
 * caller's buffer and live only as long as it does, while parameter sets are returned as copies.
 */
#include "NalUnits.h"

namespace mc::engine::smartcut {

namespace {

// A start code begins with 0, so a first byte of 1 tells a record apart. Seven bytes make the
// fixed reads at offsets 4 and 5 valid without further checks.
bool isRecord(const uint8_t* extradata, size_t size) {
    return extradata && size >= 7 && extradata[0] == 1;
}

// The caller checks that `bytes` bytes are there; at most 4 fit the result. 01 2C reads as 1 * 256
// + 44 = 300.
uint32_t readBigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The start of the next start code at or after `from`, or `size`.
size_t findStartCode(const uint8_t* data, size_t size, size_t from) {
    // Written as i + 2 < size because size - 2 would wrap around for buffers shorter than two
    // bytes.
    for (size_t i = from; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    return size;
}

// In 00 00 00 01 67 AA 00 00 00 01 68 the start codes are found at 1 and 7. The first unit spans 4
// to 7 and loses the zero at 6, leaving 67 AA; the second is 68. Trimming costs no content, since
// a unit never ends in a zero byte.
std::vector<NalView> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<NalView> units;
    size_t sc = findStartCode(data, size, 0);
    while (sc < size) {
        const size_t begin = sc + 3;
        size_t next = findStartCode(data, size, begin);
        size_t end = next;
        // Zero bytes before the next start code belong to it (four-byte start codes, padding).
        while (end > begin && data[end - 1] == 0)
            --end;
        if (end > begin)
            units.push_back({data + begin, end - begin});
        sc = next;
    }
    return units;
}

// Reads Exp-Golomb codes from a unit's payload, with the emulation-prevention bytes taken out.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) {
        int zeros = 0;
        // 64 bytes are enough for the ids read here, which stand near the front of a unit.
        for (size_t i = 0; i < size && m_bytes.size() < 64; ++i) {
            // An encoder puts a 3 after two zero bytes so that the payload cannot imitate a start
            // code: 00 00 03 01 stands for 00 00 01. Left in, it would shift every later bit.
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            m_bytes.push_back(data[i]);
        }
    }
    bool skip(size_t bits) {
        // The position may move past the end; bit() then returns -1. Landing exactly on the end
        // still counts as success.
        m_pos += bits;
        return m_pos <= m_bytes.size() * 8;
    }
    int bit() {
        if (m_pos >= m_bytes.size() * 8)
            return -1;
        const int b = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    // Unsigned Exp-Golomb; -1 when the data ends or the code is longer than 31 bits.
    int64_t ue() {
        // The count of leading zeros tells how many bits follow the 1. For 00101 that is two
        // zeros, then 01, so v = 1 and the result is 4 - 1 + 1 = 4.
        int zeros = 0;
        for (;;) {
            const int b = bit();
            if (b < 0)
                return -1;
            if (b == 1)
                break;
            if (++zeros > 31)
                return -1;
        }
        int64_t v = 0;
        for (int i = 0; i < zeros; ++i) {
            const int b = bit();
            if (b < 0)
                return -1;
            v = (v << 1) | b;
        }
        return (int64_t(1) << zeros) - 1 + v;
    }

private:
    std::vector<uint8_t> m_bytes;
    // Counted in bits, from the highest bit of the first byte.
    size_t m_pos = 0;
};

std::vector<Bytes> avcRecordSets(const uint8_t* p, size_t size) {
    std::vector<Bytes> sets;
    size_t pos = 5;
    for (int group = 0; group < 2 && pos < size; ++group) {
        // Group 0 is the sequence sets, counted in the low five bits of byte 5; group 1 is the
        // picture sets, counted in a full byte right after them.
        const int count = group == 0 ? (p[pos] & 0x1f) : p[pos];
        ++pos;
        for (int i = 0; i < count && pos + 2 <= size; ++i) {
            const size_t len = readBigEndian(p + pos, 2);
            pos += 2;
            // A set cut off by the end of the record stops the parse, and the complete ones before
            // it are kept.
            if (pos + len > size)
                return sets;
            sets.emplace_back(p + pos, p + pos + len);
            pos += len;
        }
    }
    return sets;
}

std::vector<Bytes> hevcRecordSets(const uint8_t* p, size_t size) {
    std::vector<Bytes> sets;
    if (size < 23)
        return sets;
    // Byte 22 counts the arrays. Each opens with a type byte, passed over here, and a two-byte
    // unit count, hence the three-byte step.
    const int arrays = p[22];
    size_t pos = 23;
    for (int a = 0; a < arrays && pos + 3 <= size; ++a) {
        const size_t count = readBigEndian(p + pos + 1, 2);
        pos += 3;
        for (size_t i = 0; i < count && pos + 2 <= size; ++i) {
            const size_t len = readBigEndian(p + pos, 2);
            pos += 2;
            if (pos + len > size)
                return sets;
            sets.emplace_back(p + pos, p + pos + len);
            pos += len;
        }
    }
    return sets;
}

} // namespace

NalLayout LayoutOfExtradata(NalCodec codec, const uint8_t* extradata, size_t size) {
    NalLayout layout;
    if (!isRecord(extradata, size))
        return layout;
    if (codec == NalCodec::H264) {
        layout.annexB = false;
        // The low two bits hold the size minus one, so FF gives 3 + 1 = 4 bytes. H.265 keeps the
        // same field at byte 21; a record too short for its 23-byte header keeps the start-code
        // default.
        layout.lengthSize = (extradata[4] & 3) + 1;
    } else if (size >= 23) {
        layout.annexB = false;
        layout.lengthSize = (extradata[21] & 3) + 1;
    }
    return layout;
}

std::vector<NalView> SplitUnits(const uint8_t* data, size_t size, const NalLayout& layout) {
    if (layout.annexB)
        return splitAnnexB(data, size);
    std::vector<NalView> units;
    size_t pos = 0;
    // Must be at least 1, or a zero length would keep the loop in place.
    const size_t n = size_t(layout.lengthSize);
    while (pos + n <= size) {
        const size_t len = readBigEndian(data + pos, layout.lengthSize);
        pos += n;
        // Compared with what is left, not as pos + len, so that a huge length cannot overflow the
        // sum.
        if (len > size - pos)
            break;
        if (len > 0)
            units.push_back({data + pos, len});
        pos += len;
    }
    return units;
}

bool AppendUnit(Bytes& out, const NalView& unit, const NalLayout& layout) {
    if (layout.annexB) {
        static const uint8_t kStart[4] = {0, 0, 0, 1};
        out.insert(out.end(), kStart, kStart + 4);
    } else {
        const int n = layout.lengthSize;
        // Tested before anything is written, so `out` stays untouched on failure. Two length bytes
        // hold up to 65535; a unit of 65536 is refused.
        if (n < 4 && unit.size >= (size_t(1) << (8 * n)))
            return false;
        for (int i = n - 1; i >= 0; --i)
            out.push_back(uint8_t(unit.size >> (8 * i)));
    }
    // `unit` must not point into `out`, whose storage can move as it grows.
    out.insert(out.end(), unit.data, unit.data + unit.size);
    return true;
}

std::vector<Bytes> ExtradataParameterSets(NalCodec codec, const uint8_t* extradata, size_t size) {
    if (isRecord(extradata, size))
        return codec == NalCodec::H264 ? avcRecordSets(extradata, size)
                                       : hevcRecordSets(extradata, size);
    std::vector<Bytes> sets;
    if (!extradata)
        return sets;
    // Start-code extradata can carry other units, such as SEI messages, so it is filtered by type.
    for (const NalView& u : splitAnnexB(extradata, size))
        if (IsParameterSet(codec, UnitType(codec, u)))
            sets.emplace_back(u.data, u.data + u.size);
    return sets;
}

int UnitType(NalCodec codec, const NalView& unit) {
    if (unit.size == 0)
        return -1;
    // H.264 byte 67 gives type 7; H.265 byte 40 is shifted right by one and gives 32.
    return codec == NalCodec::H264 ? unit.data[0] & 0x1f : (unit.data[0] >> 1) & 0x3f;
}

bool IsParameterSet(NalCodec codec, int type) {
    return codec == NalCodec::H264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34);
}

bool IsPictureUnit(NalCodec codec, int type) {
    // The lower bound for H.265 matters because 0 is a real picture type there, while -1 marks an
    // empty unit.
    return codec == NalCodec::H264 ? (type >= 1 && type <= 5) : (type >= 0 && type <= 31);
}

int H264ParameterSetId(const NalView& unit) {
    const int type = UnitType(NalCodec::H264, unit);
    if (type != 7 && type != 8)
        return -1;
    // The type test above has ruled out an empty unit, so size - 1 cannot wrap. The one-byte
    // header is left out.
    BitReader r(unit.data + 1, unit.size - 1);
    // A sequence parameter set begins with profile, constraint flags and level (24 bits).
    if (type == 7 && !r.skip(24))
        return -1;
    const int64_t id = r.ue();
    // 255 is the highest id a picture parameter set can have.
    return id < 0 || id > 255 ? -1 : int(id);
}

} // namespace mc::engine::smartcut
