/*
 * Builds PNG files in memory and writes them out in one go. Both public functions pass writePng a
 * callback that fills a single row; that row is compressed once per line of the picture, so memory
 * holds one row and the compressed data, never the whole picture. The result is wrapped in
 * checksummed chunks.
 */
#include "LargePicture.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

namespace mc::test {

namespace {

// Appends the highest byte first, the order PNG requires: 16000 (0x3E80) becomes 00 00 3E 80.
void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((v >> shift) & 0xFF);
}

std::string chunk(const char* type, const std::string& data) {
    std::string c;
    put32(c, uint32_t(data.size()));
    // The checksum covers type and data, while the length written before them counts the data
    // alone. `type` must have at least four characters.
    const std::string body = std::string(type, 4) + data;
    c += body;
    put32(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return c;
}

// `colourType` 0 (grey, 1 byte a pixel) or 2 (RGB, 3 bytes); `row` fills one row's pixels.
bool writePng(const std::string& path, int width, int height, int colourType, size_t pixelBytes,
              const std::function<void(std::vector<unsigned char>&)>& row) {
    std::vector<unsigned char> line(1 + size_t(width) * pixelBytes, 0); // filter byte 0, pixels
    row(line);
    std::string idat;
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        return false;
    std::vector<unsigned char> out(1 << 16);
    auto drain = [&](int flush) {
        int ret;
        do {
            // A full output buffer may mean that more is waiting, so deflate is called again until
            // it leaves room.
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            ret = deflate(&z, flush);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        return ret;
    };
    for (int y = 0; y < height; ++y) {
        // deflate moves next_in forward as it reads, so each pass must point it back to the start
        // of the row.
        z.next_in = line.data();
        z.avail_in = uInt(line.size());
        drain(Z_NO_FLUSH);
    }
    const bool ended = drain(Z_FINISH) == Z_STREAM_END;
    deflateEnd(&z);
    if (!ended)
        return false;
    std::string header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header += char(8);          // bits per sample
    header += char(colourType); // grey or RGB
    header += std::string(3, '\0');
    std::ofstream f(path, std::ios::binary);
    f << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header) << chunk("IDAT", idat)
      << chunk("IEND", "");
    return bool(f);
}

} // namespace

bool writeGreyPng(const std::string& path, int width, int height) {
    return writePng(path, width, height, 0, 1, [](std::vector<unsigned char>& line) {
        // Filling starts after the filter byte, which must stay 0.
        std::fill(line.begin() + 1, line.end(), 0x80);
    });
}

bool writeHalvesPng(const std::string& path, int width, int height, uint32_t left, uint32_t right) {
    return writePng(path, width, height, 2, 3, [width, left, right](std::vector<unsigned char>& l) {
        for (int x = 0; x < width; ++x) {
            // With an odd width the middle column goes right: for 5, columns 0 and 1 are left.
            const uint32_t c = x < width / 2 ? left : right;
            l[1 + size_t(x) * 3] = (c >> 16) & 0xFF;
            l[2 + size_t(x) * 3] = (c >> 8) & 0xFF;
            l[3 + size_t(x) * 3] = c & 0xFF;
        }
    });
}

} // namespace mc::test
