#!/usr/bin/env python3
"""Timing and instruction counts for bench/run.

  measure.py time SPAWN BOOK OUT TRIMBOOK ROUNDS RESULTS
      One warm-up `cp BOOK OUT`, then ROUNDS rounds of cp, dd bs=2048,
      trimbook (default removal set) and trimbook -d (keep everything), each
      with its threads (the default) and without them (-j1), in an
      order that rotates from round to round. OUT is deleted, the file
      system synced and a scratch file as large as BOOK written and deleted
      before every run, outside the timing; SPAWN (spawn.c)
      runs each command and reports its wall time and peak resident memory.
      Prints the figures for the book and appends a line to RESULTS.

  measure.py flat RESULTS
      Time per MiB and peak resident memory of trimbook across the sizes.

  measure.py callgrind SUMMARY STDERR CALLGRIND_OUT [SUMMARY STDERR OUT]
      Instructions of one trimbook run, from callgrind, split by component
      handler: per input byte, per text word, per index and data byte. With
      a second run on a book of longer character runs, the cost of a
      character word is told apart from that of the other text words.

  measure.py perf SUMMARY STDERR PERF_OUT
      Instructions of one trimbook run, from perf stat, per input byte.
"""

import json
import os
import re
import statistics
import subprocess
import sys


TRIMBOOK_RUNS = ("trimbook", "trimbook -d", "trimbook -j1", "trimbook -d -j1")


def hand_back_pages(path, size):
    """Writes and unlinks a file of `size` bytes at `path`. On a virtual
    machine, writes into page-cache pages that were just handed back to the
    host run at a tenth of the speed: the file takes those pages first, so
    that every timed run writes into pages of the same kind."""
    chunk = bytes(8 << 20)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(chunk[:min(left, len(chunk))])
            left -= len(chunk)
    os.unlink(path)


def run_once(spawn, argv, out, err_path, scratch_size=0):
    if os.path.exists(out):
        os.unlink(out)
    os.sync()
    if scratch_size > 0:
        hand_back_pages(out + ".scratch", scratch_size)
    # Under C the messages are Shift_JIS, as handled() reads them.
    done = subprocess.run([spawn, err_path] + argv, capture_output=True,
                          text=True, env=dict(os.environ, LC_ALL="C"))
    if done.returncode != 0:
        with open(err_path, "rb") as err:
            text = err.read().decode("cp932", "replace")
        sys.exit(f"{' '.join(argv)} failed with status {done.returncode}:\n"
                 f"{text}")
    wall, peak, cpu = done.stdout.split()
    return float(wall), int(peak), float(cpu)


def time_book(spawn, book, out, trimbook, rounds, results):
    size = os.path.getsize(book)
    mib = size / (1 << 20)
    err = out + ".err"
    commands = [
        ("cp", ["cp", book, out]),
        ("dd bs=2048", ["dd", f"if={book}", f"of={out}", "bs=2048",
                        "status=none"]),
        ("trimbook", [trimbook, book, out]),
        ("trimbook -d", [trimbook, "-d", book, out]),
        ("trimbook -j1", [trimbook, "-j1", book, out]),
        ("trimbook -d -j1", [trimbook, "-d", "-j1", book, out]),
    ]
    run_once(spawn, commands[0][1], out, err)  # warm-up: the book into the cache
    walls = {name: [] for name, _ in commands}
    rss = {name: [] for name, _ in commands}
    cpus = {name: [] for name, _ in commands}
    for r in range(rounds):
        for k in range(len(commands)):
            name, argv = commands[(r + k) % len(commands)]
            wall, peak, cpu = run_once(spawn, argv, out, err, size)
            walls[name].append(wall)
            rss[name].append(peak)
            cpus[name].append(cpu)
    os.unlink(out)
    os.unlink(err)

    def ratios(a, b):
        return statistics.median(x / y for x, y in zip(walls[a], walls[b]))

    print(f"book: {mib:.0f} MiB ({size} bytes), {rounds} runs of each,"
          " medians")
    print(f"  {'command':<17}{'wall s':>9}{'MB/s':>9}{'ms/MiB':>9}"
          f"{'CPU s':>9}{'CPU ms/MiB':>12}{'peak RSS KiB':>14}")
    medians = {}
    cpu_medians = {}
    for name, _ in commands:
        wall = statistics.median(walls[name])
        cpu = statistics.median(cpus[name])
        medians[name] = wall
        cpu_medians[name] = cpu
        print(f"  {name:<17}{wall:9.3f}{size / 1e6 / wall:9.0f}"
              f"{wall * 1000 / mib:9.2f}{cpu:9.3f}{cpu * 1000 / mib:12.2f}"
              f"{max(rss[name]):14d}")
    for name in TRIMBOOK_RUNS:
        print(f"  {name + ':':<17} {ratios(name, 'cp'):.2f} x cp,"
              f" {ratios(name, 'dd bs=2048'):.2f} x dd"
              " (medians of the pairwise ratios)")
    with open(results, "a") as f:
        f.write(json.dumps({
            "mib": mib,
            "ms_per_mib": {n: medians[n] * 1000 / mib for n in medians},
            "cpu_ms_per_mib": {n: cpu_medians[n] * 1000 / mib
                               for n in cpu_medians},
            "rss": {n: max(rss[n]) for n in rss},
            "dd_ratio": {n: ratios(n, "dd bs=2048") for n in TRIMBOOK_RUNS},
            "cp_ratio": {n: ratios(n, "cp") for n in TRIMBOOK_RUNS},
        }) + "\n")


