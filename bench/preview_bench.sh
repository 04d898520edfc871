#!/usr/bin/env bash
# Benchmark of the option dialog's frame preview on 20 s 1920x1080 H.264 sources, one with a key
# frame every 5 s and one with a key frame every 10 s: next and previous frame, jumps (the move,
# a picture on screen, the exact frame) and the end of a one-second drag. Not run by CI.
#   bench/preview_bench.sh [build folder] [count]     (defaults: build-bench-preview, 50)
# The benchmark is built into its own folder, never into the build folder of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-preview}
count=${2:-50}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target mc_preview_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for gop in 5 10; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -t 20 \
    -c:v libx264 -preset veryfast -g $((gop * 25)) -keyint_min $((gop * 25)) -sc_threshold 0 \
    -pix_fmt yuv420p "$work/hd$gop.mp4"
  echo "== a key frame every $gop s"
  QT_QPA_PLATFORM=offscreen "$build/bin/mc_preview_bench" "$work/hd$gop.mp4" "$count"
done
