#!/usr/bin/env bash
# Speed and memory of our conversion engine (mediaconv-cli) against the ffmpeg program on
# identical option texts (the argument builder's texts for the default preset of each format).
#
#   bench/engine_bench.sh [BUILD_DIR] [RUNS] [SECONDS]
#
# BUILD_DIR defaults to ./build (mediaconv-cli in BUILD_DIR/bin), RUNS (median of) to 3,
# SECONDS (length of the generated 1280x720 29.97 fps source) to 10. Prints one row per case:
# median wall times, their ratio (ours / ffmpeg) and the median peak memory (max RSS) of each.
# The batch case runs four sources as one batch of ours against four ffmpeg programs at once
# (memory: ours is one process, ffmpeg the sum of the four). Not run by CI.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
SECONDS_LEN=${3:-10}
CLI="$(cd "$BUILD" && pwd)/bin/mediaconv-cli"
[ -x "$CLI" ] || { echo "no mediaconv-cli in $BUILD/bin; build the target mediaconv-cli first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/mcbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

echo "Generating sources (${SECONDS_LEN}s, 1280x720, 29.97 fps, h264 + aac)..." >&2
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$SECONDS_LEN" \
  -c:v libx264 -preset veryfast -b:v 3M -c:a aac -ac 2 src.mp4
for i in 1 2 3 4; do cp src.mp4 "b$i.mp4"; done

# A preset file with the option dialog's defaults and the given format.
write_preset() { # file format-index
  python3 - "$1" "$2" <<'EOF'
import json, sys
p = {"key": "BENCH", "tempname": "bench",
     "AudioOutputHook": False, "VideoInputHook": False, "VideoOutputHook": False,
     "grpAudioChannels": 0, "grpAudioSampleRate": 0, "cboFrameSize": -1, "ComboSpeed": 0,
     "ComboWaterPosition": 0, "grpFrameRate": 0, "grpAudioCodec": 0, "grpVideoCodec": 0,
     "edtAudioBitRate": "128", "edtVideoBitRate": "0", "muxing": "99999",
     "grpAspectRatio": 0, "chkCutClipChecked": False, "chkCutClipEnabled": False,
     "grpFormats": int(sys.argv[2]), "FEndTime": 0, "FStartTime": -1, "chkCrop": False,
     "FVideoStreamIndex": 0, "chkVertFlip": False, "chkHoriFlip": False,
     "chkDeinterlace": False, "chkNegate": False, "chkRotate": False, "edtRotate": "45",
     "chkBrightness": False, "chkSaturation": False, "chkHue": False, "trbBrightness": 0,
     "trbSaturation": 10, "trbHue": 0, "chkWaterMark": False, "EditWaterPicPath": "",
     "chkAudioHook": False, "grpNorm": 1, "edtOutPath": "<和原文件相同的目录>",
     "chkOverwrite": True}
doc = {"filelist": [], "list": [p], "defaultkey": "BENCH"}
open(sys.argv[1], "w", encoding="utf-8").write("\ufeff" + json.dumps(doc, ensure_ascii=False, indent=2))
EOF
}

# seconds and KB of one command: prints "WALL MAXRSS"
measure() {
  /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || {
    echo "FAILED: $*" >&2; cat "$WORK/err.txt" >&2; echo "nan 0"; return; }
  cat "$WORK/time.txt" | tail -1
}

median() { python3 -c 'import sys,statistics; v=[float(x) for x in sys.argv[1:] if x!="nan"]; print(statistics.median(v) if v else float("nan"))' "$@"; }

printf "%-22s %10s %10s %7s %12s %12s\n" "case" "ours s" "ffmpeg s" "ratio" "ours MB" "ffmpeg MB"

run_case() { # name format-index
  local name=$1 fmt=$2
  write_preset preset.json "$fmt"
  local printed in out file ext
  printed=$("$CLI" --presets preset.json --print "$WORK/src.mp4")
  in=$(sed -n 's/^input://p' <<<"$printed")
  out=$(sed -n 's/^output://p' <<<"$printed")
  file=$(sed -n 's/^file://p' <<<"$printed")
  ext=".${file##*.}"
  local ow=() om=() fw=() fm=()
  for ((r = 0; r < RUNS; r++)); do
    rm -f "ours$ext" "ref$ext"
    read -r w m < <(measure "$CLI" --input-options "$in" --output-options "$out" --output "$WORK/ours$ext" --overwrite "$WORK/src.mp4")
    ow+=("$w"); om+=("$m")
    read -r w m < <(eval measure ffmpeg -nostdin -v error -y $in -i "$WORK/src.mp4" $out "$WORK/ref$ext")
    fw+=("$w"); fm+=("$m")
  done
  report "$name" "$(median "${ow[@]}")" "$(median "${fw[@]}")" "$(median "${om[@]}")" "$(median "${fm[@]}")"
}

report() { # name ours-s ffmpeg-s ours-KB ffmpeg-KB
  python3 - "$@" <<'EOF'
import sys
name, o, f, om, fm = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
ratio = o / f if f > 0 else float("nan")
print(f"{name:<22} {o:10.2f} {f:10.2f} {ratio:7.2f} {om/1024:12.1f} {fm/1024:12.1f}")
EOF
}

run_case "MP4 (x264 ultrafast)" 7
run_case "MKV (libx264)" 5
run_case "AVI (mpeg4)" 2
run_case "WebM (libvpx)" 14
run_case "MP3 from a video" 20

# Batch of four: one mediaconv-cli batch against four ffmpeg programs at once.
write_preset preset.json 7
printed=$("$CLI" --presets preset.json --print "$WORK/b1.mp4")
in=$(sed -n 's/^input://p' <<<"$printed")
out=$(sed -n 's/^output://p' <<<"$printed")
ow=() om=() fw=() fm=()
for ((r = 0; r < RUNS; r++)); do
  rm -f "$WORK"/b*_\(new*
  read -r w m < <(measure "$CLI" --presets preset.json "$WORK/b1.mp4" "$WORK/b2.mp4" "$WORK/b3.mp4" "$WORK/b4.mp4")
  ow+=("$w"); om+=("$m")
  start=$(date +%s.%N)
  for i in 1 2 3 4; do
    eval /usr/bin/time -f "%M" -o "$WORK/mem$i.txt" ffmpeg -nostdin -v error -y $in -i "$WORK/b$i.mp4" $out "$WORK/ref$i.mp4" &
  done
  wait
  end=$(date +%s.%N)
  fw+=("$(python3 -c "print($end - $start)")")
  fm+=("$(cat "$WORK"/mem?.txt | awk '{s += $1} END {print s}')")
done
report "Batch of four 720p" "$(median "${ow[@]}")" "$(median "${fw[@]}")" "$(median "${om[@]}")" "$(median "${fm[@]}")"
