#!/usr/bin/env bash
# A list of many tiny files added as one folder (100 files in each of COUNT/100 folders), in the
# main window with the program's own components: the time until every row is shown and the
# window answers, the longest stall of the window's event loop while adding and during the
# first SECONDS of the batch (goal: under 100 ms), and the peak memory. Builds into its own
# folder. Not run by CI. MC_BENCH_LOG_SHOWN=1 keeps the log panel open throughout;
# MC_BENCH_STALLS=1 prints every stall over 100 ms.
#   bench/folder_list_bench.sh [BUILD_DIR] [COUNT] [SECONDS]   (defaults: build-bench-folder,
#   10000, 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-folder}
count=${2:-10000}
seconds=${3:-60}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target mc_folder_list_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=0.2" "$work/tiny.wav"
mkdir -p "$work/data" "$work/tree"
# 100 copies in the first folder, then whole folders copied (one process per folder, not per
# file); the walk takes each file once, so the copies must be files of their own.
mkdir -p "$work/tree/d0"
for ((i = 0; i < count && i < 100; i++)); do
  cp "$work/tiny.wav" "$work/tree/d0/f$i.wav"
done
for ((d = 1; d * 100 < count; d++)); do
  cp -r "$work/tree/d0" "$work/tree/d$d"
done
echo "$(find "$work/tree" -type f | wc -l) files of $(stat -c %s "$work/tiny.wav") bytes; load $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$build/bin/mc_folder_list_bench" "$work/data" "$work/tree" "$seconds"
