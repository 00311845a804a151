#!/bin/bash
# Builds a FreePWING book of two subbooks (three with ENTRIES_THREE) for the
# book-mode interop tests: each subbook is one fpwmake build of the sample
# dictionary (with its own number of entries), and FreePWING's catalog tool
# joins them in CATALOGS.
#
#   make_book_of_subbooks.sh OUTDIR [ENTRIES_ONE] [ENTRIES_TWO] [ENTRIES_THREE]
#
# OUTDIR/book              the book: catalogs, SUBONE/..., SUBTWO/...
#                          (and SUBTHREE/...)
# OUTDIR/one, OUTDIR/two   the single-subbook builds, with queries.txt
# (OUTDIR/three)
set -euo pipefail

if [[ $# -lt 1 || $# -gt 4 ]]; then
  echo "usage: $0 OUTDIR [ENTRIES_ONE] [ENTRIES_TWO] [ENTRIES_THREE]" >&2
  exit 2
fi
out=$1
one=${2:-120}
two=${3:-200}
three=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
catdump=/usr/share/freepwing/catdump

"$here/make_sample_book.sh" "$out/one" "$one" >/dev/null
"$here/make_sample_book.sh" "$out/two" "$two" >/dev/null
[[ -z $three ]] || "$here/make_sample_book.sh" "$out/three" "$three" >/dev/null

book=$out/book
rm -rf "$book"
mkdir -p "$book"
cp -a "$out/one/book/TRIMTEST" "$book/SUBONE"
# In lower case, as many books are copied from their discs.
cp -a "$out/two/book/TRIMTEST" "$book/subtwo"
[[ -z $three ]] || cp -a "$out/three/book/TRIMTEST" "$book/SUBTHREE"
# A file of the book that is no part of any subbook, copied as it is.
printf 'trimbook interop book\n' >"$book/README.TXT"
chmod 0640 "$book/README.TXT"
touch -d '2001-02-03 04:05:06.789' "$book/README.TXT"

{
iconv -f UTF-8 -t EUC-JP <<CATALOG
[Catalog]
FileName   = catalogs
Type       = EPWING1
Books      = $([[ -z $three ]] && echo 2 || echo 3)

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
[[ -z $three ]] || iconv -f UTF-8 -t EUC-JP <<'CATALOG'

[Book]
Title      = "トリムブック試験辞書その三"
BookType   = 6001
Directory  = "SUBTHREE"
HanGaiji   = "GAI16H"
ZenGaiji   = "GAI16F"
CATALOG
} >"$out/catalogs.txt"
perl "$catdump" -u "$out/catalogs.txt" "$book/catalogs"
if [[ -z $three ]]; then
  echo "$book: 2 subbooks ($one and $two entries)"
else
  echo "$book: 3 subbooks ($one, $two and $three entries)"
fi
