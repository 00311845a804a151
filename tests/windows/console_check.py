#!/usr/bin/env python3
"""Windows trimbook.exe on a console, under Wine: what it shows is readable.

  console_check.py WINE TRIMBOOK_EXE LINUX_TRIMBOOK BOOK WORK [INFO_EXE LINUX_INFO]

Wine gives a program whose standard error is a terminal a console, and draws
that console on the terminal in UTF-8. The run must show there, as readable
text, every line that the Linux executable writes to a pipe for the same
run (which proves that the Shift_JIS messages reached the console as
characters, not bytes), then the progress display and the closing message;
the output book and the run log (Shift_JIS, no progress) are those of the
Linux run. The usage text is checked the same way, and so are
trimbook-info's report (standard output) and its usage on either stream
when its two executables are given.
"""

import os
import pty
import re
import shutil
import subprocess
import sys


def on_terminal(command, cwd, env):
    """Runs command with a pseudo-terminal as its standard streams."""
    master, slave = pty.openpty()
    child = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave,
                             stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    raw = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the child's side is closed
            break
        if not chunk:
            break
        raw += chunk
    os.close(master)
    return child.wait(), raw


def screen_text(raw):
    """The console as drawn: cursor moves to the right are blanks, other
    control sequences are dropped, the terminal's CR LF is a newline."""
    text = raw.decode("utf-8")  # strict: a Shift_JIS byte fails here
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return text.replace("\r\r\n", "\n").replace("\r\n", "\n")


def main():
    wine, exe, linux, book, work = map(os.path.abspath, sys.argv[1:6])
    cases = [("run", exe, linux, ["-dD2", "in", "out"]),
             ("usage", exe, linux, [])]
    if len(sys.argv) == 8:
        info, linux_info = map(os.path.abspath, sys.argv[6:8])
        cases += [("info", info, linux_info, ["-dD2", "in"]),
                  ("info_help", info, linux_info, ["--help"]),
                  ("info_usage", info, linux_info, [])]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    problems = []
    for name, windows_exe, linux_exe, arguments in cases:
        runs = {}
        for side in ("linux", "windows"):
            folder = os.path.join(work, "console", name, side)
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            shutil.copy(book, os.path.join(folder, "in"))
            runs[side] = folder
        # The Linux side through a pipe under C: the Shift_JIS bytes (a
        # report under a UTF-8 locale would come as UTF-8).
        piped = subprocess.run([linux_exe] + arguments, cwd=runs["linux"],
                               env=dict(env, LANG="C", LC_ALL="C"),
                               stdin=subprocess.DEVNULL,
                               capture_output=True)
        status, raw = on_terminal([wine, windows_exe] + arguments,
                                  runs["windows"], env)
        if status != piped.returncode:
            problems.append(f"{name}: status {status}, Linux {piped.returncode}")
        try:
            shown = screen_text(raw)
        except UnicodeDecodeError as error:
            problems.append(f"{name}: the console got bytes that are not "
                            f"characters ({error})")
            continue
        expected = (piped.stdout + piped.stderr).decode("cp932").splitlines()
        if not any(line.strip() for line in expected):
            problems.append(f"{name}: the Linux run wrote nothing")
        if name == "run":
            # On a terminal the closing message comes after the progress.
            expected = [line for line in expected if line != "終了しました"]
            expected += ["処理中です(100%)", "終了しました    "]
        for line in expected:
            if line and line not in shown:
                problems.append(f"{name}: not on the console: {line!r}")
        if windows_exe != exe:
            continue
        for file in ("out", "trimbook.log"):
            a = os.path.join(runs["linux"], file)
            b = os.path.join(runs["windows"], file)
            if os.path.exists(a) != os.path.exists(b):
                problems.append(f"{name}: {file} made by one run only")
        out = os.path.join(runs["windows"], "out")
        if os.path.exists(out):
            with open(out, "rb") as f, \
                    open(os.path.join(runs["linux"], "out"), "rb") as g:
                if f.read() != g.read():
                    problems.append(f"{name}: output books differ")
        log = os.path.join(runs["windows"], "trimbook.log")
        if os.path.exists(log):
            with open(log, "rb") as f:
                text = f.read().decode("cp932")
            if "処理中" in text or "出力ファイル = out" not in text:
                problems.append(f"{name}: the run log is not as on a pipe")
    for problem in problems:
        print("CONSOLE:", problem)
    print(f"console under Wine: {'readable' if not problems else 'FAILED'}"
          f" ({len(cases)} runs)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
