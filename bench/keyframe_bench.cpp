// Times how long the clip cutter takes to learn where the key frames of a file are: the file
// opened and probed, then its packets read without decoding (FFDecoder::KeyFrameTimes).
//   mc_keyframe_bench <media file> [runs]     prints the key frames found and the seconds per run
#include "FFDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <media file> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<double> seconds;
    size_t found = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        mc::engine::FFDecoder decoder;
        std::vector<int64_t> times;
        if (!decoder.LoadFile(argv[1]) || !decoder.KeyFrameTimes(times)) {
            std::fprintf(stderr, "%s\n", decoder.LastErrMsg().c_str());
            return 1;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        found = times.size();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%zu key frames, %.3f s (median of %d)\n", found, seconds[seconds.size() / 2],
                runs);
    return 0;
}
