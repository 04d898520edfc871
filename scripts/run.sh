#!/usr/bin/env bash
# Installs what is missing, builds and starts mediaconv (or amvconv with: scripts/run.sh amvconv).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-mediaconv}"
bash scripts/install-deps.sh
bash scripts/build.sh "$program"
exec "./build/bin/$program"
