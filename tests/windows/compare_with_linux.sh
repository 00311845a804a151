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
# trimbook-info's report follows the locale's character set on Linux; the
# Windows build writes Shift_JIS to a file, as Linux does under C.
linux_info=$work/linux-trimbook-info
printf '#!/bin/sh\nLC_ALL=C exec "%s" "$@"\n' "$linux/trimbook-info" >"$linux_info"
chmod +x "$linux_info"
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

# Runs the command in FOLDER with the streams in stderr.bin and stdout.bin
# and prints its exit status. Wine now and then fails to start a program:
# it ends with a status but wrote nothing and made nothing, which no run
# of these programs does. Such a start is tried again (at most three times
# more) and said so.
run_in() {
  local folder=$1 status attempt
  shift
  # The Linux programs write their messages in the locale's character set;
  # under C that is Shift_JIS, the bytes the Windows build writes to a file.
  local -a locale=()
  [[ $1 == "$wine" ]] || locale=(env LC_ALL=C)
  for attempt in 1 2 3 4; do
    status=0
    (cd "$folder" && "${locale[@]}" "$@" </dev/null 2>stderr.bin >stdout.bin) ||
      status=$?
    if [[ $1 != "$wine" || $status -eq 0 || -s $folder/stderr.bin ||
      -s $folder/stdout.bin || -e $folder/out || -e $folder/trimbook.log ]]; then
      break
    fi
    echo "wine did not start the program in $folder (try $attempt)" >&2
  done
  echo "$status"
}

# One run: FOLDER, the executable and its loader, then the arguments.
run_one() {
  local folder=$1
  shift
  mkdir -p "$folder"
  [[ -n $book ]] && cp "$books/$book" "$folder/in"
  run_in "$folder" "$@" >"$folder/status"
  rm -f "$folder/in"
}

# The line with the system's own reason for a failed call is in the
# system's words (strerror, FormatMessage): only that it stands there is
# compared.
reason_prefix=$(printf '    システムのエラー: ' | iconv -f UTF-8 -t CP932)
export reason_prefix
mask_reason() {
  perl -pe 'BEGIN { $p = $ENV{reason_prefix} } s/^\Q$p\E[^\r\n]*/$p<reason>/'
}

