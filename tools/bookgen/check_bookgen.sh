#!/usr/bin/env bash
# Checks that bookgen writes what the benchmark relies on: the same book for
# the same seed, exactly the requested size, and a book that both trimbook
# executables rewrite without a single unknown structure, inconsistent page
# or dead index entry; keeping everything reproduces the book byte for byte.
#
#   check_bookgen.sh BOOKGEN TRIMBOOK...
set -euo pipefail
bookgen=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$bookgen" -s 3 2M a.book >a.summary
"$bookgen" -s 3 2M b.book >/dev/null
"$bookgen" -s 4 2M c.book >/dev/null
cmp -s a.book b.book || fail "seed 3 gave two different books"
cmp -s a.book c.book && fail "seeds 3 and 4 gave the same book"
[[ $(stat -c %s a.book) == 2097152 ]] || fail "size is not 2 MiB"

# Blocks of the components the default set removes: 80, D2 and D8.
removed=$(awk '$1 == "80" || $1 == "D2" || $1 == "D8" { n += $NF } END { print n }' a.summary)
[[ $removed -gt 0 ]] || fail "no removable components in the summary"

for trimbook in "$@"; do
  for mode in keep default; do
    args=(a.book out.book)
    [[ $mode == keep ]] && args=(-d a.book out.book)
    rm -f out.book
    status=0
    # Under C the messages are Shift_JIS, whatever the caller's locale.
    LC_ALL=C "$trimbook" "${args[@]}" 2>err.sjis || status=$?
    iconv -f CP932 -t UTF-8 err.sjis >err.txt
    [[ $status == 0 ]] || { cat err.txt >&2; fail "$trimbook $mode: status $status"; }
    for problem in 未知の表示制御構造 インデックス構造に不整合 参照先のないインデックス; do
      if grep -q "$problem" err.txt; then
        cat err.txt >&2
        fail "$trimbook $mode: $problem"
      fi
    done
    size=$(stat -c %s out.book)
    if [[ $mode == keep ]]; then
      cmp -s a.book out.book || fail "$trimbook -d changed the book"
    elif [[ $size != $((2097152 - removed * 2048)) ]]; then
      fail "$trimbook: output of $size bytes"
    fi
  done
done
# A keyword index with group markers (0x80 heads and 0xC0 members of
# IndexType 3) comes back unchanged too.
"$bookgen" -g -s 5 2M g.book >/dev/null
for trimbook in "$@"; do
  rm -f out.book
  "$trimbook" -d g.book out.book 2>/dev/null ||
    fail "$trimbook -d: a group-marked keyword index was refused"
  cmp -s g.book out.book || fail "$trimbook -d changed the group-marked book"
done
echo "bookgen books check out"
