#!/usr/bin/env bash
# Speed and memory of our conversion engine (mediaconv-cli) against the ffmpeg program on
# identical option texts (the argument builder's texts for a preset of each kind).
#
#   bench/engine_bench.sh [BUILD_DIR] [RUNS] [SECONDS] [SECTIONS]
#
# BUILD_DIR defaults to ./build (mediaconv-cli and mc_hook_bench in BUILD_DIR/bin), RUNS (median
# of) to 3, SECONDS (length of the generated 1280x720 29.97 fps source of the format rows) to 10.
# SECTIONS is a comma-separated choice of
#   formats  full conversions of a 720p source, one row per format
#   cuts     a 2 s cut at 8 s out of a 20 s and a 160 s source (640x360), without and with a
#            scale and a hue filter: a cut's time must follow the cut's length, not the source's
#   short    short jobs: a 0.5 s video to MP4, a 3 s WAV to MP3, MP3 from a 20 s video
#   batch    one batch of four 720p sources against four ffmpeg programs at once, and one batch
#            of 40 half-second sources against 40 ffmpeg runs one after another
#   hooks    a conversion with do-nothing video hooks against the same one without hooks
# (default: all of them). Ours and the ffmpeg program run in turn, one pair after the other.
# Each row prints the median wall and CPU (user + system) seconds of each side, the median of
# the pairwise ratios ours / ffmpeg, and the median peak memory (max RSS) of each side. The
# four-source batch compares memory of one process of ours with the sum of the four ffmpeg
# programs. Not run by CI.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
SECONDS_LEN=${3:-10}
SECTIONS=${4:-formats,cuts,short,batch,hooks}
BIN="$(cd "$BUILD" && pwd)/bin"
CLI="$BIN/mediaconv-cli"
HOOKS="$BIN/mc_hook_bench"
[ -x "$CLI" ] || { echo "no mediaconv-cli in $BUILD/bin; build the target mediaconv-cli first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/mcbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

want() { [[ ",$SECTIONS," == *",$1,"* ]]; }

# A preset file with the option dialog's defaults, the given format and optional extra fields
# given as JSON (e.g. '{"chkHue": true}').
write_preset() { # file format-index [extra-json]
  local extra=${3:-}
  [ -n "$extra" ] || extra='{}'
  python3 - "$1" "$2" "$extra" <<'EOF'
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
p.update(json.loads(sys.argv[3]))
doc = {"filelist": [], "list": [p], "defaultkey": "BENCH"}
open(sys.argv[1], "w", encoding="utf-8").write("\ufeff" + json.dumps(doc, ensure_ascii=False, indent=2))
EOF
}

# The builder's texts for SOURCE under preset.json: sets IN, OUT and EXT (".mp4").
texts_for() { # source
  local printed file
  printed=$("$CLI" --presets preset.json --print "$1")
  IN=$(sed -n 's/^input://p' <<<"$printed")
  OUT=$(sed -n 's/^output://p' <<<"$printed")
  file=$(sed -n 's/^file://p' <<<"$printed")
  EXT=".${file##*.}"
}

# Wall seconds, CPU seconds (user + system) and peak KB of one command given as a shell text:
# prints "WALL CPU MAXRSS".
measure() {
  if ! eval "/usr/bin/time -f '%e %U %S %M' -o '$WORK/time.txt' $1" >/dev/null 2>"$WORK/err.txt"; then
    echo "FAILED: $1" >&2; tail -5 "$WORK/err.txt" >&2; echo "nan nan 0"; return
  fi
  tail -1 "$WORK/time.txt" | awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}'
}

printf "%-30s %8s %8s %6s %8s %8s %6s %9s %9s\n" "case" "ours s" "ff s" "wall" "ours cpu" \
  "ff cpu" "cpu" "ours MB" "ff MB"

# Runs A and B in turn RUNS times (commands as shell texts; PREP, when set, runs before each
# command) and prints one row. Optional 4th argument: text that sums B's memory instead.
pair() { # name command-a command-b [memory-of-b-command]
  local name=$1 a=$2 b=$3 bmem=${4:-}
  local rows=()
  for ((r = 0; r < RUNS; r++)); do
    [ -n "${PREP:-}" ] && eval "$PREP"
    read -r aw ac am < <(measure "$a")
    [ -n "${PREP:-}" ] && eval "$PREP"
    read -r bw bc bm < <(measure "$b")
    [ -n "$bmem" ] && bm=$(eval "$bmem")
    rows+=("$aw $ac $am $bw $bc $bm")
  done
  printf '%s\n' "${rows[@]}" | python3 -c '
import sys, statistics as st
name = sys.argv[1]
rows = [[float(x) for x in l.split()] for l in sys.stdin if l.strip()]
ok = [r for r in rows if r[0] == r[0] and r[3] == r[3]]
if not ok:
    print(f"{name:<30} failed"); sys.exit()
med = lambda i: st.median(r[i] for r in ok)
ratio = lambda i, j: st.median(r[i] / r[j] for r in ok if r[j] > 0) if any(r[j] > 0 for r in ok) else float("nan")
print(f"{name:<30} {med(0):8.2f} {med(3):8.2f} {ratio(0,3):6.2f} {med(1):8.2f} {med(4):8.2f} {ratio(1,4):6.2f} {med(2)/1024:9.1f} {med(5)/1024:9.1f}")
' "$name"
}

