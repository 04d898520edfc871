#!/usr/bin/env bash
# Even loudness: a loudness job of mediaconv-cli (the measuring pass and the conversion in one
# run) against the two ffmpeg commands that --print gives for it, run one after the other.
#
#   bench/loudness_bench.sh [BUILD_DIR] [MINUTES] [RUNS]
#
# BUILD_DIR (default build-bench-loudness beside the sources) is where mediaconv-cli is built;
# MINUTES (default 10) is the length of the generated stereo 48 kHz source (pink noise and a
# tone, AAC in MP4); RUNS (default 5) the number of pairs, ours and ffmpeg alternating. Prints
# the median wall seconds of each side, their ratio, and the output loudness of both (the
# ffmpeg program's R128 meter). Not run by CI.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD=${1:-$ROOT/build-bench-loudness}
MINUTES=${2:-10}
RUNS=${3:-5}
echo "Building mediaconv-cli in $BUILD..." >&2
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j8 --target mediaconv-cli >/dev/null
CLI="$(cd "$BUILD" && pwd)/bin/mediaconv-cli"
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/mcloud-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
SECONDS_LEN=$((MINUTES * 60))
echo "Generating a ${MINUTES}-minute source..." >&2
ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=d=$SECONDS_LEN:c=pink:r=48000:a=0.1" \
  -f lavfi -i "sine=f=330:d=$SECONDS_LEN:r=48000" \
  -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -c:a aac -b:a 160k src.m4a

# An MP3 preset with even loudness at -16 LUFS, writing into out/ and replacing earlier results.
mkdir -p out ref
python3 - presets.json "$WORK/out/" <<'PY'
import json, sys
p = {"key": "LOUD", "tempname": "loud",
     "AudioOutputHook": False, "VideoInputHook": False, "VideoOutputHook": False,
     "grpAudioChannels": 0, "grpAudioSampleRate": 0, "cboFrameSize": -1, "ComboSpeed": 0,
     "ComboWaterPosition": 0, "grpFrameRate": 0, "grpAudioCodec": 0, "grpVideoCodec": 0,
     "edtAudioBitRate": "128", "edtVideoBitRate": "0", "muxing": "99999",
     "grpAspectRatio": 0, "chkCutClipChecked": False, "chkCutClipEnabled": False,
     "grpFormats": 20, "FEndTime": 0, "FStartTime": -1, "chkCrop": False,
     "FVideoStreamIndex": 0, "chkVertFlip": False, "chkHoriFlip": False,
     "chkDeinterlace": False, "chkNegate": False, "chkRotate": False, "edtRotate": "45",
     "chkBrightness": False, "chkSaturation": False, "chkHue": False, "trbBrightness": 0,
     "trbSaturation": 10, "trbHue": 0, "chkWaterMark": False, "EditWaterPicPath": "",
     "chkAudioHook": False, "grpNorm": 1, "edtOutPath": sys.argv[2],
     "chkOverwrite": True, "chkLoudnorm": True, "grpLoudnessTarget": 1}
doc = {"filelist": [], "list": [p], "defaultkey": "LOUD"}
open(sys.argv[1], "w", encoding="utf-8").write("\ufeff" + json.dumps(doc, ensure_ascii=False, indent=2))
PY

# The two commands --print gives, the conversion writing into ref/ instead.
"$CLI" --presets presets.json --print src.m4a | sed -n 's/^command://p' >commands.txt
[ "$(wc -l <commands.txt)" -eq 2 ] || { echo "expected two commands:"; cat commands.txt; exit 1; }
sed -i "2s|$WORK/out/|$WORK/ref/|" commands.txt
ffmpeg_pair() {
  while IFS= read -r line; do
    eval "ffmpeg -nostdin -v error -y ${line#ffmpeg }" </dev/null 2>/dev/null
  done <commands.txt
}

now() { date +%s.%N; }
ours=() theirs=()
for i in $(seq 1 "$RUNS"); do
  t0=$(now); "$CLI" --presets presets.json -q src.m4a >/dev/null; t1=$(now)
  ffmpeg_pair; t2=$(now)
  ours+=("$(echo "$t1 - $t0" | bc -l)")
  theirs+=("$(echo "$t2 - $t1" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
mo=$(median "${ours[@]}")
mt=$(median "${theirs[@]}")
loud() {
  ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Summary:/ {s=1} s && /I:/ {i=$2} s && /Peak:/ {p=$2} END {print i " LUFS, true peak " p " dBTP"}'
}
printf 'loudness job, %d min source, median of %d: ours %.2f s, ffmpeg (two commands) %.2f s, ratio %.2f\n' \
  "$MINUTES" "$RUNS" "$mo" "$mt" "$(echo "$mo / $mt" | bc -l)"
echo "ours:   $(loud out/src_\(new\).mp3)"
echo "ffmpeg: $(loud ref/src_\(new\).mp3)"
