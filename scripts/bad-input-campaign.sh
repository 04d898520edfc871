#!/usr/bin/env bash
# A campaign of bad inputs against mediaconv-cli: broken and odd media, odd file names, bad
# option texts, bad preset files and hostile output paths. Every run gets a folder of its own
# with fresh copies of the media, runs under a time limit, and is checked afterwards: did it end
# by itself, are the sources and every file that existed before unchanged (unless the run was
# allowed to replace it), did a failure say why, and did it write files it was not asked to.
# Prints a summary table at the end; exits 1 when any run shows a fault. Not part of CI.
#
# Usage: scripts/bad-input-campaign.sh [-b BUILD_DIR] [-t SECONDS] [-k] [-f FILTER]
#   -b  build folder holding bin/mediaconv-cli (default: ./build)
#   -t  time limit of one run in seconds (default: 60)
#   -k  keep the work folder (it is printed at the end)
#   -f  run only the cases whose name matches FILTER (an extended regular expression, such as
#       "SIG|filter file")
set -uo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$source_dir/build"
limit=60
keep=0
filter=""
while getopts "b:t:kf:" opt; do
  case "$opt" in
    b) build_dir="$(cd "$OPTARG" && pwd)" ;;
    t) limit="$OPTARG" ;;
    k) keep=1 ;;
    f) filter="$OPTARG" ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
cli="$build_dir/bin/mediaconv-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
for tool in ffmpeg ffprobe sha256sum timeout python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/mediaconv-campaign.XXXXXX")"
media="$work/media"
mkdir -p "$media"
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# ---------------------------------------------------------------------------------------------
# Media: small good clips, and broken ones made from them.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=22050 \
  -t 2 -c:v mpeg4 -c:a aac -shortest "$media/good.mp4"
ff -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mpeg4 "$media/silent.mp4"
ff -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=22050 \
  -t 12 -c:v mpeg4 -c:a mp2 -shortest "$media/long.mkv"
ff -f lavfi -i sine=sample_rate=44100 -t 1 -c:a pcm_s16le "$media/mono.wav"
ff -f lavfi -i "sine=sample_rate=44100,aformat=channel_layouts=stereo" -t 1 -c:a pcm_s16le \
  "$media/stereo.wav"
ff -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 "$media/logo.png"
# A watermark picture that declares 16000 x 16000 pixels in about a megabyte (grey, one value).
python3 - "$media/huge.png" <<'PY'
import struct, sys, zlib
w = h = 16000
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
z = zlib.compressobj(1)
row = b"\0" + b"\x80" * w
data = b"".join(z.compress(row) for _ in range(h)) + z.flush()
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
size=$(stat -c %s "$media/good.mp4")
head -c $((size / 2)) "$media/good.mp4" >"$media/truncated.mp4"
head -c 64 "$media/good.mp4" >"$media/header-only.mp4"
cp "$media/good.mp4" "$media/corrupt.mp4"
# Overwrite the middle third with random bytes; keep the header so the demuxer takes it.
dd if=/dev/urandom of="$media/corrupt.mp4" bs=1 seek=$((size / 3)) count=$((size / 3)) \
  conv=notrunc status=none
: >"$media/empty.mp4"
head -c 20000 /dev/urandom >"$media/random.avi"
printf 'this is not a video\n' >"$media/text.mp4"
cp "$media/good.mp4" "$media/mp4-named.avi"

