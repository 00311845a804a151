#!/bin/bash
# Builds the FreePWING sample dictionary of the interop tests.
#
#   make_sample_book.sh OUTDIR [ENTRIES] [nested]
#
# OUTDIR/src     the dictionary source (generated) and fpwmake's work files
# OUTDIR/book    the finished book directory: catalogs, TRIMTEST/data/honmon
#                and TRIMTEST/gaiji/gai16h, gai16f
# OUTDIR/queries.txt  search terms for the reader-side checker
# OUTDIR/headwords.txt  the headword of every entry, in entry order
#
# ENTRIES (default 200) is the number of dictionary entries, 1 to 64000;
# "nested" gives every entry a line of items inside one another's captions.
# Needs the Debian package freepwing (fpwmake, perl) and python3.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 || ($# -eq 3 && $3 != nested) ]]; then
  echo "usage: $0 OUTDIR [ENTRIES] [nested]" >&2
  exit 2
fi
out=$1
entries=${2:-200}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v fpwmake >/dev/null; then
  echo "$0: fpwmake not found (Debian package freepwing)" >&2
  exit 1
fi

rm -rf "$out/src" "$out/book"
mkdir -p "$out/src" "$out/book"
src=$out/src
cp "$here/book/Makefile" "$here/book/fpwtrimbook" "$src/"
iconv -f UTF-8 -t EUC-JP "$here/book/catalogs.txt.in" >"$src/catalogs.txt"
python3 "$here/book/gen_entries.py" "$src" "$entries" ${3:+--nested}

# FreePWING sorts its word lists with sort(1): byte order is what the
# indexes need, whatever the caller's locale.
(
  cd "$src"
  export LC_ALL=C
  fpwmake >fpwmake.log 2>&1 && fpwmake catalogs >>fpwmake.log 2>&1
) || {
  echo "$0: fpwmake failed; last lines of $src/fpwmake.log:" >&2
  tail -n 20 "$src/fpwmake.log" >&2
  exit 1
}

book=$out/book
mkdir -p "$book/TRIMTEST/data" "$book/TRIMTEST/gaiji"
cp "$src/catalogs" "$book/catalogs"
cp "$src/honmon" "$book/TRIMTEST/data/honmon"
for font in gai16h gai16f; do
  if [[ -f "$src/$font" ]]; then
    cp "$src/$font" "$book/TRIMTEST/gaiji/$font"
  fi
done
cp "$src/queries.txt" "$src/headwords.txt" "$out/"
echo "$book/TRIMTEST/data/honmon: $(stat -c %s "$book/TRIMTEST/data/honmon") bytes, $entries entries"
