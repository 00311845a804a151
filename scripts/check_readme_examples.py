#!/usr/bin/env python3
"""Runs the examples of README.md and compares what they print with what
the README shows.

An example is a fenced block right after a marker line

    <!-- example: BOOK [status=N] -->
    ```
    $ trimbook-info -dD2,73 honmon
    書籍ファイル = honmon
    ...
    ```

whose first line is the command (after "$ ") and whose other lines are its
output: standard output and standard error together, in UTF-8 (Shift_JIS
output is read as such). A line "..." stands for any number of lines. The
command runs under bash in a fresh copy of BOOK, with the build's
trimbook, trimbook-marked and trimbook-info first on PATH, LC_ALL=C.UTF-8
and TZ=UTC; its exit status must be N (default 0). So a changed message is
a change of the README, never of this script.

BOOK is one of the books below, made once per run (they need FreePWING's
fpwmake and, for the compressed one, ebzip; without them the script exits
with 77, which ctest counts as skipped):

  sample          tests/interop/make_sample_book.sh DIR 300, from the
                  folder of its text file (book/TRIMTEST/data: honmon)
  subbooks        tests/interop/make_book_of_subbooks.sh DIR 150 300, from
                  the folder that holds book/
  subbooks-ebzip  the same, subtwo compressed by ebzip at level 2

    check_readme_examples.py --build BUILD_DIR [--readme README.md]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MARKER = re.compile(r"^<!-- example: (\S+)((?: \w+=\S+)*) -->$")
SKIP = 77


def examples(readme):
    """(line number, book, options, command, expected lines) of each."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    found = []
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            continue
        options = dict(o.split("=", 1) for o in m.group(2).split())
        if i + 2 >= len(lines) or not lines[i + 1].startswith("```") or \
                not lines[i + 2].startswith("$ "):
            sys.exit("README.md:%d: an example marker needs a fenced block "
                     "that starts with \"$ command\"" % (i + 1))
        end = i + 3
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        found.append((i + 1, m.group(1), options, lines[i + 2][2:],
                      lines[i + 3:end]))
    return found


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, **kw)


def make_books(work, wanted):
    """The folders the examples start in, by book name."""
    if not shutil.which("fpwmake"):
        print("fpwmake not found (Debian package freepwing): README examples "
              "skipped")
        sys.exit(SKIP)
    interop = os.path.join(ROOT, "tests", "interop")
    books = {}
    if "sample" in wanted:
        out = os.path.join(work, "sample")
        p = run([os.path.join(interop, "make_sample_book.sh"), out, "300"])
        if p.returncode != 0:
            sys.exit("make_sample_book.sh failed:\n" + p.stdout.decode())
        books["sample"] = (os.path.join(out, "book"),
                           os.path.join("TRIMTEST", "data"))
    if wanted & {"subbooks", "subbooks-ebzip"}:
        out = os.path.join(work, "subbooks")
        p = run([os.path.join(interop, "make_book_of_subbooks.sh"), out,
                 "150", "300"])
        if p.returncode != 0:
            sys.exit("make_book_of_subbooks.sh failed:\n" + p.stdout.decode())
        home = os.path.join(work, "subbooks-home")
        os.makedirs(home)
        shutil.copytree(os.path.join(out, "book"), os.path.join(home, "book"),
                        symlinks=True)
        books["subbooks"] = (home, ".")
    if "subbooks-ebzip" in wanted:
        if not shutil.which("ebzip"):
            print("ebzip not found (Debian package eb-utils): README "
                  "examples skipped")
            sys.exit(SKIP)
        home = os.path.join(work, "subbooks-ebzip-home")
        shutil.copytree(books["subbooks"][0], home, symlinks=True)
        # In place: ebzip writes into the current directory.
        p = run(["ebzip", "--level", "2", "--subbook", "subtwo", "--quiet",
                 "--force-overwrite"], cwd=os.path.join(home, "book"))
        if p.returncode != 0:
            sys.exit("ebzip failed:\n" + p.stdout.decode())
        books["subbooks-ebzip"] = (home, ".")
    return books


def decoded(data):
    """Each line as UTF-8, or as Shift_JIS where it is not UTF-8."""
    out = []
    for line in data.split(b"\n"):
        try:
            out.append(line.decode("utf-8"))
        except UnicodeDecodeError:
            out.append(line.decode("cp932", errors="replace"))
    return out


def matches(expected, actual):
    """Whether the lines match, "..." standing for any run of lines."""
    def strip(lines):
        lines = [line.rstrip() for line in lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines
    expected, actual = strip(expected), strip(actual)
    # reach[j]: the first i expected lines can match the first j actual ones.
    reach = [True] + [False] * len(actual)
    for want in expected:
        if want == "...":
            for j in range(1, len(actual) + 1):
                reach[j] = reach[j] or reach[j - 1]
            continue
        reach = [False] + [reach[j - 1] and actual[j - 1] == want
                           for j in range(1, len(actual) + 1)]
    return reach[len(actual)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    found = examples(args.readme)
    if not found:
        sys.exit("no example markers in " + args.readme)
    work = tempfile.mkdtemp(prefix="trimbook-readme-")
    try:
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        for name, built in (("trimbook", "line_removal/trimbook"),
                            ("trimbook-marked", "no_line_removal/trimbook"),
                            ("trimbook-info", "trimbook-info")):
            os.symlink(os.path.join(build, built), os.path.join(bin_dir, name))
        books = make_books(work, {book for _, book, _, _, _ in found})
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC",
                   PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        failures = 0
        for n, (line, book, options, command, expected) in enumerate(found):
            if book not in books:
                sys.exit("README.md:%d: no book %s" % (line, book))
            source, start = books[book]
            scratch = os.path.join(work, "run-%d" % n)
            shutil.copytree(source, scratch, symlinks=True)
            p = run(["bash", "-c", command], cwd=os.path.join(scratch, start),
                    env=env)
            actual = decoded(p.stdout)
            status = int(options.get("status", "0"))
            if p.returncode != status or not matches(expected, actual):
                failures += 1
                print("README.md:%d: %s\nstatus %d (README: %d); it printed:"
                      % (line, command, p.returncode, status))
                print("\n".join(actual))
            shutil.rmtree(scratch)
        print("README examples: %d of %d as shown" %
              (len(found) - failures, len(found)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
