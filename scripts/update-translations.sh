#!/usr/bin/env bash
# Refreshes the translation files i18n/*.ts from the sources: new texts marked with tr() or
# QT_TRANSLATE_NOOP appear there as unfinished; texts gone from the sources are kept as
# "vanished" (not compiled) and come back with their translation when the text returns.
# Translate the new entries (Qt Linguist, or by hand in the file) and commit the .ts files.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || true)
[ -n "$lupdate" ] || lupdate=/usr/lib/qt6/bin/lupdate
if [ ! -x "$lupdate" ]; then
  echo "lupdate not found: run scripts/install-deps.sh (qt6-l10n-tools)" >&2
  exit 1
fi
common=(-locations none -source-language zh_CN -target-language en)
"$lupdate" "${common[@]}" mediaconv/app mediaconv/options mediaconv/watermark mediaconv/settings \
  -ts i18n/mediaconv_en.ts
"$lupdate" "${common[@]}" amvconv -ts i18n/amvconv_en.ts
# Entries still to translate, so that a forgotten one is seen at once.
for ts in i18n/*.ts; do
  left=$(grep -c 'type="unfinished"' "$ts" || true)
  echo "$ts: $left unfinished"
done
