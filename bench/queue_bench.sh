#!/usr/bin/env bash
# The bounded queue: one batch of many sources with a few jobs at once against all jobs at once,
# and each against the ffmpeg program run as many at a time (xargs -P) with the same texts.
#
#   bench/queue_bench.sh [BUILD_DIR] [SOURCES] [SECONDS] [SIZE] [LIMITS...]
#
# BUILD_DIR (default build-bench-queue beside the sources, a folder of its own) is where
# mediaconv-cli is built, SOURCES defaults to 24, SECONDS (length of each generated source) to
# 10, SIZE to 1280x720, LIMITS (values of --jobs) to "2 24". Runs the limits in turn, ours and
# ffmpeg alternating, RUNS times (environment, default 1), and prints per limit the median wall
# time and the median peak memory (max RSS) of our batch (one process) and of the ffmpeg runs
# (the largest single one). Not run by CI.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD=${1:-$ROOT/build-bench-queue}
COUNT=${2:-24}
SECONDS_LEN=${3:-10}
SIZE=${4:-1280x720}
shift $(($# < 4 ? $# : 4))
LIMITS=("$@")
[ ${#LIMITS[@]} -gt 0 ] || LIMITS=(2 24)
RUNS=${RUNS:-1}
echo "Building mediaconv-cli in $BUILD..." >&2
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target mediaconv-cli >/dev/null
CLI="$(cd "$BUILD" && pwd)/bin/mediaconv-cli"
[ -x "$CLI" ] || { echo "no mediaconv-cli in $BUILD/bin" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/mcqueue-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

echo "Generating $COUNT sources (${SECONDS_LEN}s, $SIZE, 25 fps, h264 + aac)..." >&2
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$SIZE:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$SECONDS_LEN" \
  -c:v libx264 -preset veryfast -c:a aac -ac 2 src.mp4
mkdir -p in out
for i in $(seq 1 "$COUNT"); do cp src.mp4 "in/s$i.mp4"; done

# The default MP4 preset (libx264, AAC), writing into out/ and replacing earlier results.
python3 - presets.json "$WORK/out/" <<'PY'
import json, sys
p = {"key": "BENCH", "tempname": "bench",
     "AudioOutputHook": False, "VideoInputHook": False, "VideoOutputHook": False,
     "grpAudioChannels": 0, "grpAudioSampleRate": 0, "cboFrameSize": -1, "ComboSpeed": 0,
     "ComboWaterPosition": 0, "grpFrameRate": 0, "grpAudioCodec": 0, "grpVideoCodec": 0,
     "edtAudioBitRate": "128", "edtVideoBitRate": "0", "muxing": "99999",
     "grpAspectRatio": 0, "chkCutClipChecked": False, "chkCutClipEnabled": False,
     "grpFormats": 7, "FEndTime": 0, "FStartTime": -1, "chkCrop": False,
     "FVideoStreamIndex": 0, "chkVertFlip": False, "chkHoriFlip": False,
     "chkDeinterlace": False, "chkNegate": False, "chkRotate": False, "edtRotate": "45",
     "chkBrightness": False, "chkSaturation": False, "chkHue": False, "trbBrightness": 0,
     "trbSaturation": 10, "trbHue": 0, "chkWaterMark": False, "EditWaterPicPath": "",
     "chkAudioHook": False, "grpNorm": 1, "edtOutPath": sys.argv[2],
     "chkOverwrite": True}
doc = {"filelist": [], "list": [p], "defaultkey": "BENCH"}
open(sys.argv[1], "w", encoding="utf-8").write("\ufeff" + json.dumps(doc, ensure_ascii=False, indent=2))
PY

printed=$("$CLI" --presets presets.json --print in/s1.mp4)
IN=$(sed -n 's/^input://p' <<<"$printed")
OUT=$(sed -n 's/^output://p' <<<"$printed")
mkdir -p ref
ffjob="exec ffmpeg -nostdin -v error -y $IN -i \"\$1\" $OUT \"$WORK/ref/\$(basename \"\$1\")\""

declare -A WALL MEM FFWALL FFMEM
for run in $(seq 1 "$RUNS"); do
  for limit in "${LIMITS[@]}"; do
    rm -f out/* ref/*
    /usr/bin/time -f "%e %M" -o time.txt "$CLI" --presets presets.json --jobs "$limit" in/*.mp4 \
      >/dev/null 2>&1 || { echo "the batch with --jobs $limit failed" >&2; exit 1; }
    read -r wall mem <time.txt
    WALL[$limit]+="$wall "
    MEM[$limit]+="$mem "
    echo "run $run, --jobs $limit: ${wall} s, $((mem / 1024)) MB" >&2
    rm -f out/* ref/*
    ls in/*.mp4 | /usr/bin/time -f "%e %M" -o time.txt xargs -P "$limit" -I{} sh -c "$ffjob" ff {} \
      >/dev/null 2>&1 || { echo "the ffmpeg runs, $limit at a time, failed" >&2; exit 1; }
    read -r wall mem <time.txt
    FFWALL[$limit]+="$wall "
    FFMEM[$limit]+="$mem "
    echo "run $run, ffmpeg $limit at a time: ${wall} s, $((mem / 1024)) MB" >&2
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf "%-8s %12s %16s %12s %16s\n" "--jobs" "wall (s)" "peak RSS (MB)" "ffmpeg (s)" "ffmpeg (MB)"
for limit in "${LIMITS[@]}"; do
  w=$(echo "${WALL[$limit]}" | median)
  m=$(echo "${MEM[$limit]}" | median)
  fw=$(echo "${FFWALL[$limit]}" | median)
  fm=$(echo "${FFMEM[$limit]}" | median)
  printf "%-8s %12s %16s %12s %16s\n" "$limit" "$w" "$((m / 1024))" "$fw" "$((fm / 1024))"
done
echo "($COUNT sources of ${SECONDS_LEN} s $SIZE, $(nproc) logical processors, median of $RUNS)"
