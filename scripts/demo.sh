#!/usr/bin/env bash
# Builds trimbook and trims a sample book that the project makes itself: a
# FreePWING dictionary when fpwmake is installed, else a book from the
# project's book builder. Prints what was removed and the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target trimbook_line_removal mkbook >/dev/null
trimbook=$root/build/release/line_removal/trimbook

work=$(mktemp -d /tmp/trimbook-demo-XXXXXX)
if command -v fpwmake >/dev/null; then
  tests/interop/make_sample_book.sh "$work/sample" 300 >/dev/null
  input=$work/sample/book/TRIMTEST/data/honmon
  echo "sample: a FreePWING dictionary of 300 entries ($input)"
else
  build/release/tools/mkbook "$work/sample.book"
  input=$work/sample.book
  echo "sample: a book made by the project's book builder (fpwmake is not installed)"
fi

cd "$work"
"$trimbook" "$input" trimmed.book 2> messages.txt || status=$?
iconv -f CP932 -t UTF-8 messages.txt
if [ "${status:-0}" != 0 ]; then
  echo "trimbook failed with status $status"
  exit 1
fi
in_size=$(stat -c %s "$input")
out_size=$(stat -c %s trimmed.book)
echo
echo "input:  $in_size bytes"
echo "output: $out_size bytes ($((100 * out_size / in_size))% of the input)"
# A book's directory: a count, then 16-byte entries from byte 16 on.
ids() {
  python3 -c '
import sys
block = open(sys.argv[1], "rb").read(2048)
count = block[0] * 256 + block[1]
print(" ".join("%02X" % block[16 + 16 * i]
               for i in range(count) if 16 + 16 * i < len(block)))' "$1"
}
kept=$(ids trimmed.book)
removed=$(comm -23 <(ids "$input" | tr ' ' '\n' | sort) \
  <(tr ' ' '\n' <<<"$kept" | sort) | tr '\n' ' ')
echo "kept components:    $kept"
echo "removed components: $removed"
echo "output and run log are in $work"