# One conversion of SOURCE with the texts of preset.json: ours (--output mode) against ffmpeg.
convert_pair() { # name source
  local name=$1 src=$2
  texts_for "$src"
  PREP="rm -f '$WORK/ours$EXT' '$WORK/ref$EXT'" pair "$name" \
    "$(printf '%q ' "$CLI" --input-options "$IN" --output-options "$OUT" --output "$WORK/ours$EXT" --overwrite "$src")" \
    "ffmpeg -nostdin -v error -y $IN -i $(printf '%q' "$src") $OUT $(printf '%q' "$WORK/ref$EXT")"
}

gen_720p() { # file seconds
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30000/1001" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" \
    -c:v libx264 -preset veryfast -b:v 3M -c:a aac -ac 2 "$1"
}
gen_360p() { # file seconds
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$2" \
    -c:v libx264 -preset ultrafast -b:v 1M -c:a aac -ac 2 "$1"
}

if want formats; then
  echo "Generating the format source (${SECONDS_LEN}s, 1280x720, 29.97 fps, h264 + aac)..." >&2
  gen_720p src.mp4 "$SECONDS_LEN"
  for row in "MP4 (x264 ultrafast):7" "MKV (libx264):5" "AVI (mpeg4):2" "WebM (libvpx):14" \
    "MP3 from a video:20"; do
    write_preset preset.json "${row##*:}"
    convert_pair "${row%:*}" "$WORK/src.mp4"
  done
fi

if want cuts; then
  echo "Generating the cut sources (20 s and 160 s, 640x360, 25 fps, h264 + aac)..." >&2
  gen_360p cut20.mp4 20
  gen_360p cut160.mp4 160
  cut='"chkCutClipChecked": true, "chkCutClipEnabled": true, "FStartTime": 8000000, "FEndTime": 10000000'
  filters='"cboFrameSize": 6, "chkHue": true, "trbHue": 30'
  for len in 20 160; do
    write_preset preset.json 7 "{$cut}"
    convert_pair "cut 2 s of ${len} s" "$WORK/cut$len.mp4"
    write_preset preset.json 7 "{$cut, $filters}"
    convert_pair "cut 2 s of ${len} s, filters" "$WORK/cut$len.mp4"
  done
fi

if want short; then
  echo "Generating the short sources..." >&2
  gen_360p half.mp4 0.5
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100" -ac 2 -t 3 tone.wav
  gen_360p twenty.mp4 20
  write_preset preset.json 7
  convert_pair "0.5 s video to MP4" "$WORK/half.mp4"
  write_preset preset.json 20
  convert_pair "3 s WAV to MP3" "$WORK/tone.wav"
  convert_pair "MP3 from a 20 s video" "$WORK/twenty.mp4"
fi

if want batch; then
  echo "Generating the batch sources..." >&2
  gen_720p b1.mp4 "$SECONDS_LEN"
  for i in 2 3 4; do cp b1.mp4 "b$i.mp4"; done
  # Four 720p sources: one batch of ours against four ffmpeg programs at once (memory: ours is
  # one process, ffmpeg the sum of the four).
  write_preset preset.json 7
  texts_for "$WORK/b1.mp4"
  four=""
  for i in 1 2 3 4; do
    four+="/usr/bin/time -f %M -o $WORK/mem$i.txt ffmpeg -nostdin -v error -y $IN -i $WORK/b$i.mp4 $OUT $WORK/ref$i.mp4 & "
  done
  PREP="rm -f $WORK/b*_\\(new*" pair "Batch of four 720p" \
    "$(printf '%q ' "$CLI" --presets preset.json "$WORK/b1.mp4" "$WORK/b2.mp4" "$WORK/b3.mp4" "$WORK/b4.mp4")" \
    "bash -c $(printf '%q' "$four wait")" "cat $WORK/mem?.txt | awk '{s += \$1} END {print s}'"

  # 40 half-second sources: one batch of ours against 40 ffmpeg runs one after the other.
  mkdir -p forty
  gen_360p forty/h01.mp4 0.5
  for i in $(seq -w 2 40); do cp forty/h01.mp4 "forty/h$i.mp4"; done
  texts_for "$WORK/forty/h01.mp4"
  seq40="for f in $WORK/forty/h??.mp4; do ffmpeg -nostdin -v error -y $IN -i \$f $OUT \${f%.mp4}.ref.mp4 || exit 1; done"
  PREP="rm -f $WORK/forty/*_\\(new* $WORK/forty/*.ref.mp4" pair "Batch of 40 half-second files" \
    "$(printf '%q ' "$CLI" --presets preset.json) $WORK/forty/h??.mp4" \
    "bash -c $(printf '%q' "$seq40")"
fi

if want hooks; then
  if [ -x "$HOOKS" ]; then
    echo "Generating the hook source (10 s, 1280x720)..." >&2
    gen_720p hook.mp4 10
    write_preset preset.json 7
    texts_for "$WORK/hook.mp4"
    # Hooked against unhooked, both ours: the ffmpeg columns hold the run without hooks.
    for mode in out both out-keep; do
      PREP="rm -f '$WORK/h.mp4' '$WORK/n.mp4'" pair "hooks ($mode) / no hooks" \
        "$(printf '%q ' "$HOOKS" "$mode" "$WORK/hook.mp4" "$WORK/h.mp4" "$IN" "$OUT")" \
        "$(printf '%q ' "$HOOKS" none "$WORK/hook.mp4" "$WORK/n.mp4" "$IN" "$OUT")"
    done
  else
    echo "no mc_hook_bench in $BUILD/bin: the hook rows are left out" >&2
  fi
fi