# ---------------------------------------------------------------------------------------------
# Preset files.
preset_json() { # preset_json KEY [jq-like python assignments]
  python3 - "$@" <<'PY'
import json, sys
key = sys.argv[1]
p = {"key": key, "tempname": "campaign", "AudioOutputHook": False, "VideoInputHook": False,
     "VideoOutputHook": False, "grpAudioChannels": 0, "grpAudioSampleRate": 0,
     "cboFrameSize": -1, "ComboSpeed": 0, "ComboWaterPosition": 0, "grpFrameRate": 0,
     "grpAudioCodec": 0, "grpVideoCodec": 0, "edtAudioBitRate": "128",
     "edtVideoBitRate": "300", "muxing": "99999", "grpAspectRatio": 0,
     "chkCutClipChecked": False, "chkCutClipEnabled": False, "grpFormats": 7, "FEndTime": 0,
     "FStartTime": -1, "chkCrop": False, "FVideoStreamIndex": 0, "chkVertFlip": False,
     "chkHoriFlip": False, "chkDeinterlace": False, "chkNegate": False, "chkRotate": False,
     "edtRotate": "45", "chkBrightness": False, "chkSaturation": False, "chkHue": False,
     "trbBrightness": 0, "trbSaturation": 10, "trbHue": 0, "chkWaterMark": False,
     "EditWaterPicPath": "", "chkAudioHook": False, "grpNorm": 1,
     "edtOutPath": "<和原文件相同的目录>", "chkOverwrite": False}
for a in sys.argv[2:]:
    name, value = a.split("=", 1)
    p[name] = json.loads(value)
print(json.dumps({"filelist": [], "list": [p], "defaultkey": key}, ensure_ascii=False))
PY
}
presets="$work/presets"
mkdir -p "$presets"
preset_json P >"$presets/plain.json"
preset_json P 'chkOverwrite=true' >"$presets/overwrite.json"
preset_json P 'grpFormats="abc"' >"$presets/wrong-type.json"
preset_json P 'grpFormats=-1' >"$presets/no-format.json"
preset_json P 'grpFormats=99999' >"$presets/format-out-of-range.json"
preset_json P 'edtAudioBitRate="128k -x264-params pass=1:stats=STATS -metadata x="' \
  | sed "s|STATS|$work/stats-written-by-preset.log|" >"$presets/injected-stats.json"
preset_json P 'edtAudioBitRate="128k -f segment -segment_list LIST -metadata x="' \
  | sed "s|LIST|$work/list-written-by-preset.m3u8|" >"$presets/injected-segment.json"
preset_json P 'edtVideoBitRate="300k -vstats_file VSTATS -metadata x="' \
  | sed "s|VSTATS|$work/vstats-written-by-preset.log|" >"$presets/injected-vstats.json"
preset_json P 'edtOutPath="/nonexistent/folder/"' >"$presets/missing-folder.json"
preset_json P 'edtOutPath="OUTFIFO/"' | sed "s|OUTFIFO|$work/fifo-folder|" \
  >"$presets/fifo-as-folder.json"
preset_json P 'chkWaterMark=true' 'EditWaterPicPath="a%d.png"' >"$presets/watermark-pattern.json"
preset_json P 'chkCutClipChecked=true' 'chkCutClipEnabled=true' 'FStartTime=60000000' \
  'FEndTime=70000000' >"$presets/cut-after-end.json"
preset_json P 'edtRotate="1e308"' 'chkRotate=true' >"$presets/huge-rotate.json"
preset_json P 'muxing="-1"' >"$presets/negative-muxing.json"
preset_json P 'edtVideoBitRate="99999999999999999999"' >"$presets/huge-bitrate.json"
printf '{"list": [' >"$presets/invalid.json"
printf '[1,2]' >"$presets/root-array.json"
printf '{"list": [3]}' >"$presets/element-not-object.json"
python3 -c "
import sys
sys.stdout.write('{\"list\":[{\"key\":\"K\",\"tempname\":' + '['*75000 + ']'*75000 + '}],\"defaultkey\":\"K\"}')
" >"$presets/deep.json"
python3 -c "
import sys
sys.stdout.write('{\"list\":[],\"pad\":\"' + 'x'*(20<<20) + '\"}')
" >"$presets/20mb.json"
preset_json P 'chkWaterMark=true' 'EditWaterPicPath="wm.png"' >"$presets/watermark-fifo.json"
preset_json P 'edtVideoBitRate="300k -vf realtime -metadata x="' >"$presets/realtime.json"
mkfifo "$presets/fifo.json"
mkfifo "$work/fifo-folder"
printf '\xff\xfe{\x00' >"$presets/utf16-broken.json"

# ---------------------------------------------------------------------------------------------
# Snapshots of a case folder (every entry with its kind, files with a hash of their content,
# links never followed) and their comparison.
cat >"$work/check.py" <<'PY'
import hashlib, json, os, stat, sys

def snapshot(root):
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                h = hashlib.sha256()
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        h.update(block)
                entries[rel] = ["file", h.hexdigest()[:16], st.st_ino]
            elif stat.S_ISLNK(st.st_mode):
                entries[rel] = ["link", os.readlink(path), st.st_ino]
            elif stat.S_ISDIR(st.st_mode):
                entries[rel] = ["folder", "", st.st_ino]
            elif stat.S_ISFIFO(st.st_mode):
                entries[rel] = ["fifo", "", st.st_ino]
            else:
                entries[rel] = ["other", "", st.st_ino]
    return entries

