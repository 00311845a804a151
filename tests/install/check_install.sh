#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and runs each installed
# executable once on a sample book.
#
#   check_install.sh CMAKE BUILD_DIR MKBOOK LINE_REMOVAL_EXE NO_LINE_REMOVAL_EXE
#                    INFO_EXE
#
# Checks the layout (bin/trimbook is the LINE_REMOVAL build, bin/trimbook-marked
# the other, bin/trimbook-info, the README and the licence files in
# share/doc/trimbook), that each
# installed executable trims the book with status 0 into a whole number of
# blocks smaller than the input, that only bin/trimbook accepts "-r", and
# that bin/trimbook-info finds the book sound and predicts the size of the
# trimmed book.
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: $0 CMAKE BUILD_DIR MKBOOK EXE_ON EXE_OFF INFO" >&2; exit 2; }
cmake=$1 build=$2 mkbook=$3 built_on=$4 built_off=$5 built_info=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/trimbook-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

on=$prefix/bin/trimbook
off=$prefix/bin/trimbook-marked
info=$prefix/bin/trimbook-info
for file in "$on" "$off" "$info"; do
  [ -x "$file" ] || fail "$file is not an installed executable"
done
for doc in README.md LICENSE THIRD-PARTY; do
  [ -f "$prefix/share/doc/trimbook/$doc" ] ||
    fail "share/doc/trimbook/$doc is not installed"
done
cmp -s "$on" "$built_on" || fail "bin/trimbook is not the LINE_REMOVAL build"
cmp -s "$off" "$built_off" ||
  fail "bin/trimbook-marked is not the build without LINE_REMOVAL"
cmp -s "$info" "$built_info" || fail "bin/trimbook-info is not trimbook-info"
[ "$failures" -eq 0 ] || exit 1

# trimbook writes its run log into the current directory.
cd "$work"
"$mkbook" in.book
in_size=$(stat -c %s in.book)

# name, expected status, arguments
run() {
  local name=$1 expected=$2 status=0
  shift 2
  LC_ALL=C "$@" 2>"$name.err" || status=$?
  if [ "$status" != "$expected" ]; then
    fail "$name: exit status $status, expected $expected"
    iconv -f CP932 -t UTF-8 "$name.err" >&2 || cat "$name.err" >&2
  fi
}
# The output: present, whole blocks, and smaller (the default set removes
# the sample's graphics and sound).
check_output() {
  local name=$1 file=$2 size
  if [ ! -f "$file" ]; then
    fail "$name: no output $file"
    return
  fi
  size=$(stat -c %s "$file")
  if [ $((size % 2048)) -ne 0 ] || [ "$size" -le 2048 ] ||
      [ "$size" -ge "$in_size" ]; then
    fail "$name: output of $size bytes from an input of $in_size"
  fi
}

run trimbook 0 "$on" in.book out-on.book
check_output trimbook out-on.book
run trimbook-marked 0 "$off" in.book out-off.book
check_output trimbook-marked out-off.book
run trimbook-r 0 "$on" -r in.book out-on-r.book
check_output "trimbook -r" out-on-r.book
run trimbook-marked-r 1 "$off" -r in.book out-off-r.book
run trimbook-info-help 0 "$info" --help
run trimbook-info 0 "$info" in.book
# The size it predicts for the default set, as the report (Shift_JIS) has
# it under C: "既定の削除後: N バイト".
predicted=$(LC_ALL=C "$info" in.book | iconv -f CP932 -t UTF-8 |
  sed -n 's/^既定の削除後: \([0-9]*\) バイト.*/\1/p')
[ "$predicted" = "$(stat -c %s out-on.book)" ] ||
  fail "trimbook-info predicted ${predicted:-nothing}, trimbook wrote $(stat -c %s out-on.book)"

[ "$failures" -eq 0 ] || exit 1
echo "installed in $prefix: bin/trimbook, bin/trimbook-marked," \
  "bin/trimbook-info and the README run as expected"
