#!/usr/bin/env bash
# Speed and memory of our conversion engine (mediaconv-cli) against the ffmpeg program on
# identical option texts (the argument builder's texts for a preset of each kind), taking the
# paths a user takes: a --presets batch, and --output with option texts.
#
#   bench/engine_bench.sh [PAIRS] [SECTIONS]
#
# Builds mediaconv-cli and mc_hook_bench into a folder of its own (build-bench-engine beside the
# sources; BENCH_BUILD=FOLDER to choose another), or takes them from BENCH_BIN=FOLDER when set
# (to measure another build, e.g. an older commit built elsewhere). PAIRS (default 7, at least
# 7 is recommended) is the number of counted pairs per row, after one warm-up run of each side;
# within a row the order alternates (ours first, then ffmpeg first, ...). SOURCE_SECONDS=N
# (default 10) is the length of the generated 720p sources, which gives each job at least about
# 2 s of work. (Not SECONDS: bash keeps its own running count of seconds under that name.)
# SECTIONS is a comma-separated choice of
#   formats  one 720p source through a --presets batch of one, one row per format, and one row
#            of the same MP4 conversion through --output
#   cuts     a 2 s cut at the start, in the middle and at the end of a 160 s source (640x360),
#            without and with a scale and a hue filter, through --presets
#   short    short jobs, 24 of them in a row through one --presets batch with --jobs 1 against
#            24 ffmpeg runs in a row: 0.5 s videos to MP4 and 3 s WAV files to MP3 (the fixed
#            cost of a job)
#   batch    four 720p sources: one batch with --jobs N against `xargs -P N` ffmpeg runs (N the
#            number of logical processors), and with --jobs 1 against four runs in a row
#   hooks    a conversion with do-nothing video hooks against the same one without hooks
#   copy     a remux with stream copy (-c copy) of a 10-minute 1080p H.264 + AAC MP4 into MKV
#            through --output, against the ffmpeg program's -c copy of the same file
# (default: all of them). Each row prints the median wall seconds of each side, the ratio
# ours / ffmpeg of wall and of CPU (user + system) time taken pair by pair as median [min max],
# and the median peak memory (max RSS of the largest single process) of each side. Not run by
# CI. A machine that is busy with other work shows as a wide [min max].
set -euo pipefail

PAIRS=${1:-7}
SECTIONS=${2:-formats,cuts,short,batch,hooks,copy}
SECONDS_LEN=${SOURCE_SECONDS:-10}
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "${BENCH_BIN:-}" ]; then
  BIN="$(cd "$BENCH_BIN" && pwd)"
else
  BUILD=${BENCH_BUILD:-$ROOT/build-bench-engine}
  echo "Building mediaconv-cli and mc_hook_bench in $BUILD..." >&2
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target mediaconv-cli mc_hook_bench >/dev/null
  BIN="$(cd "$BUILD/bin" && pwd)"
fi
CLI="$BIN/mediaconv-cli"
HOOKS="$BIN/mc_hook_bench"
[ -x "$CLI" ] || { echo "no mediaconv-cli in $BIN" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg program is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 1; }
N=$(nproc)

