#!/usr/bin/env bash
# The Debian package as a user gets it: makes mediaconv_<version>_amd64.deb from a built build
# folder, checks it with lintian (no error, no warning) and its programs for the hardening flags,
# installs it into this machine with apt-get, runs mediaconv-cli --version and a
# one-second conversion from /usr/bin, checks that the installed mediaconv keeps its settings in
# the user's data folder (never in /usr/bin), and removes the package again. Works in a
# throw-away folder.
#
# It changes the machine, so it runs only as root and only when asked: in CI (CI=true) or with
# MC_PACKAGE_TEST=1. Otherwise it says why and exits 77 (skipped).
# Usage: scripts/package-test.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if [ "${CI:-}" != "true" ] && [ "${MC_PACKAGE_TEST:-}" != "1" ]; then
  echo "package test skipped: it installs the package into this machine; runs in CI or with MC_PACKAGE_TEST=1"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' mediaconv 2>/dev/null | grep -q "install ok installed"; then
  echo "package test skipped: a mediaconv package is installed already and is left alone"
  exit 77
fi

version=$(sed -n 's/^#define MC_VERSION "\(.*\)"$/\1/p' "$build/generated/ProgramVersion.h")
work=$(mktemp -d /tmp/mediaconv-package-test.XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 mediaconv >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

echo "== package"
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb="$work/pkg/mediaconv_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb (made: $(ls "$work/pkg"))"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in ffmpeg xdg-utils fonts-wqy-microhei libqt6widgets6 libavcodec; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d"
done

echo "== lintian"
command -v lintian >/dev/null || fail "lintian missing: run scripts/install-deps.sh"
# Errors and warnings fail the test; the informational tags are printed for the reader.
lintian --fail-on error,warning --info "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian:$(printf '\n')$(cat "$work/lintian.txt")"
! grep -E '^[EW]: ' "$work/lintian.txt" || fail "lintian reports errors or warnings"
cat "$work/lintian.txt"

echo "== hardened programs"
dpkg-deb -x "$deb" "$work/root"
for p in mediaconv mediaconv-cli amvconv; do
  bin="$work/root/usr/bin/$p"
  readelf -lW "$bin" | grep -q GNU_RELRO || fail "$p: no RELRO"
  readelf -dW "$bin" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$p: not linked with -z now"
  symbols=$(readelf -sW --dyn-syms "$bin")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$p: no stack protector"
  grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || fail "$p: no fortified functions"
done
for f in usr/share/doc/mediaconv/copyright usr/share/doc/mediaconv/changelog.gz \
  usr/share/man/man1/mediaconv.1.gz usr/share/man/man1/mediaconv-cli.1.gz \
  usr/share/man/man1/amvconv.1.gz usr/share/bash-completion/completions/mediaconv-cli; do
  [ -s "$work/root/$f" ] || fail "not in the package: /$f"
done
zcat "$work/root/usr/share/man/man1/mediaconv-cli.1.gz" | grep -q -- 'output\\-dir' ||
  fail "the manual page of mediaconv-cli does not describe its options"

echo "== install"
before=$(ls -A /usr/bin | sort)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
installed=1
for f in /usr/bin/mediaconv /usr/bin/mediaconv-cli /usr/bin/amvconv \
  /usr/share/applications/com.tovalo.mediaconv.desktop /usr/share/applications/com.tovalo.amvconv.desktop \
  /usr/share/metainfo/com.tovalo.mediaconv.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/com.tovalo.mediaconv.svg \
  /usr/share/icons/hicolor/48x48/apps/com.tovalo.amvconv.png; do
  [ -e "$f" ] || fail "not installed: $f"
done

echo "== mediaconv-cli from /usr/bin"
/usr/bin/mediaconv-cli --version | grep -qx "mediaconv-cli $version" || fail "--version does not say $version"
ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 \
  -f lavfi -i sine=sample_rate=44100 -t 1 -c:v mpeg4 -c:a aac -shortest "$work/in.mp4"
(cd "$work" && /usr/bin/mediaconv-cli --log-level 0 --output out.mp4 in.mp4 >/dev/null) || fail "conversion failed"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out.mp4")
awk -v d="$duration" 'BEGIN { exit !(d > 0.9 && d < 1.1) }' || fail "output lasts $duration s, not 1 s"
# bash completes the options from the program's own --help.
completions=$(bash -c 'source /usr/share/bash-completion/completions/mediaconv-cli
  COMP_WORDS=(mediaconv-cli --output); COMP_CWORD=1; _mediaconv_cli; echo "${COMPREPLY[*]}"')
for o in --output --output-dir --output-options; do
  grep -qw -- "$o" <<<"$completions" || fail "bash completion of --output lacks $o: $completions"
done

echo "== mediaconv keeps its files in the user's data folder"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
data="$HOME/.local/share/Tovalo/mediaconv"
# The file on the command line is added as if dropped; that opens the preset file.
QT_QPA_PLATFORM=offscreen /usr/bin/mediaconv "$work/in.mp4" >"$work/gui.log" 2>&1 &
gui=$!
for _ in $(seq 1 200); do
  [ -f "$data/setting.json" ] && break
  sleep 0.1
done
kill "$gui" 2>/dev/null || true
wait "$gui" 2>/dev/null || true
[ -f "$data/setting.json" ] || fail "no setting.json in $data ($(cat "$work/gui.log"))"
after=$(ls -A /usr/bin | sort)
added=$(comm -13 <(echo "$before") <(echo "$after") | grep -vx -e mediaconv -e mediaconv-cli -e amvconv || true)
[ -z "$added" ] || fail "files written into /usr/bin: $added"

echo "== remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 mediaconv >/dev/null
installed=0
[ ! -e /usr/bin/mediaconv ] || fail "/usr/bin/mediaconv still there after removal"
echo "package test passed: $(basename "$deb")"