def flat(results):
    rows = [json.loads(line) for line in open(results)]
    if len(rows) < 2:
        return
    print("across the sizes (" +
          ", ".join(f"{r['mib']:.0f} MiB" for r in rows) + "):")
    for name in TRIMBOOK_RUNS + ("dd bs=2048",):
        times = [r["ms_per_mib"][name] for r in rows]
        line = (f"  {name:<16} ms/MiB " +
                " ".join(f"{t:.2f}" for t in times) +
                f"  spread {(max(times) / min(times) - 1) * 100:.0f} %")
        if "cpu_ms_per_mib" in rows[0]:
            cpu = [r["cpu_ms_per_mib"][name] for r in rows]
            line += ("; CPU ms/MiB " + " ".join(f"{t:.2f}" for t in cpu) +
                     f"  spread {(max(cpu) / min(cpu) - 1) * 100:.0f} %")
        if name.startswith("trimbook"):
            peaks = [r["rss"][name] for r in rows]
            line += ("; peak RSS KiB " + " ".join(str(p) for p in peaks) +
                     f"  spread {(max(peaks) / min(peaks) - 1) * 100:.1f} %")
        print(line)


def book_summary(path):
    text = open(path).read()
    words = re.search(r"text_words=(\d+) character_words=(\d+)", text)
    size = re.search(r": (\d+) bytes", text)
    return int(size.group(1)), int(words.group(1)), int(words.group(2))


def handled(stderr_path):
    """Blocks that the run handed to each handler, from its start lines."""
    text = open(stderr_path, "rb").read().decode("cp932", "replace")
    blocks = {"テキスト": 0, "インデックス": 0, "データ": 0}
    for kind, count in re.findall(r"種別=(\S+?), 開始ブロック=\d+, "
                                  r"ブロック数=(\d+)", text):
        blocks[kind] += int(count)
    return blocks


HANDLERS = {
    "text": "rewrite_text_component",
    "index": "rewrite_index_component",
    "data": "copy_data_component",
}


def callgrind_costs(out_path):
    listing = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100",
         out_path], capture_output=True, text=True, check=True).stdout
    total = int(re.search(r"^\s*([\d,]+)\s+\(100\.0%\)\s+PROGRAM TOTALS",
                          listing, re.M).group(1).replace(",", ""))
    costs = {"total": total}
    for key, function in HANDLERS.items():
        # Handlers local to their file are named within an anonymous
        # namespace.
        found = re.search(r"^\s*([\d,]+) .*trimbook::"
                          r"(?:\(anonymous namespace\)::)?" + function +
                          r"\(", listing, re.M)
        costs[key] = int(found.group(1).replace(",", "")) if found else None
    return costs


def callgrind(args):
    runs = []
    for i in range(0, len(args), 3):
        size, words, chars = book_summary(args[i])
        blocks = handled(args[i + 1])
        runs.append((size, words, chars, blocks, callgrind_costs(args[i + 2])))
    size, words, chars, blocks, cost = runs[0]
    print(f"  {cost['total']} instructions, {cost['total'] / size:.2f} per"
          " input byte")

    def missing(key):
        # A handler inlined into its caller has no cost of its own in the
        # profile: say so rather than print 0.
        if all(run[4][key] is not None for run in runs):
            return False
        print(f"  {HANDLERS[key]} is not in the profile (inlined?)")
        return True

    if not missing("text"):
        print(f"  text pass  {cost['text'] / words:6.2f} per text word"
              f" ({words} words, {chars} of them characters)")
    if blocks["インデックス"] and not missing("index"):
        print(f"  index pass {cost['index'] / (blocks['インデックス'] * 2048):6.2f}"
              " per index byte")
    if blocks["データ"] and not missing("data"):
        print(f"  data copy  {cost['data'] / (blocks['データ'] * 2048):6.2f}"
              " per data byte")
    if len(runs) == 2 and runs[1][4]["text"] is not None and \
            cost["text"] is not None:
        # text = a * characters + b * other words, on two books.
        _, w2, c2, _, cost2 = runs[1]
        o1, o2 = words - chars, w2 - c2
        det = chars * o2 - c2 * o1
        a = (cost["text"] * o2 - cost2["text"] * o1) / det
        b = (chars * cost2["text"] - c2 * cost["text"]) / det
        print(f"  per character word in runs {a:.2f}, per other text word"
              f" {b:.1f} (from a second book with longer runs)")


def perf(args):
    size, _, _ = book_summary(args[0])
    count = None
    for line in open(args[2]):
        fields = line.strip().split(",")
        if len(fields) > 2 and "instructions" in fields[2]:
            count = int(fields[0])
    if count is None:
        print("  perf stat gave no instruction count")
        return
    print(f"  {count} instructions, {count / size:.2f} per input byte")


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "time":
        time_book(args[0], args[1], args[2], args[3], int(args[4]), args[5])
    elif mode == "flat":
        flat(args[0])
    elif mode == "callgrind":
        callgrind(args)
    elif mode == "perf":
        perf(args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