WORK=$(mktemp -d /tmp/mcbench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
mkdir -p out ref

want() { [[ ",$SECTIONS," == *",$1,"* ]]; }

# A preset file with the option dialog's defaults, the given format, output into out/ (replacing
# what is there) and optional extra fields given as JSON (e.g. '{"chkHue": true}').
write_preset() { # file format-index [extra-json]
  local extra=${3:-}
  [ -n "$extra" ] || extra='{}'
  python3 - "$1" "$2" "$extra" "$WORK/out/" <<'EOF'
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
     "chkAudioHook": False, "grpNorm": 1, "edtOutPath": sys.argv[4],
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

# Wall seconds, CPU seconds (user + system) and peak KB of one command given as a shell text
# (after PREP, when set, which is not timed): prints "WALL CPU MAXRSS".
measure() {
  [ -n "${PREP:-}" ] && eval "$PREP"
  if ! eval "/usr/bin/time -f '%e %U %S %M' -o '$WORK/time.txt' $1" >/dev/null 2>"$WORK/err.txt"; then
    echo "FAILED: $1" >&2; tail -5 "$WORK/err.txt" >&2; echo "nan nan 0"; return
  fi
  tail -1 "$WORK/time.txt" | awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}'
}

printf "%-34s %7s %7s %-20s %-20s %7s %7s\n" "case" "ours s" "ff s" "wall ours/ff" \
  "cpu ours/ff" "ours MB" "ff MB"

# One warm-up run of each side, then PAIRS pairs in alternating order; prints one row.
pair() { # name command-a command-b
  local name=$1 a=$2 b=$3 rows=() r ra rb
  measure "$a" >/dev/null
  measure "$b" >/dev/null
  for ((r = 0; r < PAIRS; r++)); do
    if ((r % 2 == 0)); then
      ra=$(measure "$a"); rb=$(measure "$b")
    else
      rb=$(measure "$b"); ra=$(measure "$a")
    fi
    rows+=("$ra $rb")
  done
  printf '%s\n' "${rows[@]}" | python3 -c '
import sys, statistics as st
name = sys.argv[1]
rows = [[float(x) for x in l.split()] for l in sys.stdin if l.strip()]
ok = [r for r in rows if r[0] == r[0] and r[3] == r[3]]
if not ok:
    print(f"{name:<34} failed"); sys.exit()
med = lambda i: st.median(r[i] for r in ok)
def spread(i, j):
    q = [r[i] / r[j] for r in ok if r[j] > 0]
    return f"{st.median(q):.2f} [{min(q):.2f} {max(q):.2f}]" if q else "n/a"
note = "" if len(ok) == len(rows) else f"  ({len(rows) - len(ok)} failed)"
print(f"{name:<34} {med(0):7.2f} {med(3):7.2f} {spread(0, 3):<20} {spread(1, 4):<20} "
      f"{med(2)/1024:7.1f} {med(5)/1024:7.1f}{note}")
' "$name"
}

q() { printf '%q ' "$@"; }

# SOURCES converted by one --presets batch of ours (--jobs JOBS) and by the ffmpeg program with
# the same texts, either one run after the other (FFJOBS 1) or FFJOBS at a time with xargs.
batch_pair() { # name jobs ffjobs source...
  local name=$1 jobs=$2 ffjobs=$3 list
  shift 3
  texts_for "$1"
  printf '%s\n' "$@" >"$WORK/list.txt"
  list="xargs -d '\\n' -P $ffjobs -I{} sh -c $(q "exec ffmpeg -nostdin -v error -y $IN -i \"\$1\" $OUT \"$WORK/ref/\$(basename \"\$1\")$EXT\"" ff) {} <$WORK/list.txt"
  PREP="rm -f $WORK/out/* $WORK/ref/*" pair "$name" \
    "$(q "$CLI" --presets preset.json --jobs "$jobs" "$@")" "bash -c $(q "$list")"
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
    batch_pair "${row%:*}" 1 1 "$WORK/src.mp4"
  done
  write_preset preset.json 7
  texts_for "$WORK/src.mp4"
  PREP="rm -f $WORK/out/* $WORK/ref/*" pair "MP4 (x264 ultrafast), --output" \
    "$(q "$CLI" --input-options "$IN" --output-options "$OUT" --output "$WORK/out/o$EXT" "$WORK/src.mp4")" \
    "ffmpeg -nostdin -v error -y $IN -i $WORK/src.mp4 $OUT $WORK/ref/r$EXT"
fi

if want cuts; then
  echo "Generating the cut source (160 s, 640x360, 25 fps, h264 + aac)..." >&2
  gen_360p cut160.mp4 160
  filters='"cboFrameSize": 6, "chkHue": true, "trbHue": 30'
  for at in "start:0" "middle:79" "end:157"; do
    start=$((${at##*:} * 1000000))
    cut="\"chkCutClipChecked\": true, \"chkCutClipEnabled\": true, \"FStartTime\": $start, \"FEndTime\": $((start + 2000000))"
    write_preset preset.json 7 "{$cut}"
    batch_pair "cut 2 s at the ${at%:*} of 160 s" 1 1 "$WORK/cut160.mp4"
    write_preset preset.json 7 "{$cut, $filters}"
    batch_pair "cut 2 s at the ${at%:*}, filters" 1 1 "$WORK/cut160.mp4"
  done
fi

if want short; then
  echo "Generating the short sources..." >&2
  mkdir -p short
  gen_360p short/v01.mp4 0.5
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100" -ac 2 -t 3 short/w01.wav
  for i in $(seq -w 2 24); do cp short/v01.mp4 "short/v$i.mp4"; cp short/w01.wav "short/w$i.wav"; done
  write_preset preset.json 7
  batch_pair "24 x 0.5 s video to MP4, in a row" 1 1 "$WORK"/short/v??.mp4
  write_preset preset.json 20
  batch_pair "24 x 3 s WAV to MP3, in a row" 1 1 "$WORK"/short/w??.wav
  batch_pair "24 x 3 s WAV to MP3, $N at a time" "$N" "$N" "$WORK"/short/w??.wav
fi

if want batch; then
  echo "Generating the batch sources..." >&2
  gen_720p b1.mp4 "$SECONDS_LEN"
  for i in 2 3 4; do cp b1.mp4 "b$i.mp4"; done
  write_preset preset.json 7
  batch_pair "4 x 720p, $N at a time" "$N" "$N" "$WORK"/b?.mp4
  batch_pair "4 x 720p, in a row" 1 1 "$WORK"/b?.mp4
fi

if want hooks; then
  if [ -x "$HOOKS" ]; then
    echo "Generating the hook source (${SECONDS_LEN} s, 1280x720)..." >&2
    gen_720p hook.mp4 "$SECONDS_LEN"
    write_preset preset.json 7
    texts_for "$WORK/hook.mp4"
    # Hooked against unhooked, both ours: the ffmpeg columns hold the run without hooks.
    for mode in out both out-keep; do
      PREP="rm -f '$WORK/h.mp4' '$WORK/n.mp4'" pair "hooks ($mode) / no hooks" \
        "$(q "$HOOKS" "$mode" "$WORK/hook.mp4" "$WORK/h.mp4" "$IN" "$OUT")" \
        "$(q "$HOOKS" none "$WORK/hook.mp4" "$WORK/n.mp4" "$IN" "$OUT")"
    done
  else
    echo "no mc_hook_bench in $BIN: the hook rows are left out" >&2
  fi
fi
if want copy; then
  echo "Generating the remux source (600 s, 1920x1080, 25 fps, h264 + aac)..." >&2
  # ten seconds made once and repeated sixty times by a copy: the time stamps run on
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 \
    -c:v libx264 -preset ultrafast -b:v 2M -g 50 -c:a aac -ac 2 remux10.mp4
  ffmpeg -nostdin -v error -y -stream_loop 59 -i remux10.mp4 -c copy remux600.mp4
  PREP="rm -f $WORK/out/* $WORK/ref/*" pair "remux 10 min 1080p MP4 to MKV, copy" \
    "$(q "$CLI" --quiet --output-options " -c copy" --output "$WORK/out/r.mkv" "$WORK/remux600.mp4")" \
    "ffmpeg -nostdin -v error -y -i $WORK/remux600.mp4 -c copy $WORK/ref/r.mkv"
fi
echo "($PAIRS pairs per row after a warm-up, alternating order; $N logical processors)"
