#!/usr/bin/env bash
# Builds the engine and its tests with AddressSanitizer and ThreadSanitizer (build-asan,
# build-tsan) and runs them. Too slow for every CI run; run it after changing the engine.
# Usage: scripts/sanitize-engine.sh [address|thread]...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
tests=(engine_decoder_test engine_logger_test engine_options_test engine_encoder_test engine_qt_adapter_test)
for kind in "${kinds[@]}"; do
  dir="build-${kind:0:1}san"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DMC_SANITIZE="$kind" >/dev/null
  for t in "${tests[@]}"; do cmake --build "$dir" -j"$(nproc)" --target "$t"; done
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=detect_leaks=1
  export TSAN_OPTIONS="suppressions=$PWD/tests/engine/tsan.supp halt_on_error=1"
  for t in "${tests[@]}"; do "./$dir/bin/$t"; done
done
