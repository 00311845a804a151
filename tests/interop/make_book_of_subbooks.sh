#!/bin/bash
# Builds a FreePWING book of two subbooks for the book-mode interop tests:
# each subbook is one fpwmake build of the sample dictionary (with its own
# number of entries), and FreePWING's catalog tool joins them in CATALOGS.
#
#   make_book_of_subbooks.sh OUTDIR [ENTRIES_ONE] [ENTRIES_TWO]
#
# OUTDIR/book              the book: catalogs, SUBONE/..., SUBTWO/...
# OUTDIR/one, OUTDIR/two   the single-subbook builds, with queries.txt
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 OUTDIR [ENTRIES_ONE] [ENTRIES_TWO]" >&2
  exit 2
fi
out=$1
one=${2:-120}
two=${3:-200}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
catdump=/usr/share/freepwing/catdump

"$here/make_sample_book.sh" "$out/one" "$one" >/dev/null
"$here/make_sample_book.sh" "$out/two" "$two" >/dev/null

book=$out/book
rm -rf "$book"
mkdir -p "$book"
cp -a "$out/one/book/TRIMTEST" "$book/SUBONE"
# In lower case, as many books are copied from their discs.
cp -a "$out/two/book/TRIMTEST" "$book/subtwo"
# A file of the book that is no part of any subbook, copied as it is.
printf 'trimbook interop book\n' >"$book/README.TXT"
chmod 0640 "$book/README.TXT"
touch -d '2001-02-03 04:05:06.789' "$book/README.TXT"

iconv -f UTF-8 -t EUC-JP >"$out/catalogs.txt" <<'CATALOG'
[Catalog]
FileName   = catalogs
Type       = EPWING1
Books      = 2

[Book]
Title      = "トリムブック試験辞書その一"
BookType   = 6001
Directory  = "SUBONE"
HanGaiji   = "GAI16H"
ZenGaiji   = "GAI16F"

[Book]
Title      = "トリムブック試験辞書その二"
BookType   = 6001
Directory  = "SUBTWO"
HanGaiji   = "GAI16H"
ZenGaiji   = "GAI16F"
CATALOG
perl "$catdump" -u "$out/catalogs.txt" "$book/catalogs"
echo "$book: 2 subbooks ($one and $two entries)"
