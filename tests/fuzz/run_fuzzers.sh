#!/usr/bin/env bash
# Runs trimbook's libFuzzer targets for a given time.
#
#   tests/fuzz/run_fuzzers.sh [--build DIR] [--time SECONDS] [--jobs N]
#                             [--timeout SECONDS] [TARGET...]
#
# --build    the clang sanitizer build tree (default build/fuzz), configured
#            with CC=clang CXX=clang++ -DTRIMBOOK_SANITIZE=ON
# --time     seconds each process runs (default 60)
# --jobs     processes per target, sharing one corpus (default 1)
# --timeout  seconds after which one input counts as a hang (default 1)
# TARGET     names such as run_line_removal; default every fuzz_* executable
#            of the build's tests/fuzz folder
#
# Each target's growing corpus is kept in DIR/tests/fuzz/corpus/TARGET and
# starts from the generated seeds; crashes, hangs and sanitizer reports are
# written to DIR/tests/fuzz/findings/TARGET, and each process's log to
# DIR/tests/fuzz/logs. The script ends with a line per process (executions,
# executions per second, findings) and fails when anything was found.
set -u

build=build/fuzz
seconds=60
jobs=1
timeout=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
# The targets work in a scratch folder of their own: every path handed to
# libFuzzer is absolute.
build=$(cd "$build" && pwd) || exit 2
fuzz_dir=$build/tests/fuzz
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$fuzz_dir"/fuzz_*; do
    [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $fuzz_dir (build with clang and TRIMBOOK_SANITIZE=ON)" >&2
  exit 2
fi

# Every input writes a few small book files and the run log: a memory file
# system doubles the speed.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

pids=()
names=()
for target in "${targets[@]}"; do
  exe=$fuzz_dir/fuzz_$target
  [ -x "$exe" ] || { echo "no executable $exe" >&2; exit 2; }
  seeds=$fuzz_dir/seeds/${target%%_*}
  corpus=$fuzz_dir/corpus/$target
  findings=$fuzz_dir/findings/$target
  logs=$fuzz_dir/logs
  mkdir -p "$corpus" "$findings" "$logs"
  case $target in
    directory_*) max_len=20000 ;;
    *) max_len=40000 ;;
  esac
  for ((job = 1; job <= jobs; job++)); do
    log=$logs/$target.$job.log
    # close_fd_mask=2: trimbook's own messages (standard error) are dropped;
    # libFuzzer and the sanitizers keep writing their reports to the log.
    "$exe" -max_total_time="$seconds" -timeout="$timeout" -max_len="$max_len" \
      -rss_limit_mb=2048 -dict="$here/trimbook.dict" -close_fd_mask=2 \
      -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "$seeds" > "$log" 2>&1 &
    pids+=($!)
    names+=("$target.$job")
  done
done

status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  rc=$?
  log=$fuzz_dir/logs/${names[$i]}.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(grep -cE '^==[0-9]+==ERROR|^SUMMARY|fuzz invariant broken|ALARM: working on the last Unit|deadly signal' "$log")
  printf '%-28s status %3d  executions %10s  per second %6s  reports %s\n' \
    "${names[$i]}" "$rc" "${runs:-?}" "${rate:-?}" "$found"
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E 'ERROR|SUMMARY|invariant|Test unit written|ALARM' "$log" | head -5
  fi
done
exit $status
