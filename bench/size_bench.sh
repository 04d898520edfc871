#!/usr/bin/env bash
# How close "按文件大小" comes to the size asked for: one noisy 30 s source (160x120 and
# 640x360, pink-noise sound) converted by mediaconv-cli with presets in size mode for each video
# codec, at two sizes each. Prints the asked and the written size and their ratio, and whether
# the job ran in two passes (the --print of the same preset). Uses the build in BENCH_BIN
# (default: build/bin beside the sources). Not run by CI.
#
#   bench/size_bench.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$src/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 160x120 640x360; do
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=30,noise=alls=14:allf=t" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:duration=30" -shortest \
    -c:v libx264 -preset ultrafast -crf 16 -c:a aac "$work/src-$size.mp4"
done

# A preset of a fresh dialog with the given members changed.
preset() { # key format video MB
  python3 - "$@" <<'PY'
import json, sys
key, fmt, video, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
p = {"key": key, "tempname": key, "AudioOutputHook": False, "VideoInputHook": False,
     "VideoOutputHook": False, "grpAudioChannels": 0, "grpAudioSampleRate": 0, "cboFrameSize": -1,
     "ComboSpeed": 0, "ComboWaterPosition": 0, "grpFrameRate": 0, "grpAudioCodec": 0,
     "grpVideoCodec": video, "edtAudioBitRate": "64", "edtVideoBitRate": "0", "muxing": "99999",
     "grpAspectRatio": 0, "chkCutClipChecked": False, "chkCutClipEnabled": False,
     "grpFormats": fmt, "FEndTime": 0, "FStartTime": -1, "chkCrop": False, "FVideoStreamIndex": 0,
     "chkVertFlip": False, "chkHoriFlip": False, "chkDeinterlace": False, "chkNegate": False,
     "chkRotate": False, "edtRotate": "45", "chkBrightness": False, "chkSaturation": False,
     "chkHue": False, "trbBrightness": 0, "trbSaturation": 10, "trbHue": 0, "chkWaterMark": False,
     "EditWaterPicPath": "", "chkAudioHook": False, "grpNorm": 1, "edtOutPath": sys.argv[5],
     "chkOverwrite": True, "grpRateMode": 2, "edtTargetSize": mb}
print(json.dumps(p))
PY
}

printf '%-8s %-8s %-6s %8s %10s %7s %s\n' source codec format asked written ratio passes
for size in 160x120 640x360; do
  for row in "X264 7 3" "H.265 5 6" "VP9 14 8" "AV1 5 7" "XviD 2 2" "DivX 2 1"; do
    set -- $row
    for mb in 1.2 4; do
      out="$work/out/"
      rm -rf "$out" && mkdir -p "$out"
      p=$(preset "K" "$2" "$3" "$mb" "$out")
      echo "{\"filelist\":[],\"list\":[$p],\"defaultkey\":\"K\"}" > "$work/p.json"
      passes=$("$bin/mediaconv-cli" --presets "$work/p.json" --print "$work/src-$size.mp4" | grep -c '^command:')
      "$bin/mediaconv-cli" -q --presets "$work/p.json" "$work/src-$size.mp4" > /dev/null 2>&1
      file=$(ls "$out"* | head -1)
      bytes=$(stat -c %s "$file")
      ratio=$(python3 -c "print(f'{$bytes / ($mb * 1e6):.3f}')")
      printf '%-8s %-8s %-6s %8s %10s %7s %s\n' "$size" "$1" "${file##*.}" "${mb}MB" "$bytes" \
        "$ratio" "$passes"
    done
  done
done
