#!/usr/bin/env bash
# Builds trimbook and trims a whole sample book directory that the project
# makes itself: a FreePWING book of two subbooks when fpwmake is installed,
# else an EB book of two subbooks from the project's book builder. Prints
# trimbook's messages and the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target trimbook_line_removal mkbook >/dev/null
trimbook=$root/build/release/line_removal/trimbook

work=$(mktemp -d /tmp/trimbook-demo-XXXXXX)
if command -v fpwmake >/dev/null; then
  tests/interop/make_book_of_subbooks.sh "$work/sample" 150 300 >/dev/null
  input=$work/sample/book
  echo "sample: a FreePWING book of two subbooks ($input)"
else
  build/release/tools/mkbook --eb-book "$work/book"
  input=$work/book
  echo "sample: an EB book of two subbooks from the project's book builder (fpwmake is not installed)"
fi

cd "$work"
# Under C the messages are the Shift_JIS bytes the log has too.
LC_ALL=C "$trimbook" "$input" trimmed 2> messages.txt || status=$?
iconv -f CP932 -t UTF-8 messages.txt
if [ "${status:-0}" != 0 ]; then
  echo "trimbook failed with status $status"
  exit 1
fi
echo
echo "input book:  $(du -sb "$input" | cut -f1) bytes in $(find "$input" -type f | wc -l) files"
echo "new book:    $(du -sb trimmed | cut -f1) bytes in $(find trimmed -type f | wc -l) files ($work/trimmed)"
if command -v ebinfo >/dev/null; then
  echo
  echo "ebinfo of the new book:"
  ebinfo trimmed
fi
echo "messages and run log are in $work"
