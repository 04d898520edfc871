#!/usr/bin/env bash
# Builds the engine and its tests with AddressSanitizer plus UndefinedBehaviorSanitizer, and with
# ThreadSanitizer, and runs them. Too slow for every CI run; run it after changing the engine.
#
# Usage: scripts/sanitize-engine.sh [-o FOLDER] [address|thread]...
#   address  AddressSanitizer with UndefinedBehaviorSanitizer (-fsanitize=address,undefined)
#   thread   ThreadSanitizer
# The build folders are FOLDER/asan-ubsan and FOLDER/tsan, outside the source tree; FOLDER is
# "${TMPDIR:-/tmp}/mediaconv-sanitize" unless given. They are kept, so a second run only
# rebuilds what changed.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
out="${TMPDIR:-/tmp}/mediaconv-sanitize"
if [ "${1:-}" = "-o" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [-o FOLDER] [address|thread]..." >&2; exit 2; }
  out="$2"
  shift 2
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
case "$out/" in
  "$source_dir"/*) echo "$0: the build folder must be outside the source tree ($source_dir)" >&2; exit 2 ;;
esac

bash "$source_dir/scripts/install-deps.sh"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
tests=(engine_decoder_test engine_logger_test engine_options_test engine_encoder_test engine_safety_test
  engine_qt_adapter_test)
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS="suppressions=$source_dir/tests/engine/lsan.supp"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="suppressions=$source_dir/tests/engine/tsan.supp halt_on_error=1"
failed=()
for kind in "${kinds[@]}"; do
  case "$kind" in
    address) flags="address,undefined"; dir="$out/asan-ubsan" ;;
    thread) flags="thread"; dir="$out/tsan" ;;
    *) echo "$0: unknown sanitizer '$kind' (address or thread)" >&2; exit 2 ;;
  esac
  cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMC_SANITIZE="$flags" >/dev/null
  for t in "${tests[@]}"; do cmake --build "$dir" -j"$jobs" --target "$t"; done
  for t in "${tests[@]}"; do
    echo "== $kind: $t"
    if ! "$dir/bin/$t"; then failed+=("$kind:$t"); fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "all engine tests passed under: ${kinds[*]}"
