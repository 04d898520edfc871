#!/usr/bin/env bash
# Benchmark of the option dialog's frame preview on 20 s 1920x1080 H.264 sources, one with a key
# frame every 5 s and one with a key frame every 10 s: next and previous frame, jumps (the move,
# a picture on screen, the exact frame on screen) and the end of a one-second drag. Each source is
# timed on a quiet machine and again with one core kept busy by a second conversion (the ffmpeg
# program encoding on one thread), as a user converting in the background would have it. Builds
# into its own folder. Not run by CI.
#   bench/preview_bench.sh [build folder] [count]     (defaults: build-bench-preview, 50)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-preview}
count=${2:-50}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# At most 8 build jobs: the machine is shared with other builds.
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" -j"$jobs" --target mc_preview_bench >/dev/null
work=$(mktemp -d)
busy_pid=
stop_busy() {
  if [ -n "$busy_pid" ]; then
    kill "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=
  fi
}
trap 'stop_busy; rm -rf "$work"' EXIT
for gop in 5 10; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" -t 20 \
    -c:v libx264 -preset veryfast -g $((gop * 25)) -keyint_min $((gop * 25)) -sc_threshold 0 \
    -pix_fmt yuv420p "$work/hd$gop.mp4"
done
for load in quiet busy; do
  if [ "$load" = busy ]; then
    # A second conversion on one core, for as long as the timings run.
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -c:v libx264 \
      -preset medium -threads 1 -x264-params threads=1 -f null - &
    busy_pid=$!
    sleep 1
  fi
  for gop in 5 10; do
    echo "== a key frame every $gop s, $([ "$load" = busy ] && echo "one core busy with a conversion" || echo "quiet")"
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/mc_preview_bench" "$work/hd$gop.mp4" "$count"
  done
  stop_busy
done
