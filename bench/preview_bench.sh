#!/usr/bin/env bash
# Benchmark of the option dialog's frame preview on a 1920x1080 H.264 source: median and worst
# time of 50 next-frame steps, 50 previous-frame steps and 50 jumps. Not run by CI.
#   bench/preview_bench.sh [build folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target mc_preview_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 20 s at 25 fps with x264's usual group of pictures (a key frame every 250 frames at most), so
# a previous-frame step may lie up to ten seconds after the last key frame.
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -t 20 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/hd.mp4"
QT_QPA_PLATFORM=offscreen "$build/bin/mc_preview_bench" "$work/hd.mp4" 50
