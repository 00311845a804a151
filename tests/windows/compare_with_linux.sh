#!/usr/bin/env bash
# Runs the Windows executables under Wine and the Linux executables of the
# same sources on the same books and arguments, and requires the same exit
# status, the same standard-error bytes, the same output book and the same
# run log (its dates masked; the Windows log is a text file with CRLF line
# ends, which are read as LF here).
#
#   compare_with_linux.sh LINUX_BUILD WINDOWS_BUILD [WORK]
#
# LINUX_BUILD holds line_removal/trimbook, no_line_removal/trimbook and
# tools/mkbook, tools/bookgen; WINDOWS_BUILD the two trimbook.exe. The books:
# the book builder's sample book, a bookgen book with a group-marked keyword
# index, damaged and cut copies of them, and the FreePWING dictionaries of
# the interop tests (those the Linux build's interop tests made, or with
# fpwmake installed a small one made here), and the whole-run fuzz seeds
# of the Linux build (tests/fuzz). Then one run and the usage
# text on a console (console_check.py). WORK (default: a temporary folder)
# keeps the books and every run for a look after a failure.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD [WORK]" >&2
  exit 2
fi
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wineserver=""
keep_work=no
cleanup() {
  [[ -n $wineserver ]] && { "$wineserver" -k 2>/dev/null || true; }
  [[ $keep_work == yes ]] || rm -rf "$work"
}
if [[ $# -eq 3 ]]; then
  work=$3
  keep_work=yes
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/trimbook-compare-XXXXXX)
fi
trap cleanup EXIT
work=$(cd "$work" && pwd)

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[[ -x $wine ]] || { echo "$0: wine64 not found (Debian package wine64)" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$windows/wineprefix}
export WINEDEBUG=-all
export TZ=UTC
# One wine server for all the runs: a run that starts while the last one's
# server shuts down can lose its connection to it.
server=$(dirname "$(readlink -f "$wine")")/wineserver
if [[ -x $server ]]; then
  "$server" -p
  wineserver=$server
fi

# Books.
books=$work/books
mkdir -p "$books"
"$linux/tools/mkbook" "$books/sample" >/dev/null
"$linux/tools/bookgen" -g -s 11 1M "$books/generated" >/dev/null
python3 - "$books" <<'PY'
import sys
books = sys.argv[1]
sample = open(f"{books}/sample", "rb").read()
# Cut inside the last component, cut inside block 1, and damaged bytes in
# the text and the index pages of the generated book.
open(f"{books}/cut", "wb").write(sample[:len(sample) - 3000])
open(f"{books}/short", "wb").write(sample[:1000])
generated = bytearray(open(f"{books}/generated", "rb").read())
for offset in range(2048 * 3 + 17, len(generated), 2048 * 37 + 101):
    generated[offset] ^= 0x5A
open(f"{books}/damaged", "wb").write(bytes(generated))
PY
book_names=(sample generated cut short damaged)
# The FreePWING books of the interop tests, as the Linux build's tests made
# them (small and large), and one of them as trimmed there; else a small
# one made here.
interop=$linux/tests/interop/scratch
honmon=book/TRIMTEST/data/honmon
if [[ -f $interop/small/$honmon ]]; then
  for size in small large; do
    if [[ -f $interop/$size/$honmon ]]; then
      cp "$interop/$size/$honmon" "$books/freepwing_$size"
      book_names+=("freepwing_$size")
    fi
  done
  if [[ -f $interop/small-line_removal-default/$honmon ]]; then
    cp "$interop/small-line_removal-default/$honmon" "$books/freepwing_trimmed"
    book_names+=(freepwing_trimmed)
  fi
elif command -v fpwmake >/dev/null; then
  "$here/../interop/make_sample_book.sh" "$work/freepwing" 300 >/dev/null
  cp "$work/freepwing/$honmon" "$books/freepwing_small"
  book_names+=(freepwing_small)
else
  echo "fpwmake is missing: the FreePWING books are left out (install freepwing)"
fi

# The whole-run seeds of the fuzz targets, as the Linux build wrote them
# (hostile books: components past the end, shared start blocks, damaged
# indexes); the first byte of a seed is the fuzz target's option byte.
seed_names=()
if [[ -d $linux/tests/fuzz/seeds/run ]]; then
  for seed in "$linux"/tests/fuzz/seeds/run/*; do
    tail -c +2 "$seed" >"$books/seed_$(basename "$seed")"
    seed_names+=("seed_$(basename "$seed")")
  done
fi

# Arguments of every case; "in" is a copy of the book, "out" the output.
lists=("" "-d" "-dD2" "-d91" "-d71" "-d80,D8" "-dF1-F4" "-D0a" "-r")
other_cases=(
  ""
  "in"
  "in out more"
  "-x in out"
  "- in out"
  "-R in out"
  "-d0a;0b in out"
  "missing out"
  ". out"
  "-d00-FF in out"
  "in no/such/out"
  "in ./in"
  "in ."
)

failures=0
runs=0

# One run: FOLDER, the executable and its loader, then the arguments.
run_one() {
  local folder=$1
  shift
  mkdir -p "$folder"
  [[ -n $book ]] && cp "$books/$book" "$folder/in"
  local status=0
  (cd "$folder" && "$@" </dev/null 2>stderr.bin >stdout.bin) || status=$?
  echo "$status" >"$folder/status"
  rm -f "$folder/in"
}

# Compares the two runs of a case; prints what differs.
compare_runs() {
  local name=$1 a=$2 b=$3 problem=""
  cmp -s "$a/status" "$b/status" ||
    problem+=" status $(cat "$a/status")/$(cat "$b/status")"
  cmp -s "$a/stderr.bin" "$b/stderr.bin" || problem+=" stderr"
  cmp -s "$a/stdout.bin" "$b/stdout.bin" || problem+=" stdout"
  for file in out trimbook.log; do
    if [[ -e $a/$file && ! -e $b/$file ]] || [[ ! -e $a/$file && -e $b/$file ]]; then
      problem+=" $file made by one only"
    fi
  done
  [[ -e $a/out ]] && { cmp -s "$a/out" "$b/out" || problem+=" out"; }
  if [[ -e $a/trimbook.log && -e $b/trimbook.log ]]; then
    local date='s/^\(.*: \)\?[A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-9][0-9] [0-9:]\{8\} [0-9]\{4\}$/\1<date>/'
    LC_ALL=C sed "$date" "$a/trimbook.log" >"$a/log.masked"
    tr -d '\r' <"$b/trimbook.log" | LC_ALL=C sed "$date" >"$b/log.masked"
    cmp -s "$a/log.masked" "$b/log.masked" || problem+=" trimbook.log"
    if grep -q $'[^\r]$' <(sed -n '1p' "$b/trimbook.log"); then
      problem+=" windows log without CRLF"
    fi
  fi
  runs=$((runs + 1))
  if [[ -n $problem ]]; then
    echo "DIFFERENT: $name:$problem"
    failures=$((failures + 1))
  fi
}

compare_case() {
  local variant=$1 name=$2
  shift 2
  local folder=$work/runs/$variant/$name
  run_one "$folder/linux" "$linux/$variant/trimbook" "$@"
  run_one "$folder/windows" "$wine" "$windows/$variant/trimbook.exe" "$@"
  compare_runs "$variant/$name" "$folder/linux" "$folder/windows"
}

# trimbook-info, one executable for both builds: its report (standard
# output), its messages and its status on every book, with and without a
# removal list, and its usage cases.
compare_info_case() {
  local name=$1
  shift
  local folder=$work/runs/info/$name
  run_one "$folder/linux" "$linux/trimbook-info" "$@"
  run_one "$folder/windows" "$wine" "$windows/trimbook-info.exe" "$@"
  compare_runs "info/$name" "$folder/linux" "$folder/windows"
}

if [[ -x $linux/trimbook-info && -f $windows/trimbook-info.exe ]]; then
  for book in "${book_names[@]}" "${seed_names[@]}"; do
    compare_info_case "$book" in
    compare_info_case "${book}_-dD2" -dD2 in
  done
  book=sample
  compare_info_case "args_help" --help
  compare_info_case "args_none"
  compare_info_case "args_bad_list" -dZZ in
  compare_info_case "args_missing" missing
  compare_info_case "args_folder" .
  book=""
fi

for variant in line_removal no_line_removal; do
  for book in "${book_names[@]}"; do
    for list in "${lists[@]}"; do
      # shellcheck disable=SC2086 # the list is one argument or none
      compare_case "$variant" "$book${list:+_$list}" $list in out
    done
  done
  for book in "${seed_names[@]}"; do
    for list in "" "-d" "-dD0-DF"; do
      # shellcheck disable=SC2086 # the list is one argument or none
      compare_case "$variant" "$book${list:+_$list}" $list in out
    done
  done
  book=sample
  for i in "${!other_cases[@]}"; do
    # shellcheck disable=SC2086 # a case is a list of words
    compare_case "$variant" "args_$i" ${other_cases[$i]}
  done
  book=""
done

echo "compared $runs runs of the Linux and the Windows executables:" \
  "$((runs - failures)) the same, $failures different"

# On a console the Windows build shows the messages as characters.
console=0
python3 "$here/console_check.py" "$wine" "$windows/line_removal/trimbook.exe" \
  "$linux/line_removal/trimbook" "$books/sample" "$work" || console=$?
[[ $failures -eq 0 && $console -eq 0 ]]
