#!/usr/bin/env bash
# Runs two builds of trimbook on the same books and compares what they do:
# exit status, standard error, the output file and trimbook.log (with its
# date lines masked), for every input and option set.
#
#   tools/compare_builds/compare.sh [options] OLD_DIR NEW_DIR
#
# OLD_DIR and NEW_DIR each hold line_removal/trimbook and
# no_line_removal/trimbook (the layout of a build tree).
#
# --bookgen EXE   the book generator (default NEW_DIR/tools/bookgen)
# --seeds EXE     make_fuzz_seeds; its corpus is run as book files, each file
#                 as it is and without its first (option) byte
# --inputs DIR    more input files (a fuzz corpus, say), searched recursively;
#                 may be given more than once
# --interop       also the FreePWING sample books (needs freepwing)
# --jobs N        runs in parallel (default 4)
# --keep DIR      work in DIR and keep it (default: a temporary folder)
# --new-options O options given to the new build only, before the option
#                 set ("-j1", say: its output must not depend on them)
#
# The option sets are the default, "-d", "-dD2", "-d91", and "-r" for the
# line_removal build. Prints one line per difference and a count of same
# and different cases; the status is 1 when anything differs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bookgen= seeds= interop=0 jobs=4 keep= new_options=
inputs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bookgen) bookgen=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --inputs) inputs+=("$2"); shift 2 ;;
    --interop) interop=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --new-options) new_options=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { sed -n '2,25p' "$0" >&2; exit 2; }
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
[ -n "$bookgen" ] || bookgen=$new/tools/bookgen
for dir in "$old" "$new"; do
  for variant in line_removal no_line_removal; do
    [ -x "$dir/$variant/trimbook" ] || { echo "no $dir/$variant/trimbook" >&2; exit 2; }
  done
done

if [ -n "$keep" ]; then
  work=$keep
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/trimbook-compare.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
books=$work/books
mkdir -p "$books"

# Synthetic books of several seeds and shapes.
for seed in 1 2 3 4 5; do
  "$bookgen" -s "$seed" 1M "$books/bookgen-s$seed.book" >/dev/null
done
"$bookgen" -s 6 -g 2M "$books/bookgen-s6-g.book" >/dev/null
"$bookgen" -s 7 -c 8 1M "$books/bookgen-s7-c8.book" >/dev/null
"$bookgen" -s 8 512K "$books/bookgen-s8-small.book" >/dev/null

# Every seed (and corpus file): as a book, and without its option byte.
add_files() {
  local prefix=$1 dir=$2 file name
  while IFS= read -r -d '' file; do
    name=$prefix-$(echo "${file#"$dir"/}" | tr '/' '_')
    cp "$file" "$books/$name"
    tail -c +2 "$file" >"$books/$name.rest"
  done < <(find "$dir" -type f ! -name '.made' -print0 | sort -z)
}
if [ -n "$seeds" ]; then
  "$seeds" "$work/seeds" >/dev/null
  add_files seed "$work/seeds"
fi
for dir in ${inputs[@]+"${inputs[@]}"}; do
  add_files "input-$(basename "$dir")" "$(cd "$dir" && pwd)"
done

if [ "$interop" = 1 ]; then
  for entries in 50 400; do
    "$root/tests/interop/make_sample_book.sh" "$work/interop-$entries" \
      "$entries" >/dev/null
    cp "$work/interop-$entries/book/TRIMTEST/data/honmon" \
      "$books/interop-$entries.honmon"
  done
fi

# One case: BOOK VARIANT OPTION ("" for the default set). Prints "same" or
# "diff" with what differs.
run_case() {
  local book=$1 variant=$2 option=$3 side dir status extra
  local case_dir=$work/runs/$(basename "$book").$variant.${option:-default}
  for side in old new; do
    if [ $side = old ]; then dir=$old extra=; else dir=$new extra=$new_options; fi
    rm -rf "$case_dir/$side"
    mkdir -p "$case_dir/$side"
    (
      cd "$case_dir/$side"
      ln -s "$book" in
      set +e
      # shellcheck disable=SC2086
      # Under C both builds write their messages in Shift_JIS, whatever the
      # locale of the caller.
      LC_ALL=C TZ=UTC timeout 60 "$dir/$variant/trimbook" $extra $option in out 2>stderr
      echo $? >status
      if [ -f trimbook.log ]; then
        LC_ALL=C sed -E 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}/<date>/' \
          trimbook.log >log.txt
        rm trimbook.log
      fi
    )
  done
  local what=
  for f in status stderr out log.txt; do
    if [ -e "$case_dir/old/$f" ] || [ -e "$case_dir/new/$f" ]; then
      cmp -s "$case_dir/old/$f" "$case_dir/new/$f" || what+=" $f"
    fi
  done
  local label="$(basename "$book") $variant ${option:-(default)}"
  if [ -z "$what" ]; then
    echo "same $label"
    rm -rf "$case_dir"
  else
    echo "diff $label:$what (status $(cat "$case_dir/old/status") -> $(cat "$case_dir/new/status"))"
  fi
}
export -f run_case
export work old new new_options

cases=$work/cases
: >"$cases"
for book in "$books"/*; do
  for option in "" -d -dD2 -d91; do
    for variant in line_removal no_line_removal; do
      printf '%s\t%s\t%s\n' "$book" "$variant" "$option" >>"$cases"
    done
  done
  printf '%s\t%s\t%s\n' "$book" line_removal -r >>"$cases"
done

tr '\n' '\0' <"$cases" |
  xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r b v o <<<"$1"; run_case "$b" "$v" "$o"' _ {} \
  >"$work/results"

sort "$work/results" | grep '^diff' || true
same=$(grep -c '^same' "$work/results" || true)
different=$(grep -c '^diff' "$work/results" || true)
echo "books: $(ls "$books" | wc -l), cases: $((same + different)), same: $same, different: $different"
[ "$different" -eq 0 ]