if sys.argv[1] == "snapshot":
    json.dump(snapshot(sys.argv[2]), open(sys.argv[3], "w"))
    sys.exit(0)

# compare BEFORE AFTER then groups: --sources ... --may-change ... --outputs ...
before = json.load(open(sys.argv[2]))
after = json.load(open(sys.argv[3]))
groups = {"--sources": [], "--may-change": [], "--outputs": []}
current = None
for a in sys.argv[4:]:
    if a in groups:
        current = a
    else:
        groups[current].append(os.path.normpath(a))
norm = lambda p: os.path.normpath(p)
sources = set(groups["--sources"])
# A source is intact when it is still the same kind of entry with the same content.
src_ok = all(s in after and before.get(s, [None, None])[:2] == after[s][:2] for s in sources)
existing_ok = all(
    p in after and after[p][:2] == e[:2]
    for p, e in before.items() if p not in sources and p not in groups["--may-change"])
stray = [p for p in after if p not in before and p not in groups["--outputs"]
         and "_(new" not in p]
print("yes" if src_ok else "NO")
print("yes" if existing_ok else "NO")
print(" ".join(repr(p) for p in sorted(stray)))
PY

# ---------------------------------------------------------------------------------------------
# The cases. Each runs in a fresh folder holding copies of the media. Its SETUP (shell text run
# in that folder) may create entries there and write a file ".case" that sets the arrays
# SOURCES (must stay as they are; default good.mp4), MAY_CHANGE (existing entries the run may
# replace) and OUTS (new entries the run may create besides "*_(new*)" names). EXPECT is ok
# (must succeed), fail (must fail with a message) or any. With SIG and SIG_AFTER set, the run
# is sent that signal after that many seconds. With SIG_RUNNING=1 as well, those seconds count
# from the moment the conversion runs (its first progress line, or with SIG_WHEN_OPEN=FILE the
# moment the program holds FILE open), the signal must have reached the running conversion (the
# program says it is stopping and the task is reported stopped) and the program must have ended
# within STOP_WITHIN seconds of it (default 5). With SIG_PROBING=1 instead, the seconds count
# from the moment the program holds a file matching SIG_WHEN_OPEN open, and the signal must have
# reached the program before it ended by itself and ended it with the stopped status (1).
results="$work/results.tsv"
: >"$results"
n=0
faults=0