# Compares the two runs of a case; prints what differs.
compare_runs() {
  local name=$1 a=$2 b=$3 problem=""
  cmp -s "$a/status" "$b/status" ||
    problem+=" status $(cat "$a/status")/$(cat "$b/status")"
  cmp -s <(mask_reason <"$a/stderr.bin") <(mask_reason <"$b/stderr.bin") ||
    problem+=" stderr"
  cmp -s "$a/stdout.bin" "$b/stdout.bin" || problem+=" stdout"
  for file in out trimbook.log; do
    if [[ -e $a/$file && ! -e $b/$file ]] || [[ ! -e $a/$file && -e $b/$file ]]; then
      problem+=" $file made by one only"
    fi
  done
  [[ -e $a/out ]] && { cmp -s "$a/out" "$b/out" || problem+=" out"; }
  if [[ -e $a/trimbook.log && -e $b/trimbook.log ]]; then
    local date='s/^\(.*: \)\?[A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-9][0-9] [0-9:]\{8\} [0-9]\{4\}$/\1<date>/'
    LC_ALL=C sed "$date" "$a/trimbook.log" | mask_reason >"$a/log.masked"
    tr -d '\r' <"$b/trimbook.log" | LC_ALL=C sed "$date" | mask_reason \
      >"$b/log.masked"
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
  run_one "$folder/linux" "$linux_info" "$@"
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

# Book directories: an EB book of two subbooks (mkbook) with files and
# folders of its own, the FreePWING book of two subbooks of the interop
# tests, and both compressed by ebzip; each trimmed with several lists, into
# an empty target, through spellings with a trailing "/" and read-only, then
# the refusals. Besides the streams and the log (the staging directory's
# random name masked), the output book must be the same tree of the same
# bytes, with the same times on every copied file and directory and the
# same read-only files, and the input book and the folder as before.
book_dirs=()
make_book_dirs() {
  local eb=$books/dir_eb
  "$linux/tools/mkbook" --eb-book "$eb" >/dev/null
  mkdir -p "$eb/MOVIE" "$eb/SAMPLE1/GAIJI"
  printf 'read me\n' >"$eb/README.TXT"
  head -c 5000 /dev/zero | tr '\0' 'Z' >"$eb/SAMPLE1/GAIJI/GAI16H"
  chmod 0444 "$eb/README.TXT"
  touch -d '2001-02-03 04:05:06.789' "$eb/README.TXT"
  touch -d '2002-03-04 05:06:07' "$eb/SAMPLE1/GAIJI/GAI16H"
  touch -d '2003-04-05 06:07:08' "$eb/SAMPLE1/GAIJI" "$eb/MOVIE"
  book_dirs+=(dir_eb)
  if [[ -d $interop/books/book ]]; then
    cp -a "$interop/books/book" "$books/dir_epwing"
    book_dirs+=(dir_epwing)
  elif command -v fpwmake >/dev/null; then
    "$here/../interop/make_book_of_subbooks.sh" "$work/subbooks" >/dev/null
    cp -a "$work/subbooks/book" "$books/dir_epwing"
    book_dirs+=(dir_epwing)
  fi
  if command -v ebzip >/dev/null; then
    local plain
    for plain in "${book_dirs[@]}"; do
      mkdir "$books/${plain}_ebzip"
      ebzip -q -k -l 2 -o "$books/${plain}_ebzip" "$books/$plain"
      cp -a "$books/$plain/README.TXT" "$books/${plain}_ebzip/"
      book_dirs+=("${plain}_ebzip")
    done
  else
    echo "ebzip is missing: no compressed book directories (install eb-utils)"
  fi
}
make_book_dirs

# The tree under a folder, one line for the folder and one per entry: kind,
# path, read-only or not, the bytes' digest and, for directories and for
# files whose time is that of the same path in SOURCE, the time in 100 ns
# units (Windows keeps no finer time).
describe_tree() {
  python3 - "$1" "${2:-}" <<'PY'
import hashlib, os, stat, sys
root, source = sys.argv[1], sys.argv[2]
print("top", os.stat(root).st_mtime_ns // 100)
for folder, dirs, files in sorted(os.walk(root)):
    dirs.sort()
    for name in sorted(dirs) + sorted(files):
        path = os.path.join(folder, name)
        relative = os.path.relpath(path, root)
        status = os.lstat(path)
        kind = "dir" if stat.S_ISDIR(status.st_mode) else "file"
        line = [kind, relative]
        # Windows has no read-only directories (the attribute means
        # something else there), so only files are told apart.
        if kind == "file":
            line.append("rw" if status.st_mode & 0o200 else "ro")
        if kind == "file":
            with open(path, "rb") as f:
                line.append(hashlib.sha256(f.read()).hexdigest())
        time = status.st_mtime_ns // 100
        copied = kind == "dir" or not source
        if source and kind == "file":
            try:
                copied = os.lstat(os.path.join(source, relative)).st_mtime_ns // 100 == time
            except OSError:
                copied = False
        if copied:
            line.append(str(time))
        print(" ".join(line))
PY
}

# One run of a book case: the book copied in as "in", PREPARE run in the
# folder, then the command; afterwards the output book, the input book and
# whatever else the folder holds are described.
run_book_one() {
  local folder=$1 prepare=$2
  shift 2
  mkdir -p "$folder"
  cp -a "$books/$book" "$folder/in"
  (cd "$folder" && eval "$prepare")
  describe_tree "$folder/in" >"$folder/input.before"
  run_in "$folder" "$@" >"$folder/status"
  local staging='s/\.trimbook-[A-Za-z0-9]\{6\}/.trimbook-<staging>/g'
  LC_ALL=C sed "$staging" "$folder/stderr.bin" | mask_reason \
    >"$folder/stderr.masked"
  if [[ -e $folder/trimbook.log ]]; then
    LC_ALL=C sed "$staging" "$folder/trimbook.log" >"$folder/log.staging"
  fi
  (cd "$folder" && ls -A | grep -v -x -e in -e out -e 'stderr\..*' \
    -e stdout.bin -e status -e trimbook.log -e log.staging \
    -e input.before -e left >left || true)
  describe_tree "$folder/in" >"$folder/input.tree"
  if [[ -d $folder/out ]]; then
    describe_tree "$folder/out" "$books/$book" >"$folder/out.tree"
  fi
  chmod -R u+w "$folder/in" "$folder/out" 2>/dev/null || true
  rm -rf "$folder/in" "$folder/out"
}

compare_book_runs() {
  local name=$1 expected=$2 a=$3 b=$4 problem=""
  # A case that ends otherwise than meant compares nothing of interest.
  [[ $(cat "$a/status") == "$expected" ]] ||
    problem+=" Linux status $(cat "$a/status"), not $expected"
  cmp -s "$a/status" "$b/status" ||
    problem+=" status $(cat "$a/status")/$(cat "$b/status")"
  cmp -s "$a/stderr.masked" "$b/stderr.masked" || problem+=" stderr"
  cmp -s "$a/stdout.bin" "$b/stdout.bin" || problem+=" stdout"
  for file in out.tree log.staging; do
    if [[ -e $a/$file && ! -e $b/$file ]] || [[ ! -e $a/$file && -e $b/$file ]]; then
      problem+=" $file made by one only"
    fi
  done
  if [[ -e $a/out.tree && -e $b/out.tree ]]; then
    cmp -s "$a/out.tree" "$b/out.tree" || problem+=" output book"
  fi
  if [[ -e $a/log.staging && -e $b/log.staging ]]; then
    local date='s/^\(.*: \)\?[A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-9][0-9] [0-9:]\{8\} [0-9]\{4\}$/\1<date>/'
    LC_ALL=C sed "$date" "$a/log.staging" | mask_reason >"$a/log.masked"
    tr -d '\r' <"$b/log.staging" | LC_ALL=C sed "$date" | mask_reason \
      >"$b/log.masked"
    cmp -s "$a/log.masked" "$b/log.masked" || problem+=" trimbook.log"
  fi
  local side
  for side in "$a" "$b"; do
    cmp -s "$side/input.tree" "$side/input.before" ||
      problem+=" input changed ($(basename "$side"))"
    if [[ -s $side/left ]]; then
      problem+=" left in $(basename "$side"): $(tr '\n' ' ' <"$side/left")"
    fi
  done
  runs=$((runs + 1))
  if [[ -n $problem ]]; then
    echo "DIFFERENT: $name:$problem"
    failures=$((failures + 1))
  fi
}

# A book case: its name, the exit status it is meant to end with, the
# preparation (shell words run in the folder), the Linux and the Windows
# executable, then the arguments.
compare_book_case() {
  local name=$1 expected=$2 prepare=$3 linux_exe=$4 windows_exe=$5
  shift 5
  local folder=$work/runs/books/$name
  run_book_one "$folder/linux" "$prepare" "$linux_exe" "$@"
  run_book_one "$folder/windows" "$prepare" "$wine" "$windows_exe" "$@"
  compare_book_runs "books/$name" "$expected" "$folder/linux" \
    "$folder/windows"
}

# name|preparation|arguments, on the EB book. A target that is there
# before gets a fixed time, so that both sides' trees can be compared.
book_refusals=(
  "same||in ./in/"
  "inside_new||in in/SAMPLE1/new"
  "inside_existing||in in/SAMPLE1"
  "input_inside||in ."
  "not_empty|mkdir out && echo k >out/keep && touch -d 2004-05-06 out/keep out|in out"
  "target_file|echo k >out && touch -d 2004-05-06 out|in out"
  "no_parent||in no/such/out"
  "no_subbook_directory|rm -r in/SAMPLE2|in out"
  "no_text_file|rm in/SAMPLE2/START|in out"
  "damaged_catalog|truncate -s 20 in/CATALOG|in out"
  "no_catalog|rm in/CATALOG|in out"
)
for book in "${book_dirs[@]}"; do
  if [[ -x $linux/trimbook-info && -f $windows/trimbook-info.exe ]]; then
    for list in "" "-dD2"; do
      # shellcheck disable=SC2086 # the list is one argument or none
      compare_book_case "info/$book${list:+_$list}" 0 "" "$linux_info" \
        "$windows/trimbook-info.exe" $list in
    done
  fi
  for variant in line_removal no_line_removal; do
    exe_l=$linux/$variant/trimbook
    exe_w=$windows/$variant/trimbook.exe
    for list in "" "-d" "-dD2"; do
      # shellcheck disable=SC2086 # the list is one argument or none
      compare_book_case "$variant/$book${list:+_$list}" 0 "" "$exe_l" \
        "$exe_w" $list in out
    done
    compare_book_case "$variant/${book}_into_empty" 0 "mkdir out" "$exe_l" \
      "$exe_w" in out
    compare_book_case "$variant/${book}_slashes" 0 "" "$exe_l" "$exe_w" \
      ./in/ out/
    compare_book_case "$variant/${book}_read_only" 0 "chmod -R a-w in" \
      "$exe_l" "$exe_w" in out
  done
done
book=dir_eb
for variant in line_removal no_line_removal; do
  for refusal in "${book_refusals[@]}"; do
    IFS='|' read -r name prepare arguments <<<"$refusal"
    # shellcheck disable=SC2086 # the arguments are a list of words
    compare_book_case "$variant/refused_$name" 1 "$prepare" \
      "$linux/$variant/trimbook" "$windows/$variant/trimbook.exe" $arguments
  done
done
if [[ -d $books/dir_eb_ebzip ]]; then
  book=dir_eb_ebzip
  for variant in line_removal no_line_removal; do
    compare_book_case "$variant/refused_truncated_ebz" 1 \
      "truncate -s 3000 in/SAMPLE2/START.ebz" "$linux/$variant/trimbook" \
      "$windows/$variant/trimbook.exe" in out
  done
fi
book=""

echo "compared $runs runs of the Linux and the Windows executables:" \
  "$((runs - failures)) the same, $failures different"

# On a console the Windows build shows the messages as characters.
console=0
info_pair=()
if [[ -x $linux/trimbook-info && -f $windows/trimbook-info.exe ]]; then
  info_pair=("$windows/trimbook-info.exe" "$linux/trimbook-info")
fi
python3 "$here/console_check.py" "$wine" "$windows/line_removal/trimbook.exe" \
  "$linux/line_removal/trimbook" "$books/sample" "$work" "${info_pair[@]}" ||
  console=$?
[[ $failures -eq 0 && $console -eq 0 ]]
