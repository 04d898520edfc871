#!/bin/sh
# Smart cut against a full conversion of the same range, and against the ffmpeg program's
# key-frame cut with stream copy. Makes a 10-minute 1080p H.264 + AAC MP4 (x264 "fast", 2 s
# key-frame spacing, 4 Mbit/s), then cuts 60 s from its middle, starting and ending between key
# frames. Prints farm-bench's figures; quote the medians of the ratios, and the peak memory rows
# (the pieces' decoder and encoder threads hold most of a cut's memory).
#   bench/smartcut_bench.sh [RUNS]     (builds into build-bench-smartcut)
set -eu
runs=${1:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench-smartcut"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j8 --target mc_smartcut_bench >/dev/null
helper=$(find "$build" -name mc_smartcut_bench -type f | head -n 1)

src="$work/source.mp4"
echo "making the 10-minute 1080p source ..."
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi \
    -i sine=f=440:sample_rate=48000 -t 600 -c:v libx264 -preset fast -b:v 4M -g 50 \
    -c:a aac -b:a 128k -movflags +faststart "$src"

start=270.52 # between key frames (every 2 s)
length=60.36

echo "== smart cut / our own full conversion of the range"
farm-bench -n "$runs" --timeout 3600 --vs "$helper full $src $work/full.mp4 $start $length" -- \
    "$helper" smart "$src" "$work/smart.mp4" "$start" "$length"
echo "== smart cut / ffmpeg -c copy (key-frame cut)"
farm-bench -n "$runs" --timeout 3600 --vs "ffmpeg -nostdin -v error -y -ss $start -i $src -t $length -c copy $work/copy.mp4" -- \
    "$helper" smart "$src" "$work/smart.mp4" "$start" "$length"