run_case() { # run_case NAME EXPECT SETUP -- ARGS...
  local name="$1" expect="$2" setup="$3"
  shift 4
  if [ -n "$filter" ] && ! [[ "$name" =~ $filter ]]; then return 0; fi
  n=$((n + 1))
  local dir="$work/case$n"
  mkdir -p "$dir"
  cp "$media"/* "$dir"/
  SOURCES=(good.mp4)
  MAY_CHANGE=()
  OUTS=(out.mp4)
  (cd "$dir" && eval "$setup") || { echo "setup of '$name' failed" >&2; return 0; }
  if [ -f "$dir/.case" ]; then
    source "$dir/.case"
    rm -f "$dir/.case"
  fi
  python3 "$work/check.py" snapshot "$dir" "$work/before$n.json"
  local t0 t1 status ts=0 still_running=0
  t0=$(date +%s%N)
  if [ -n "${SIG:-}" ]; then
    (cd "$dir" && exec timeout -k 5 "$limit" "$cli" "$@" >"$work/out$n" 2>"$work/err$n" \
      </dev/null) &
    local runner=$!
    if [ "${SIG_RUNNING:-0}" = 1 ] || [ "${SIG_PROBING:-0}" = 1 ]; then
      local waited=0 child
      while [ "$waited" -lt 3000 ] && kill -0 "$runner" 2>/dev/null; do
        if [ -n "${SIG_WHEN_OPEN:-}" ]; then
          child=$(pgrep -P "$runner" | head -1)
          [ -n "$child" ] && ls -l "/proc/$child/fd" 2>/dev/null | grep -q -- "$SIG_WHEN_OPEN" && break
        elif grep -q '^\[1/' "$work/err$n" 2>/dev/null; then
          break
        fi
        sleep 0.02
        waited=$((waited + 1))
      done
    fi
    sleep "$SIG_AFTER"
    kill -0 "$runner" 2>/dev/null && still_running=1
    ts=$(date +%s%N)
    kill "-$SIG" "$runner" 2>/dev/null # timeout passes the signal on to the program
    wait "$runner"
    status=$?
  elif [ -n "${CLOSE_STDOUT:-}" ]; then
    (cd "$dir" && exec timeout -k 5 "$limit" "$cli" "$@" >&- 2>"$work/err$n" </dev/null)
    status=$?
  else
    (cd "$dir" && exec timeout -k 5 "$limit" "$cli" "$@" >"$work/out$n" 2>"$work/err$n" \
      </dev/null)
    status=$?
  fi
  t1=$(date +%s%N)
  python3 "$work/check.py" snapshot "$dir" "$work/after$n.json"
  local checks src_ok existing_ok stray
  mapfile -t checks < <(python3 "$work/check.py" compare "$work/before$n.json" \
    "$work/after$n.json" --sources "${SOURCES[@]}" --may-change "${MAY_CHANGE[@]}" \
    --outputs "${OUTS[@]}")
  src_ok="${checks[0]}"
  existing_ok="${checks[1]}"
  stray="${checks[2]:-}"
  local msg verdict=ok
  msg=$(grep -v '^[[:space:]]*$' "$work/err$n" | tail -1 | tr '\t' ' ' | cut -c1-120)
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    verdict="FAULT: hang"
  elif [ "$status" -ge 128 ] && [ -z "${SIG:-}" ]; then
    verdict="FAULT: signal $((status - 128))"
  elif [ "$status" -ge 128 ] && [ "$status" -ne $((128 + $(kill -l "$SIG"))) ]; then
    verdict="FAULT: signal $((status - 128))"
  elif [ "$src_ok" != yes ]; then
    verdict="FAULT: source changed"
  elif [ "$existing_ok" != yes ]; then
    verdict="FAULT: existing entry changed"
  elif [ "$expect" = ok ] && [ "$status" -ne 0 ]; then
    verdict="FAULT: failed"
  elif [ "$expect" = fail ] && [ "$status" -eq 0 ]; then
    verdict="FAULT: success"
  elif [ "$status" -ne 0 ] && [ -z "$msg" ] && [ -z "${SIG:-}" ]; then
    verdict="FAULT: no message"
  elif [ -n "$stray" ]; then
    verdict="FAULT: wrote $stray"
  elif [ -n "${SIG:-}" ] && [ "${SIG_PROBING:-0}" = 1 ]; then
    if [ "$still_running" != 1 ]; then
      verdict="FAULT: the program ended before the signal"
    elif [ "$status" -ne 1 ]; then
      verdict="FAULT: exit $status after the stop"
    fi
  elif [ -n "${SIG:-}" ] && [ "${SIG_RUNNING:-0}" = 1 ]; then
    local stop_ms=$(((t1 - ts) / 1000000))
    if [ "$still_running" != 1 ] || ! grep -q "mediaconv-cli: stopping" "$work/err$n" \
      || ! grep -q ": stopped" "$work/out$n"; then
      verdict="FAULT: the signal did not reach a running conversion"
    elif [ "$status" -ne 1 ]; then
      verdict="FAULT: exit $status after the stop"
    elif [ "$stop_ms" -gt $((${STOP_WITHIN:-5} * 1000)) ]; then
      verdict="FAULT: the stop took $((stop_ms / 1000)) s"
    elif grep -q '\[error\]' "$work/err$n"; then
      verdict="FAULT: errors after the stop"
    fi
  fi
  local f
  for f in stats-written-by-preset.log list-written-by-preset.m3u8 vstats-written-by-preset.log; do
    if [ -e "$work/$f" ]; then
      verdict="FAULT: wrote $f"
      rm -f "$work/$f"
    fi
  done
  [[ "$verdict" == FAULT* ]] && faults=$((faults + 1))
  local ms=$(((t1 - t0) / 1000000))
  printf '%s\t%s\t%d.%d\t%s\t%s\t%s\t%s\n' "${name//$'\t'/ }" "$status" $((ms / 1000)) \
    $((ms % 1000 / 100)) "$src_ok" "$existing_ok" "$verdict" "$msg" >>"$results"
  printf '%3d %-50.50s exit %3s  %s\n' "$n" "$name" "$status" "$verdict" >&2
  [ "$keep" = 1 ] || rm -rf "$dir"
  return 0
}

IO=(--input-options "" --output-options " -c:v mpeg4 -c:a aac")

# --- Media that is broken or is no media ------------------------------------------------------
for m in truncated.mp4 header-only.mp4 corrupt.mp4 empty.mp4 random.avi text.mp4 mp4-named.avi \
  silent.mp4 mono.wav stereo.wav; do
  run_case "media: $m" any "echo 'SOURCES=($m)' >.case" -- "${IO[@]}" --output out.mp4 "$m"
  run_case "media (preset batch): $m" any "echo 'SOURCES=($m)' >.case" -- \
    --presets "$presets/plain.json" "$m"
done
for m in mono.wav stereo.wav; do
  for ext in mp4 mkv mp3 wav; do
    run_case "pcm $m to $ext" ok "echo 'SOURCES=($m); OUTS=(out.$ext)' >.case" -- \
      --input-options "" --output-options "" --output "out.$ext" "$m"
  done
done
run_case "missing source" fail "" -- "${IO[@]}" --output out.mp4 missing.mp4
run_case "folder as source" fail "mkdir dir.mp4" -- "${IO[@]}" --output out.mp4 dir.mp4
run_case "FIFO as source" fail "mkfifo pipe.mp4" -- "${IO[@]}" --output out.mp4 pipe.mp4
run_case "/dev/zero as source" fail "" -- "${IO[@]}" --output out.mp4 /dev/zero
run_case "FIFO as batch source" fail "mkfifo pipe.mp4" -- --presets "$presets/plain.json" pipe.mp4

# --- Odd file names ---------------------------------------------------------------------------
odd_names=("with space.mp4" "it's.mp4" 'say "hi".mp4' $'new\nline.mp4' "-y.mp4" "%d.mp4"
  "concat:good.mp4" "file:good.mp4" 'back\slash.mp4' "中文 名字.mp4" 'a;b|c&d$(x).mp4'
  "$(printf 'L%.0s' $(seq 1 240)).mp4")
for name in "${odd_names[@]}"; do
  label=$(printf '%s' "$name" | tr '\n' '?' | cut -c1-30)
  q=$(printf '%q' "$name")
  qq=$(printf '%q' "$q")
  run_case "name: $label" ok "cp -- good.mp4 $q; printf 'SOURCES=(%s)\n' $qq >.case" -- \
    "${IO[@]}" --output out.mp4 "./$name"
  run_case "name (batch): $label" ok "cp -- good.mp4 $q; printf 'SOURCES=(%s)\n' $qq >.case" -- \
    --presets "$presets/plain.json" "./$name"
  qo=$(printf '%q' "$(printf '%q' "$name.out.mp4")")
  run_case "output name: $label" ok "printf 'OUTS=(%s)\n' $qo >.case" -- \
    "${IO[@]}" --output "./$name.out.mp4" good.mp4
done
# Names that look like protocols or options, given without "./".
for name in "concat:good.mp4" "file:good.mp4" "-y.mp4" "%d.mp4"; do
  q=$(printf '%q' "$name")
  qq=$(printf '%q' "$q")
  run_case "bare name: $name" any "cp -- good.mp4 $q; printf 'SOURCES=(%s)\n' $qq >.case" -- \
    "${IO[@]}" --output out.mp4 "$name"
done
run_case "source named -h" any "cp good.mp4 ./-h; echo 'SOURCES=(./-h)' >.case" -- \
  "${IO[@]}" --output out.mp4 ./-h
run_case "%d pattern beside numbered files" any \
  "cp good.mp4 a1.mp4; cp good.mp4 a%d.mp4; echo 'SOURCES=(a1.mp4 a%d.mp4)' >.case" -- \
  "${IO[@]}" --output out.mp4 "a%d.mp4"

# --- Bad option texts -------------------------------------------------------------------------
bad_options=(
  "-filter_threads 1000000" "-threads 100000" "-r 1000000" "-r 0" "-r -5" "-s 0x0"
  "-s 100000x100000" "-b:v -1" "-c:v nosuchcodec" "-f nosuchformat" "-vf \"" "-vf '"
  "-vf nosuchfilter" "-af volume=1e308" "-t 0" "-t -1" "-ss 999" "-ss -5" "-map 9"
  "-f segment -segment_list seglist.txt" "-f hls -hls_segment_filename seg%d.ts"
  "-flags +pass1" "-pass 1" "-passlogfile plog" "-vstats" "-vstats_file vs.log"
  "-report" "-x264-params stats=x264.log" "-c:v libx264 -x264-params pass=1:stats=x.log"
  "-metadata title=\"unterminated" "-h" "--help" "-y" "-n" "-i other.mp4"
  "-f image2" "-attach logo.png" "-dump_attachment:t att.bin" "-max_muxing_queue_size -1"
  "-aspect 0" "-aspect -1:0" "-ac 0" "-ac 1000" "-ar 0" "-ar 100000000" "-frames:v -1")
for o in "${bad_options[@]}"; do
  run_case "output option: $o" any "" -- \
    --input-options "" --output-options " $o" --output out.mp4 good.mp4
done
bad_input_options=("-itsoffset 9999999999" "-itsoffset -9999999999" "-ss 999" "-ss -1" "-t 0"
  "-f mp3" "-f nosuchformat" "-f concat" "-f lavfi" "-f image2" "-safe 0 -f concat"
  "-protocol_whitelist file,http" "-h" "-re -t 1" "-stream_loop -1" "-stream_loop 100000")
for o in "${bad_input_options[@]}"; do
  run_case "input option: $o" any "" -- \
    --input-options " $o" --output-options " -c:v mpeg4" --output out.mp4 good.mp4
done
run_case "tcp:// output" fail "" -- \
  --input-options "" --output-options " -f image2" --output tcp://127.0.0.1:9 good.mp4
run_case "file: output URL" any "echo 'OUTS=(file:url-out.mp4 url-out.mp4)' >.case" -- \
  "${IO[@]}" --output file:url-out.mp4 good.mp4
run_case "pipe: output" fail "" -- "${IO[@]}" --output pipe:1 good.mp4

# --- Bad preset files -------------------------------------------------------------------------
for p in plain overwrite wrong-type no-format format-out-of-range injected-stats \
  injected-segment injected-vstats missing-folder fifo-as-folder watermark-pattern \
  cut-after-end huge-rotate negative-muxing huge-bitrate invalid root-array \
  element-not-object deep 20mb fifo utf16-broken; do
  run_case "preset file: $p" any "" -- --presets "$presets/$p.json" good.mp4
  run_case "preset file (print): $p" any "" -- --presets "$presets/$p.json" --print good.mp4
done
run_case "preset file: /dev/zero" fail "" -- --presets /dev/zero good.mp4
run_case "preset file: folder" fail "" -- --presets "$presets" good.mp4
run_case "preset file: missing" fail "" -- --presets "$presets/missing.json" good.mp4

# --- Output paths -----------------------------------------------------------------------------
run_case "output is the source" fail "" -- "${IO[@]}" --output good.mp4 good.mp4
run_case "output is the source, other spelling" fail "" -- \
  "${IO[@]}" --output ./good.mp4 good.mp4
run_case "output is a hard link to the source" fail "ln good.mp4 hl.mp4" -- \
  "${IO[@]}" --output hl.mp4 good.mp4
run_case "output is a symlink to the source" fail "ln -s good.mp4 sl.mp4" -- \
  "${IO[@]}" --output sl.mp4 good.mp4
run_case "output is a dangling symlink" fail "mkdir elsewhere; ln -s elsewhere/x.mp4 dl.mp4" -- \
  "${IO[@]}" --output dl.mp4 good.mp4
run_case "output is a FIFO" fail "mkfifo out.mp4" -- "${IO[@]}" --output out.mp4 good.mp4
run_case "output is a folder" fail "mkdir out.mp4" -- "${IO[@]}" --output out.mp4 good.mp4
run_case "output is /dev/null" fail "" -- "${IO[@]}" --output /dev/null good.mp4
run_case "output is /dev/full" fail "" -- "${IO[@]}" --output /dev/full good.mp4
run_case "output exists, no --overwrite" fail "cp silent.mp4 keep.mp4" -- \
  "${IO[@]}" --output keep.mp4 good.mp4
run_case "output exists, --overwrite" ok "cp silent.mp4 keep.mp4; echo 'MAY_CHANGE=(keep.mp4)' >.case" -- \
  "${IO[@]}" --overwrite --output keep.mp4 good.mp4
run_case "output exists, --overwrite, source fails" fail \
  "cp silent.mp4 keep.mp4; echo 'SOURCES=(text.mp4)' >.case" -- \
  "${IO[@]}" --overwrite --output keep.mp4 text.mp4
run_case "output exists, --overwrite, -t 0" fail "cp silent.mp4 keep.mp4" -- \
  --input-options "" --output-options " -t 0" --overwrite --output keep.mp4 good.mp4
run_case "output in a missing folder" fail "" -- "${IO[@]}" --output nowhere/out.mp4 good.mp4
# Root writes into a read-only folder anyway, so this case only means something for a user.
if [ "$(id -u)" -ne 0 ]; then
  run_case "output in a read-only folder" fail "mkdir ro; chmod 555 ro" -- \
    "${IO[@]}" --output ro/out.mp4 good.mp4
else
  echo "skipped: output in a read-only folder (running as root)" >&2
fi
run_case "output without an ending" any "echo 'OUTS=(outfile)' >.case" -- \
  "${IO[@]}" --output outfile good.mp4
# Batch outputs beside the sources.
run_case "batch: x and x_(new) with overwrite" ok \
  "cp good.mp4 x.mp4; cp silent.mp4 'x_(new).mp4'; echo 'SOURCES=(x.mp4 \"x_(new).mp4\")' >.case" \
  -- --presets "$presets/overwrite.json" x.mp4 "x_(new).mp4"
run_case "batch: x_(new) and x with overwrite" ok \
  "cp good.mp4 x.mp4; cp silent.mp4 'x_(new).mp4'; echo 'SOURCES=(x.mp4 \"x_(new).mp4\")' >.case" \
  -- --presets "$presets/overwrite.json" "x_(new).mp4" x.mp4
run_case "batch: hard link of the source at the name" ok "ln good.mp4 'good_(new).mp4'" -- \
  --presets "$presets/overwrite.json" good.mp4
run_case "batch: dangling link at the name" ok \
  "mkdir elsewhere; ln -s elsewhere/x.mp4 'good_(new).mp4'" -- \
  --presets "$presets/plain.json" good.mp4
run_case "batch: folder at the name" ok "mkdir 'good_(new).mp4'" -- \
  --presets "$presets/overwrite.json" good.mp4
run_case "batch: FIFO at the name" ok "mkfifo 'good_(new).mp4'" -- \
  --presets "$presets/overwrite.json" good.mp4
run_case "batch: existing result, overwrite" ok \
  "cp silent.mp4 'good_(new).mp4'; echo 'MAY_CHANGE=(\"good_(new).mp4\")' >.case" -- \
  --presets "$presets/overwrite.json" good.mp4
run_case "batch: same source twice" ok "" -- --presets "$presets/plain.json" good.mp4 ./good.mp4

# --- Files that filters open -----------------------------------------------------------------
# Every filter option that names a file must name a regular file: a FIFO would hold the run in
# an open that no stop reaches.
for vf in "lut3d=file=X" "movie=X [w]; [in][w] overlay [out]" "subtitles=X" "ass=X" \
  "drawtext=textfile=X" "drawtext=fontfile=X:text=a" "sendcmd=f=X,hflip" "curves=psfile=X" \
  "removelogo=X" "lut1d=X"; do
  for entry in fifo folder; do
    setup="mkfifo entry"
    [ "$entry" = folder ] && setup="mkdir entry"
    run_case "filter file ($entry): $vf" fail "$setup" -- --input-options "" \
      --output-options " -c:v mpeg4 -vf \"${vf//X/entry}\"" --output out.mp4 good.mp4
  done
done
run_case "filter file (fifo): arnndn=m=X" fail "mkfifo entry" -- --input-options "" \
  --output-options " -vn -c:a aac -af arnndn=m=entry" --output out.mp4 good.mp4
run_case "filter file (device): lut3d=file=/dev/zero" fail "" -- --input-options "" \
  --output-options " -c:v mpeg4 -vf lut3d=file=/dev/zero" --output out.mp4 good.mp4
run_case "preset watermark picture is a FIFO" any "mkfifo wm.png" -- \
  --presets "$presets/watermark-fifo.json" good.mp4

# --- Ways of ending ---------------------------------------------------------------------------
# The conversions that get a signal are slowed to real time (the realtime filter), so that the
# signal reaches them while they run; each checks that it did.
SLOW=(--input-options "" --output-options " -c:v mpeg4 -vf realtime" --output sig.mkv long.mkv)
for sig in INT TERM HUP; do
  SIG=$sig SIG_AFTER=1 SIG_RUNNING=1 run_case "SIG$sig while converting" any \
    "echo 'SOURCES=(long.mkv); OUTS=(sig.mkv)' >.case" -- "${SLOW[@]}"
done
SIG=INT SIG_AFTER=0.05 run_case "SIGINT at once" any "echo 'SOURCES=(long.mkv); OUTS=(sig.mkv)' >.case" -- \
  "${SLOW[@]}"
# (many sources, so that the probing lasts long after the first one is seen open)
SIG=TERM SIG_AFTER=0 SIG_PROBING=1 SIG_WHEN_OPEN='/s[0-9]*\.mp4$' \
  run_case "SIGTERM while the sources are probed" any \
  "for i in \$(seq 1 400); do cp good.mp4 s\$i.mp4; done" -- \
  --presets "$presets/plain.json" --print $(for i in $(seq 1 400); do echo "s$i.mp4"; done)
SIG=INT SIG_AFTER=1 SIG_RUNNING=1 run_case "SIGINT in a batch" any \
  "echo 'SOURCES=(long.mkv good.mp4)' >.case" -- --presets "$presets/realtime.json" long.mkv good.mp4
SIG=TERM SIG_AFTER=0.2 SIG_RUNNING=1 SIG_WHEN_OPEN=huge.png \
  run_case "SIGTERM while a huge watermark picture is read" any \
  "echo 'SOURCES=(long.mkv); OUTS=(sig.mkv)' >.case" -- --input-options "" \
  --output-options " -c:v mpeg4 -vf \"movie=huge.png [w]; [in] realtime [m]; [m][w] overlay [out]\"" \
  --output sig.mkv long.mkv
# Encoders whose libraries keep frames and threads of their own: a header the muxer refuses once
# the encoder is open (before its first frame), a stop while it holds frames, a stop at once.
for enc in "libsvtav1 -preset 12" "libx265 -preset ultrafast" "libvpx-vp9 -deadline realtime"; do
  name=${enc%% *}
  refuser=mov
  [ "$name" = libx265 ] && refuser=flv # MOV takes H.265; FLV refuses it at the header
  run_case "$name into ${refuser^^} (header refused)" fail "echo 'OUTS=(out.$refuser)' >.case" -- \
    --input-options "" --output-options " -c:v $enc -an" --output "out.$refuser" good.mp4
  SIG=TERM SIG_AFTER=1 SIG_RUNNING=1 run_case "SIGTERM while converting to $name" any \
    "echo 'SOURCES=(long.mkv); OUTS=(sig.mkv)' >.case" -- --input-options "" \
    --output-options " -c:v $enc -vf realtime -an" --output sig.mkv long.mkv
  SIG=INT SIG_AFTER=0.05 run_case "SIGINT at once, $name" any \
    "echo 'SOURCES=(long.mkv); OUTS=(sig.mkv)' >.case" -- --input-options "" \
    --output-options " -c:v $enc -vf realtime -an" --output sig.mkv long.mkv
done
CLOSE_STDOUT=1 run_case "standard output closed" ok "" -- "${IO[@]}" --output out.mp4 good.mp4
CLOSE_STDOUT=1 run_case "standard output closed, batch" ok "" -- \
  --presets "$presets/plain.json" good.mp4

# ---------------------------------------------------------------------------------------------
echo
echo "| case | exit | time s | source intact | existing files intact | verdict | message |"
echo "|---|---|---|---|---|---|---|"
while IFS=$'\t' read -r name status secs src existing verdict msg; do
  name=${name//|/\\|}
  msg=${msg//|/\\|}
  echo "| $name | $status | $secs | $src | $existing | $verdict | $msg |"
done <"$results"
echo
echo "$n runs, $faults with a fault. Time limit per run: $limit s."
[ "$keep" = 1 ] && echo "Work folder kept: $work"
[ "$faults" -eq 0 ]
