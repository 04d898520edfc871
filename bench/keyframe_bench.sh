#!/usr/bin/env bash
# Benchmark of the clip cutter's key-frame marks ("不转换" chosen for the video): how long it takes
# to learn where the key frames of a one-hour 1920x1080 H.264+AAC recording are, in MP4, MKV and
# MPEG-TS, against ffprobe listing the same packets' flags (ffprobe -show_entries packet=flags).
# The hour is one minute made by the ffmpeg program and joined 60 times without converting. Runs
# alternate ours and ffprobe's; medians of the runs. Builds into its own folder. Not run by CI.
#   bench/keyframe_bench.sh [build folder] [runs] [kbit/s]     (defaults: build-bench-keyframe, 5, 4000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-keyframe}
runs=${2:-5}
rate=${3:-4000}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target mc_keyframe_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 -c:v libx264 -preset ultrafast \
  -b:v "${rate}k" -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k "$work/minute.mp4"
for i in $(seq 60); do echo "file 'minute.mp4'"; done >"$work/hour.txt"
for ext in mp4 mkv ts; do
  ffmpeg -nostdin -v error -y -f concat -i "$work/hour.txt" -c copy "$work/hour.$ext"
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for ext in mp4 mkv ts; do
  file="$work/hour.$ext"
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    ours+=("$("$build/bin/mc_keyframe_bench" "$file" | sed 's/.*, \([0-9.]*\) s.*/\1/')")
    start=$(date +%s.%N)
    ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv "$file" >/dev/null
    theirs+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  found=$("$build/bin/mc_keyframe_bench" "$file" | cut -d, -f1)
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-4s %s MB, %s: ours %.3f s, ffprobe %.3f s, ours/ffprobe %.2f\n' "$ext" \
    "$(($(stat -c %s "$file") / 1000000))" "$found" "$o" "$t" "$(echo "$o / $t" | bc -l)"
done
