#!/usr/bin/env python3
"""Interop tests: FreePWING books trimmed by trimbook, read by EB Library.

  run_interop.py book  --out DIR [--entries N] [--nested]
      builds the sample dictionary with make_sample_book.sh into DIR
      (--nested: with items inside the captions of others).
  run_interop.py check --sample DIR --ebcheck EXE
      reads the untrimmed book twice and checks that the checker sees what
      the dictionary source put in (its own entries, hits, texts, media).
  run_interop.py trim  --sample DIR --ebcheck EXE --trimbook EXE
                       --variant line_removal|no_line_removal
                       --case NAME --work DIR [--info EXE]
      trims the book's HONMON with one removal list (the CASES table), puts
      the output into a copy of the book directory and compares what EB
      Library and eblook read from both.  With --info, trimbook-info must
      find the original and the trimmed HONMON sound and must have
      predicted the trimmed size.  With --cut-shared-start the original is
      a copy whose heading component 0x05 is cut two blocks short of 0x07,
      which shares its start block.
  run_interop.py damaged --sample DIR --info EXE --trimbook EXE --work DIR
      damages copies of the HONMON on purpose (a directory count past its
      block, an index page cut, a reference moved into the blocks of a
      removed component) and checks that trimbook-info reports each at its
      place.

  run_interop.py books --out DIR
      builds the FreePWING book of two subbooks (make_book_of_subbooks.sh).
  run_interop.py booktrim --sample DIR --ebcheck EXE --trimbook EXE
                          --variant V --case NAME [--level L]
                          [--out-level L --threads N] --work DIR
      trims the whole book of `books` in book mode (with --level, a copy
      compressed by ebzip at that level) and compares every subbook as
      EB Library reads it, every copied file, and (compressed) the text
      files with those of trimming the ebunzip'ed copy.  With --out-level
      the new book's text files are written compressed (-lL -jN): EB
      Library reads the new book as it is, and ebunzip of it gives exactly
      the text files of the same trim written plain.

  run_interop.py ebbook --mkbook EXE --ebcheck EXE --trimbook EXE
                        [--level L] --work DIR
      an EB book (CATALOG, two subbooks with START) from the book builder,
      with --level compressed by ebzip, trimmed in book mode with "-d":
      EB Library reads every subbook of the new book as the original, and
      each START is what a single-file run makes of it.

  run_interop.py readon --mkbook EXE --ebcheck EXE --trimbook EXE
                        --info EXE --work DIR
      an EB book whose body text reads on one block past its component
      (mkbook --read-on-book), trimmed in book mode plain and with -l1:
      ebunzip of the compressed book gives the plain START byte for byte,
      of the size trimbook-info predicts, and EB Library reads both books
      alike.

  run_interop.py mediabook --mkbook EXE --ebcheck EXE --trimbook EXE
                           --variant V --work DIR
      the book builder's EPWING book whose colour graphics and sound are in
      files of their own (HONMONG, HONMONS; a HONMON3.org with a stale
      HONMON3 beside it), trimmed in book mode with every MEDIA_CASES
      option set: EB Library reads every kept graphic and sound of each
      subbook with the same bytes as in the input, none of a removed kind,
      the same reference targets; a media file is there exactly while a
      kept kind lives in it, and the catalog names no file that is gone.
      A single-file trim of HONMON2 says that it took the media positions
      as positions of the file.

DIR of `book` is what the other commands take as --sample: DIR/book is the
book directory, DIR/queries.txt and DIR/headwords.txt come from the
dictionary generator.
"""

import argparse
import difflib
import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HONMON = os.path.join("TRIMTEST", "data", "honmon")
BLOCK = 2048

# Removal cases: trimbook arguments and the component IDs of the FreePWING
# book that the list removes.  FreePWING writes 0x00 body, 0x01 menu,
# 0x02 copyright, 0x05/0x07 headings (one start block), 0x91 word index,
# 0x71 endword index, 0x80 keyword index, 0xD2 colour graphics, 0xD8 sound.
CASES = {
    "default": ([], {0x80, 0xD2, 0xD8}),
    "keep_all": (["-d"], set()),
    "no_graphics": (["-dD2"], {0xD2}),
    "no_word_index": (["-d91"], {0x91}),
    "no_endword_index": (["-d71"], {0x71}),
}

# Search methods that disappear with an index.
METHODS_OF = {0x91: {"word", "exactword"}, 0x71: {"endword"},
              0x80: {"keyword"}}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(cmd, **kw):
    return subprocess.run(cmd, check=False, capture_output=True, **kw)


# --------------------------------------------------------------------------
# The checker's output, parsed.

class Reading:
    """What ebcheck printed for one book."""

    def __init__(self, text):
        self.raw = text
        self.header = {}
        self.queries = []      # [(query, {method: [(heading, T-id)] or str})]
        self.texts = {}        # T-id -> text
        self.walk = []
        self.menu_pages = []
        self.summary = {}
        current = None
        method = None
        for line in text.splitlines():
            m = re.match(r'^query "(.*)"$', line)
            if m:
                current = (m.group(1), {})
                self.queries.append(current)
                continue
            m = re.match(r"^  (\w+): (.*)$", line)
            if m and current is not None:
                method = m.group(1)
                hits = re.match(r"^(\d+) hit\(s\)$", m.group(2))
                current[1][method] = [] if hits else m.group(2)
                continue
            m = re.match(r"^    (.*) => (T\d+)$", line)
            if m and current is not None:
                current[1][method].append((m.group(1), m.group(2)))
                continue
            m = re.match(r"^text (T\d+): (.*)$", line)
            if m:
                self.texts[m.group(1)] = m.group(2)
                continue
            m = re.match(r"^walk W\d+: (.*)$", line)
            if m:
                self.walk.append(m.group(1))
                continue
            m = re.match(r"^menu page (\d+): (.*)$", line)
            if m:
                self.menu_pages.append(m.group(2))
                continue
            m = re.match(r"^summary: (.*)$", line)
            if m:
                self.summary = dict(kv.split("=") for kv in m.group(1).split())
                continue
            m = re.match(r"^(\w+): ?(.*)$", line)
            if m:
                self.header[m.group(1)] = m.group(2)
                continue
            raise Failure("unexpected checker line: " + line[:200])

    def methods(self):
        return set(self.header.get("methods", "").split())

    def resolved(self, query_index):
        """Hits of one query with texts in place of text numbers."""
        query, results = self.queries[query_index]
        out = {}
        for method, hits in results.items():
            if isinstance(hits, str):
                out[method] = hits
            else:
                out[method] = [(h, self.texts[t]) for h, t in hits]
        return query, out


def read_book(ebcheck, book, queries, subbook=0):
    p = run([ebcheck, "--subbook", str(subbook), book, queries])
    check(p.returncode == 0, "ebcheck failed on %s: %s" %
          (book, p.stderr.decode(errors="replace")))
    return Reading(p.stdout.decode("utf-8"))


# --------------------------------------------------------------------------
# What removal does to a text as EB Library renders it.

# A rendered text as tokens: the end of a reference with the target it
# leads to, any other tag, or one character.
TOKEN = re.compile(r'</ref -> ".*?">|<[^>]*>|.', re.S)
OPENS = {"<ref>": "ref", "<color-bmp ": "graphic", "<wave ": "sound"}
CLOSES = {"</ref": "ref", "</color-graphic>": "graphic", "</wave>": "sound"}
# Words of an item beyond its caption: the code, its operands and its end
# code (a reference: 0x1F42, 0x1F62 and a position of 3 words; a graphic: 6
# words and a position of 3; a sound: 2 words and two positions).
ITEM_WORDS = {"ref": 5, "graphic": 11, "sound": 10}


def kind_of(token, table):
    for prefix, kind in table.items():
        if token.startswith(prefix):
            return kind
    return None


def parse(text, opens=OPENS, closes=CLOSES):
    """The text as a list of nodes: a token, or (kind, open, children,
    close) for a reference, graphic or sound with its caption (the items
    that `opens` and `closes` name)."""
    root = []
    stack = [(None, None, root)]
    for token in TOKEN.findall(text):
        opened = kind_of(token, opens)
        closed = kind_of(token, closes)
        if opened:
            stack.append((opened, token, []))
        elif closed and stack[-1][0] == closed:
            kind, opening, children = stack.pop()
            stack[-1][2].append((kind, opening, children, token))
        else:
            stack[-1][2].append(token)
    while len(stack) > 1:
        # An item the reader never closed: its tokens stand as they are.
        kind, opening, children = stack.pop()
        stack[-1][2].extend([opening] + children)
    return root


def words_of(nodes):
    """Words a caption of characters and items takes in the text."""
    n = 0
    for node in nodes:
        if isinstance(node, tuple):
            n += ITEM_WORDS[node[0]] + words_of(node[2])
        elif len(node) == 1:
            n += 1
        else:
            raise Failure("cannot size the caption tag " + node)
    return n


def render(nodes):
    return "".join(n if isinstance(n, str) else
                   n[1] + render(n[2]) + n[3] for n in nodes)


def filler(words, line_removal):
    """The rendering of the filler that replaces `words` removed words.

    With LINE_REMOVAL on the filler is padding codes 0x1F01, which EB
    Library skips.  With it off: the removal marker characters
    0x222A 0x2222, then for an odd rest of 3 or more 0x1FE0 0x0001 0x1FE1,
    then pairs 0x1F04 0x1F05, then for a single word left 0x2121.
    """
    if line_removal:
        return ""
    out = ""
    m = words
    if m >= 2:
        out += "→□"
        m -= 2
    if m >= 3 and m % 2 == 1:
        out += "<decoration 1></decoration>"
        m -= 3
    while m >= 2:
        out += "<narrow></narrow>"
        m -= 2
    if m == 1:
        out += "\u3000"
    return out


def expected_nodes(nodes, removed, line_removal, counts, depth=0):
    """`nodes` of the original book as the trimmed book must show them.

    A removed graphic or sound becomes one filler over its whole length,
    what its caption holds included; a kept item keeps its caption, whose
    items follow the same rules.
    """
    out = []
    between = None            # what stands since a removed media item
    after_removed = None      # kind of the media item just removed
    for node in nodes:
        if not isinstance(node, tuple) or node[0] == "ref":
            if isinstance(node, tuple):
                node = (node[0], node[1], expected_nodes(
                    node[2], removed, line_removal, counts, depth + 1),
                    node[3])
            out.append(node)
            if between is not None:
                between.append(node)
            continue
        kind = node[0]
        if (line_removal and after_removed and between == ["<nl>"]
                and after_removed != kind):
            # A newline between two media structures of different kinds,
            # after a removed one, is written as a padding code.
            out.pop()
            counts["newlines dropped"] = counts.get("newlines dropped", 0) + 1
        if (kind == "graphic" and 0xD2 in removed) or (
                kind == "sound" and 0xD8 in removed):
            out.append(filler(words_of([node]), line_removal))
            name = kind + (" fillers in captions" if depth else " fillers")
            counts[name] = counts.get(name, 0) + 1
            after_removed = kind
            between = []
        else:
            out.append((kind, node[1], expected_nodes(
                node[2], removed, line_removal, counts, depth + 1), node[3]))
            after_removed = None
            between = None
    return out


def expected_text(text, removed, line_removal, counts):
    """`text` of the original book as the trimmed book must show it."""
    return render(expected_nodes(parse(text), removed, line_removal, counts))


def items(text):
    """The items of a text in order: (kind, inside a caption, the tag that
    shows where it leads)."""
    found = []

    def walk(nodes, depth):
        for node in nodes:
            if isinstance(node, tuple):
                where = node[3] if node[0] == "ref" else node[1]
                found.append((node[0], depth > 0, where))
                walk(node[2], depth + 1)
    walk(parse(text), 0)
    return found


def wrong_items(want, got, tally):
    """Counts the items of `got` that lead elsewhere than those of `want`
    (or stand where `want` has a filler), by kind and nesting."""
    w, g = items(want), items(got)
    matcher = difflib.SequenceMatcher(None, w, g, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == "equal":
            continue
        for kind, nested, _ in (g[j1:j2] if j2 - j1 >= i2 - i1
                                else w[i1:i2]):
            key = "%s%s" % (kind, " in a caption" if nested else "")
            tally[key] = tally.get(key, 0) + 1


def compare(label, want, got):
    if want != got:
        i = 0
        while i < min(len(want), len(got)) and want[i] == got[i]:
            i += 1
        lo = max(0, i - 60)
        raise Failure("%s differs at character %d:\n  expected ...%s\n"
                      "  got      ...%s" % (label, i, want[lo:i + 120],
                                           got[lo:i + 120]))


def compare_lines(label, want, got):
    """Compares two outputs line by line and names the first difference."""
    w, g = want.splitlines(), got.splitlines()
    for n, (a, b) in enumerate(zip(w, g), 1):
        if a != b:
            compare("%s, line %d" % (label, n), a, b)
    check(len(w) == len(g), "%s: %d lines, expected %d" %
          (label, len(g), len(w)))


def compare_readings(orig, trimmed, removed, line_removal):
    """Compares the readings; returns the differences found, by kind."""
    counts = {}     # differences in the book's texts, each counted once

    def expect(text, tally=None):
        return expected_text(text, removed, line_removal,
                             {} if tally is None else tally)

    # Every item of every entry first, so that a failure says how many lead
    # elsewhere.
    check(len(orig.walk) == len(trimmed.walk), "walked %d entries, expected %d"
          % (len(trimmed.walk), len(orig.walk)))
    wrong = {}
    expected_walk = [expect(w, counts) for w in orig.walk]
    for w, g in zip(expected_walk, trimmed.walk):
        if w != g:
            wrong_items(w, g, wrong)
    check(not wrong, "items that lead elsewhere than in the original: " +
          ", ".join("%s %d" % kv for kv in sorted(wrong.items())))
    for n, (w, g) in enumerate(zip(expected_walk, trimmed.walk), 1):
        compare("entry W%d" % n, w, g)

    gone = set()
    for cid in removed:
        gone |= METHODS_OF.get(cid, set())
    compare("methods", sorted(orig.methods() - gone),
            sorted(trimmed.methods()))
    check(not (gone & trimmed.methods()), "removed search still offered")
    for key in ("book", "subbook", "fonts"):
        compare(key, orig.header.get(key), trimmed.header.get(key))
    for key in ("menu", "copyright"):
        compare(key, expect(orig.header[key], counts), trimmed.header[key])

    check(len(orig.menu_pages) == len(trimmed.menu_pages),
          "menu leads to %d pages, expected %d" %
          (len(trimmed.menu_pages), len(orig.menu_pages)))
    for n, (w, g) in enumerate(zip(orig.menu_pages, trimmed.menu_pages), 1):
        compare("menu page %d" % n, expect(w, counts), g)
    check(len(orig.queries) == len(trimmed.queries), "query count differs")
    searches = 0
    for i in range(len(orig.queries)):
        query, want = orig.resolved(i)
        _, got = trimmed.resolved(i)
        check(set(want) == set(got), "methods of query %s differ" % query)
        for method in want:
            if method in gone:
                compare("%s search for %s" % (method, query), "unavailable",
                        got[method])
                continue
            w, g = want[method], got[method]
            if isinstance(w, str) or isinstance(g, str):
                compare("%s search for %s" % (method, query), str(w), str(g))
                continue
            searches += 1
            check(len(w) == len(g), "%s search for %s: %d hits, expected %d"
                  % (method, query, len(g), len(w)))
            for (wh, wt), (gh, gt) in zip(w, g):
                compare("heading of a %s hit for %s" % (method, query),
                        expect(wh), gh)
                compare("text of a %s hit for %s" % (method, query),
                        expect(wt), gt)
    counts["searches compared"] = searches
    return counts


# --------------------------------------------------------------------------
# The book file itself.

def directory(path):
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) % BLOCK == 0 and len(data) >= BLOCK,
          "%s: size %d is not a whole number of blocks" % (path, len(data)))
    count = struct.unpack(">H", data[0:2])[0]
    entries = []
    for i in range(count):
        e = data[16 + 16 * i:32 + 16 * i]
        start, blocks = struct.unpack(">II", e[2:10])
        entries.append((e[0], start, blocks, e[1:2] + e[10:16]))
    return data, entries


def check_book_file(orig_path, out_path, removed):
    """Directory and layout of the trimmed file against the original."""
    orig, oentries = directory(orig_path)
    out, tentries = directory(out_path)
    kept = [e for e in oentries if e[0] not in removed]
    check([e[0] for e in tentries] == [e[0] for e in kept],
          "trimmed directory lists %s, expected %s" %
          ([hex(e[0]) for e in tentries], [hex(e[0]) for e in kept]))
    next_block = 2
    # Entries that share a start block share one place, as long as the
    # longest of them.
    longest = {}
    for cid, ostart, blocks, rest in kept:
        longest[ostart] = max(longest.get(ostart, 0), blocks)
    placed = {}
    for (cid, ostart, blocks, rest), (_, tstart, tblocks, trest) in zip(
            kept, tentries):
        check(tblocks == blocks and trest == rest,
              "entry %02X changed beyond its start block" % cid)
        if ostart in placed:
            check(tstart == placed[ostart],
                  "entries sharing block %d were split" % ostart)
            continue
        check(tstart == next_block, "component %02X starts at %d, expected %d"
              % (cid, tstart, next_block))
        placed[ostart] = tstart
        next_block += longest[ostart]
        if cid >= 0xD0:
            # Data components are copied unchanged.
            a = orig[(ostart - 1) * BLOCK:(ostart - 1 + blocks) * BLOCK]
            b = out[(tstart - 1) * BLOCK:(tstart - 1 + blocks) * BLOCK]
            check(a == b, "data component %02X was changed" % cid)
    check(len(out) == (next_block - 1) * BLOCK,
          "trimmed file has %d bytes, expected %d" %
          (len(out), (next_block - 1) * BLOCK))
    return len(orig), len(out)


# --------------------------------------------------------------------------
# eblook, the second reader.

POSITION = re.compile(r"\b[0-9a-f]+:[0-9a-f]+\b")


def eblook(book, commands):
    script = "set kanji-code utf8\nset max-hits 0\nset max-text 0\n" \
             "select 1\n" + "".join(c + "\n" for c in commands)
    p = run(["eblook", book], input=script.encode("utf-8"), timeout=120)
    check(p.returncode == 0, "eblook failed: " +
          p.stderr.decode(errors="replace"))
    # Block numbers change; what stands at them must not.
    return POSITION.sub("P", p.stdout.decode("utf-8", errors="replace"))


def eblook_commands(sample, orig, removed):
    """A few searches and displays of entries without media."""
    with open(os.path.join(sample, "headwords.txt"), encoding="utf-8") as f:
        words = f.read().split()
    # Entries whose text shows no media, where eblook must show the same;
    # in a book without such entries, the first entries' searches only.
    plain = [w for w, text in zip(words, orig.walk)
             if "<color-bmp " not in text and "<wave " not in text][:4]
    cmds = ["menu", "copyright"]
    methods = orig.methods()
    for method, cid in (("word", 0x91), ("exact", 0x91), ("endword", 0x71)):
        if cid in removed:
            continue
        cmds.append("set search-method " + method)
        for w in plain or words[:4]:
            term = w[-2:] if method == "endword" else w
            cmds += ["search " + term] + (["content 1"] if plain else [])
    check("word" in methods, "original book has no word search")
    return cmds


# --------------------------------------------------------------------------
# trimbook-info, the checker.

def info(exe, args, book):
    """Status and the report (Shift_JIS through a pipe under C) as text."""
    p = run([exe] + args + [book], env=dict(os.environ, LC_ALL="C"))
    return p.returncode, p.stdout.decode("cp932"), p.stderr.decode("cp932")


def predicted_bytes(report, trim_args):
    label = trim_args[-1] if trim_args else "既定"
    sep = " " if trim_args else ""
    m = re.search("^" + re.escape(label) + sep + r"の削除後: (\d+) バイト",
                  report, re.M)
    check(m is not None, "trimbook-info predicted no size for %s" % label)
    return int(m.group(1))


def check_with_info(exe, trim_args, source, target, after):
    status, report, err = info(exe, [], source)
    check(status == 0, "trimbook-info finds problems in the original:\n" +
          report + err)
    status, report, err = info(exe, trim_args, source)
    check(predicted_bytes(report, trim_args) == after,
          "trimbook-info %s predicted %d bytes, trimbook wrote %d" %
          (" ".join(trim_args), predicted_bytes(report, trim_args), after))
    status, report, err = info(exe, [], target)
    check(status == 0, "trimbook-info finds problems in the trimmed book:\n"
          + report + err)


COMPARED_SAME = ("\n結果: 取り除かれたもののほかは、旧書籍のすべてが新書籍に"
                 "同じに残っています\n")


def check_compare(exe, old, new, trim_args=()):
    """trimbook-info --compare finds everything of the old book in the new
    one outside what was removed, as EB Library's readings here do; with
    the trim's -d list, every component the list keeps is there."""
    options = [a for a in trim_args if a.startswith("-d")][-1:]
    p = run([exe, "--compare"] + options + [old, new],
            env=dict(os.environ, LC_ALL="C.UTF-8"))
    report = p.stdout.decode()
    check(p.returncode == 0 and report.endswith(COMPARED_SAME),
          "trimbook-info --compare %s %s %s: status %d\n%s%s" % (
              " ".join(options), old, new, p.returncode, report[-3000:],
              p.stderr.decode(errors="replace")))
    return report


def first_leaf_reference(data, start, blocks):
    """Offset in the file of the first reference of the first leaf page of
    an index without group markers, and the page's block."""
    for b in range(start, start + blocks):
        page = data[(b - 1) * BLOCK:b * BLOCK]
        if page[0] & 0x80 and not page[0] & 0x10 and page[2:4] != b"\0\0":
            n = page[4]
            return (b - 1) * BLOCK + 5 + n, b
    raise Failure("no leaf page without group markers")


def cmd_damaged(args):
    sample = os.path.abspath(args.sample)
    source = os.path.join(sample, "book", HONMON)
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    with open(source, "rb") as f:
        orig = f.read()
    _, entries = directory(source)
    where = {e[0]: (e[1], e[2]) for e in entries}

    def expect(name, data, line):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        status, report, _ = info(args.info, [], path)
        check(status == 1, "%s: trimbook-info ended with %d" % (name, status))
        check(line in report, "%s: no line\n  %s\nin\n%s" % (name, line,
                                                              report))
        print("%s: %s" % (name, line))

    # The count of the directory past what its block holds.
    data = bytearray(orig)
    data[0:2] = struct.pack(">H", 200)
    expect("count.honmon", data, "ID=00, ブロック=1, 位置=0: 構成要素数 200 "
           "が書籍管理情報のブロックに収まりません")

    # The first leaf page of the word index cut: its entry count promises
    # more than the page holds.
    start, blocks = where[0x91]
    at, page = first_leaf_reference(orig, start, blocks)
    data = bytearray(orig)
    data[(page - 1) * BLOCK + 2:(page - 1) * BLOCK + 4] = b"\xff\xff"
    expect("cut-page.honmon", data, "ID=91, ブロック=%d, " % page)
    status, report, _ = info(args.info, [], os.path.join(work,
                                                         "cut-page.honmon"))
    check(re.search(r"^ID=91, ブロック=%d, 位置=\d+: 索引ページの \d+ 番目の"
                    r"項目がブロックの外にはみ出しています$" % page, report,
                    re.M) is not None, "the cut page is not reported:\n" +
          report)

    # Trimmed with the default set, then the first reference of the word
    # index moved to where the removed colour graphics were.
    trimmed = os.path.join(work, "trimmed.honmon")
    p = run([os.path.abspath(args.trimbook), source, trimmed], cwd=work)
    check(p.returncode == 0, "trimbook failed on the sample book")
    with open(trimmed, "rb") as f:
        tdata = bytearray(f.read())
    _, tentries = directory(trimmed)
    twhere = {e[0]: (e[1], e[2]) for e in tentries}
    check(0xD2 not in twhere, "the default set kept the colour graphics")
    gone = where[0xD2][0]
    check(gone > len(tdata) // BLOCK, "the graphics' blocks are still there")
    at, page = first_leaf_reference(tdata, *twhere[0x91])
    tdata[at:at + 4] = struct.pack(">I", gone)
    expect("moved-reference.honmon", tdata,
           "ID=91, ブロック=%d, 位置=%d: 索引の参照(ブロック %d)がどの構成要素"
           "にもありません" % (page, at % BLOCK, gone))
    return 0


# --------------------------------------------------------------------------
# Commands.

def cmd_book(args):
    p = run([os.path.join(HERE, "make_sample_book.sh"), args.out,
             str(args.entries)] + (["nested"] if args.nested else []))
    sys.stdout.write(p.stdout.decode())
    sys.stderr.write(p.stderr.decode())
    return p.returncode


def cmd_check(args):
    book = os.path.join(args.sample, "book")
    queries = os.path.join(args.sample, "queries.txt")
    first = read_book(args.ebcheck, book, queries)
    second = read_book(args.ebcheck, book, queries)
    compare_lines("second reading", first.raw, second.raw)
    with open(os.path.join(args.sample, "headwords.txt"),
              encoding="utf-8") as f:
        words = f.read().split()

    methods = first.methods()
    for m in ("text", "word", "endword", "exactword", "keyword", "menu",
              "copyright"):
        check(m in methods, "book lacks %s (methods: %s)" % (m, methods))
    by_query = {q: r for q, r in first.queries}
    for w in words:
        for method in ("word", "endword", "exactword"):
            hits = by_query[w][method]
            check(isinstance(hits, list) and any(
                h.startswith(w + "<narrow>") for h, _ in hits),
                "%s search for %s does not find its entry" % (method, w))
    check(all(not hits for m, hits in by_query["ないごのことば"].items()),
          "a word that is not in the book was found")
    keyword_queries = [r["keyword"] for q, r in first.queries if "\t" in q]
    check(keyword_queries and all(isinstance(h, list) and h
                                  for h in keyword_queries),
          "a keyword search for two keywords found nothing")
    check(len(first.walk) == len(words), "walked %d entries, expected %d"
          % (len(first.walk), len(words)))
    for n, (w, text) in enumerate(zip(words, first.walk)):
        check("<key 100>" + w + "<narrow>" in text,
              "entry W%d does not hold %s" % (n + 1, w))
    everything = first.raw
    check("error" not in everything, "the checker met an error")
    for tag in ("<em>", "<sub>", "<sup>", "<nobr>", "<decoration 3>",
                "<gaiji-h ", "<gaiji-w ", "<indent 2>", "<color-bmp ",
                "<wave ", "</ref -> \""):
        check(tag in everything, "the book shows no " + tag)
    print("checker: " + " ".join("%s=%s" % kv for kv in
                                 first.summary.items()))
    return 0


def cut_shared_start(honmon):
    """Cuts the first of the two heading components that FreePWING puts at
    one start block (0x05, then 0x07) by two blocks: the second then reaches
    past the first, and headings in the first's last block read on into
    blocks that only the second holds."""
    with open(honmon, "rb") as f:
        data = bytearray(f.read())
    _, entries = directory(honmon)
    where = {e[0]: (i, e[1], e[2]) for i, e in enumerate(entries)}
    check(0x05 in where and 0x07 in where and
          where[0x05][1] == where[0x07][1] and where[0x05][0] < where[0x07][0],
          "the book has no 0x05 and 0x07 at one start block")
    index, start, blocks = where[0x05]
    check(blocks >= 3, "0x05 has %d blocks, too few to cut" % blocks)
    at = 16 + 16 * index + 6
    data[at:at + 4] = struct.pack(">I", blocks - 2)
    with open(honmon, "wb") as f:
        f.write(data)
    print("0x05 cut to blocks %d-%d, 0x07 blocks %d-%d" % (
        start, start + blocks - 3, start, start + where[0x07][2] - 1))


def cmd_trim(args):
    trim_args, removed = CASES[args.case]
    sample = os.path.abspath(args.sample)
    sample_book = os.path.join(sample, "book")
    queries = os.path.join(sample, "queries.txt")
    work = os.path.abspath(args.work)
    trimbook = os.path.abspath(args.trimbook)
    ebcheck = os.path.abspath(args.ebcheck)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    if args.cut_shared_start:
        # The book with the cut directory is the original of this case.
        cut_book = os.path.join(work, "cut-book")
        shutil.copytree(sample_book, cut_book)
        cut_shared_start(os.path.join(cut_book, HONMON))
        sample_book = cut_book
    book = os.path.join(work, "book")
    shutil.copytree(sample_book, book)
    source = os.path.join(sample_book, HONMON)
    target = os.path.join(book, HONMON)
    os.remove(target)
    p = run([trimbook] + trim_args + [source, target], cwd=work)
    check(p.returncode == 0, "trimbook %s exited with %d" %
          (" ".join(trim_args), p.returncode))
    before, after = check_book_file(source, target, removed)
    if args.info:
        check_with_info(os.path.abspath(args.info), trim_args, source, target,
                        after)
        check_compare(os.path.abspath(args.info), source, target, trim_args)
    # The trimmed book holds nothing the same list removes: trimming it
    # again must give it back byte for byte.
    again = os.path.join(work, "again")
    p = run([trimbook] + trim_args + [target, again], cwd=work)
    check(p.returncode == 0, "trimbook of the trimmed book exited with %d"
          % p.returncode)
    with open(target, "rb") as f1, open(again, "rb") as f2:
        check(f1.read() == f2.read(), "trimming the output again changed it")

    orig = read_book(ebcheck, sample_book, queries)
    trimmed = read_book(ebcheck, book, queries)
    line_removal = args.variant == "line_removal"
    if not removed:
        compare_lines("checker output of the untrimmed book", orig.raw,
                      trimmed.raw)
    counts = compare_readings(orig, trimmed, removed, line_removal)

    cmds = eblook_commands(sample, orig, removed)
    seen = eblook(sample_book, cmds)
    check(seen.count(" 1. P\t") == sum(c.startswith("search ") for c in cmds),
          "eblook did not find every word in the original book")
    compare_lines("eblook output", seen, eblook(book, cmds))

    print("%s %s: %d -> %d bytes, removed %s" % (
        args.variant, " ".join(trim_args) or "(default)", before, after,
        " ".join("%02X" % c for c in sorted(removed)) or "nothing"))
    print("original: " + " ".join("%s=%s" % kv for kv in orig.summary.items()))
    print("trimmed:  " + " ".join("%s=%s" % kv
                                  for kv in trimmed.summary.items()))
    print("differences: " + (", ".join("%s %d" % kv for kv in
                                       sorted(counts.items())
                                       if kv[0] != "searches compared")
                             or "none"))
    print("searches compared: %d, eblook commands: %d" %
          (counts["searches compared"], len(cmds)))
    return 0


SUBBOOKS = (("SUBONE", "one"), ("subtwo", "two"))


def tree(root):
    """Every file and directory under root: kind, bytes, mode, mtime."""
    out = {}
    for here, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(here, name)
            st = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    data = f.read()
            out[os.path.relpath(path, root)] = (
                "dir" if os.path.isdir(path) else "file", data,
                st.st_mode & 0o7777, st.st_mtime_ns)
    return out


def text_file_of(book, directory):
    names = os.listdir(os.path.join(book, directory, "data"))
    return [os.path.join(directory, "data", n) for n in names
            if n.lower().startswith("honmon")][0]


# trimbook's messages follow the locale; under C they are the Shift_JIS
# bytes the checks below decode.
SHIFT_JIS_LOCALE = dict(os.environ, LC_ALL="C")


def trim_book(trimbook, args, book, out, work):
    p = run([trimbook] + args + [book, out], cwd=work, env=SHIFT_JIS_LOCALE)
    check(p.returncode == 0, "trimbook %s %s exited with %d: %s" % (
        " ".join(args), book, p.returncode,
        p.stderr.decode("cp932", errors="replace")[-2000:]))
    return p.stderr.decode("cp932", errors="replace")


def cmd_books(args):
    p = run([os.path.join(HERE, "make_book_of_subbooks.sh"), args.out])
    sys.stdout.write(p.stdout.decode())
    sys.stderr.write(p.stderr.decode())
    return p.returncode


def check_ebzip_estimates(exe, trim_args, level, book, out):
    """trimbook-info -l estimates every compressed text file, the new book
    and the whole book's total within 5 % of what trimbook -l wrote, and
    says they are estimates."""
    option = "-l%d" % level
    status, report, err = info(exe, trim_args + [option], book)
    check(status == 0, "trimbook-info %s failed: %s" % (option, err))
    estimates = [int(m) for m in re.findall(
        r"ebzip レベル %d で圧縮した後: 約 (\d+) バイト\(推定\)" % level,
        report)]
    packed = [os.path.getsize(os.path.join(out, d, "data", "honmon.ebz"))
              for d, _ in SUBBOOKS]
    label = " ".join(trim_args + [option])
    written = sum(os.path.getsize(os.path.join(here, name))
                  for here, _, names in os.walk(out) for name in names)
    book_line = re.search(re.escape(label) +
                          r" で作るブック: 約 (\d+) バイト\(推定\)", report)
    total_line = re.search(re.escape(label) +
                           r" の削除後: 約 (\d+) バイト\(推定\)", report)
    check(len(estimates) == len(packed) and book_line and total_line,
          "trimbook-info %s gave no estimate of each file, the book and "
          "the total:\n%s" % (label, report))
    pairs = list(zip(estimates, packed)) + [
        (int(book_line.group(1)), written),
        (int(total_line.group(1)), sum(packed))]
    for estimate, bytes_written in pairs:
        check(abs(estimate - bytes_written) <= 0.05 * bytes_written,
              "trimbook-info %s estimated %d bytes, trimbook wrote %d" %
              (label, estimate, bytes_written))


def cmd_booktrim(args):
    trim_args, removed = CASES[args.case]
    sample = os.path.abspath(args.sample)
    plain_book = os.path.join(sample, "book")
    work = os.path.abspath(args.work)
    trimbook = os.path.abspath(args.trimbook)
    ebcheck = os.path.abspath(args.ebcheck)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    book = plain_book
    if args.level is not None:
        book = os.path.join(work, "zbook")
        os.makedirs(book)
        p = run(["ebzip", "--level", str(args.level), "--keep",
                 "--force-overwrite", "--quiet", "--output-directory", book,
                 plain_book])
        check(p.returncode == 0, "ebzip failed: " + p.stderr.decode())
        check(not os.path.exists(os.path.join(book, "SUBONE", "data",
                                              "honmon")),
              "ebzip left the text file uncompressed")
    before = tree(book)
    out = os.path.join(work, "out")
    out_args = []
    if args.out_level is not None:
        out_args = ["-l%d" % args.out_level, "-j%d" % args.threads]
    messages = trim_book(trimbook, trim_args + out_args, book, out, work)
    check(tree(book) == before, "the input book was changed")
    check("ebzip" in messages or args.level is None,
          "no hint that ebzip can compress the new book again")
    after = tree(out)

    # Every file but the text files is a copy, with its mode and time.
    texts = {text_file_of(book, d) for d, _ in SUBBOOKS}
    for path, node in before.items():
        if path in texts:
            continue
        check(path in after, "%s was not copied" % path)
        check(after[path] == node, "%s differs from the input" % path)
    line_removal = args.variant == "line_removal"
    plain_texts = out
    if args.out_level is not None:
        # The same trim written plain, and the compressed one ebunzip'ed:
        # byte for byte the same text files.
        plain_out = os.path.join(work, "out-plain")
        trim_book(trimbook, trim_args, book, plain_out, work)
        plain_texts = os.path.join(work, "out-unzipped")
        os.makedirs(plain_texts)
        p = run(["ebunzip", "--keep", "--force-overwrite", "--quiet",
                 "--output-directory", plain_texts, out])
        check(p.returncode == 0, "ebunzip failed: " + p.stderr.decode())
        for directory, _ in SUBBOOKS:
            packed = os.path.join(out, directory, "data", "honmon.ebz")
            check(os.path.isfile(packed), "no compressed text " + packed)
            with open(packed, "rb") as f:
                header = f.read(22)
            check(header[:5] == b"EBZip" and
                  header[5] == 0x10 | args.out_level,
                  "%s is not ebzip level %d" % (packed, args.out_level))
            a = os.path.join(plain_texts, directory, "data", "honmon")
            b = os.path.join(plain_out, directory, "data", "honmon")
            with open(a, "rb") as f, open(b, "rb") as g:
                check(f.read() == g.read(),
                      "%s: ebunzip of the compressed trim differs from the "
                      "plain trim" % directory)
    if args.out_level is not None and args.info:
        check_ebzip_estimates(os.path.abspath(args.info), trim_args,
                              args.out_level, book, out)
    report = []
    for index, (directory, part) in enumerate(SUBBOOKS):
        source = os.path.join(plain_book, directory, "data", "honmon")
        target = os.path.join(plain_texts, directory, "data", "honmon")
        check(os.path.isfile(target), "no trimmed text file " + target)
        sizes = check_book_file(source, target, removed)
        queries = os.path.join(sample, part, "queries.txt")
        orig = read_book(ebcheck, plain_book, queries, index)
        trimmed = read_book(ebcheck, out, queries, index)
        compare("subbook of reading %d" % index, orig.header.get("subbook"),
                trimmed.header.get("subbook"))
        counts = compare_readings(orig, trimmed, removed, line_removal)
        report.append("%s %d -> %d bytes, %d searches" % (
            directory, sizes[0], sizes[1], counts["searches compared"]))

    if args.level is not None:
        # The same text files as trimming the decompressed book.
        unzipped = os.path.join(work, "unzipped")
        os.makedirs(unzipped)
        p = run(["ebunzip", "--keep", "--force-overwrite", "--quiet",
                 "--output-directory", unzipped, book])
        check(p.returncode == 0, "ebunzip failed: " + p.stderr.decode())
        out2 = os.path.join(work, "out-of-unzipped")
        trim_book(trimbook, trim_args, unzipped, out2, work)
        for directory, _ in SUBBOOKS:
            a = os.path.join(plain_texts, directory, "data", "honmon")
            b = os.path.join(out2, directory, "data", "honmon")
            with open(a, "rb") as f, open(b, "rb") as g:
                check(f.read() == g.read(),
                      "%s differs from the trim of the ebunzip'ed book" %
                      directory)
    if args.info:
        check_compare(os.path.abspath(args.info), book, out, trim_args)
    print("%s %s level %s: %s" % (args.variant, " ".join(trim_args) or
                                  "(default)", args.level, "; ".join(report)))
    return 0


EPWING_HINTS = {"epwing": 0x11, "epwing6": 0x12}


def epwing_catalog(plain_catalog, hint, count):
    """The FreePWING catalog (version 1) as version 2 with a second table
    naming HONMON2 in the given compression for every subbook."""
    entries = 16 + 164 * count
    out = bytearray(plain_catalog[:entries])
    out[2:4] = (2).to_bytes(2, "big")
    for _ in range(count):
        entry = bytearray(164)
        entry[4:12] = b"HONMON2 "
        entry[55] = hint
        out += entry
    return bytes(out)


def check_info_alone(info, trim_args, option, packed, plain, work):
    """trimbook-info with -e or -e6 on the packed text file alone reports
    what it reports on the plain file, but for the form line. Both are
    given by the same name from a folder of their own, so that the file
    name in the report is the same."""
    reports = []
    for name, source, options in (("plain", plain, []),
                                  ("packed", packed, [option])):
        folder = os.path.join(work, name)
        os.makedirs(folder)
        shutil.copyfile(source, os.path.join(folder, "HONMON2"))
        p = run([info] + options + trim_args + ["HONMON2"], cwd=folder,
                env=dict(os.environ, LC_ALL="C.UTF-8"))
        check(p.returncode == 0 and not p.stderr,
              "trimbook-info %s on the %s file: status %d, %s" % (
                  " ".join(options), name, p.returncode,
                  p.stderr.decode(errors="replace")))
        reports.append(p.stdout.decode())
    plain_report, packed_report = reports
    form = "本文の形式: 圧縮なし\n"
    check(form in plain_report, "no plain form line in " + plain_report)
    stored = os.path.getsize(packed)
    packed_form = "本文の形式: %s の圧縮形式(ファイルは %d バイト)\n" % (
        "EPWING V6" if option == "-e6" else "EPWING", stored)
    # With a list it also warns that trimbook without -l writes the text
    # out plain, larger than the packed file.
    grows = re.compile(r"警告: HONMON2 は圧縮されていますが、-l がないため"
                       r"新しい本文ファイルは圧縮せずに書かれ、%d バイトから "
                       r"\d+ バイトに大きくなります。圧縮して書くには "
                       r"-l<0-5> を付けてください\n" % stored)
    check(bool(grows.search(packed_report)) == bool(trim_args),
          "trimbook-info %s %s: the warning of a larger plain output is %s"
          % (option, " ".join(trim_args),
             "there" if grows.search(packed_report) else "missing"))
    packed_report = grows.sub("", packed_report)
    check(packed_report == plain_report.replace(form, packed_form),
          "trimbook-info %s reports the packed file otherwise:\n%s" % (
              option, packed_report))


def cmd_epwingtrim(args):
    """The two-subbook FreePWING book with every text file in the publishers'
    EPWING compression: EB Library reads the packed files as the plain
    ones, and trimbook trims the book (and each file alone) to the same
    bytes and readings as the plain book."""
    trim_args, removed = CASES[args.case]
    sample = os.path.abspath(args.sample)
    plain_book = os.path.join(sample, "book")
    work = os.path.abspath(args.work)
    trimbook = os.path.abspath(args.trimbook)
    ebcheck = os.path.abspath(args.ebcheck)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    book = os.path.join(work, "ebook")
    shutil.copytree(plain_book, book, symlinks=True)
    option = "-e6" if args.form == "epwing6" else "-e"
    for directory, _ in SUBBOOKS:
        text = os.path.join(book, text_file_of(book, directory))
        packed = os.path.join(os.path.dirname(text), "HONMON2")
        pack = [os.path.abspath(args.pack)]
        if args.form == "epwing6":
            pack.append("-6")
        p = run(pack + [text, packed])
        check(p.returncode == 0, "epwing_pack failed: " + p.stderr.decode())
        p = run([os.path.abspath(args.zio_compare), args.form, packed, text])
        check(p.returncode == 0, "EB Library reads %s otherwise: %s" % (
            packed, p.stderr.decode()))
        os.remove(text)
    catalog = os.path.join(book, "catalogs")
    with open(catalog, "rb") as f:
        plain_catalog = f.read()
    with open(catalog, "wb") as f:
        f.write(epwing_catalog(plain_catalog, EPWING_HINTS[args.form],
                               len(SUBBOOKS)))

    out = os.path.join(work, "out")
    messages = trim_book(trimbook, trim_args, book, out, work)
    check("EPWING" in messages, "no line that the text is read decompressed")
    out_plain = os.path.join(work, "out-plain")
    trim_book(trimbook, trim_args, plain_book, out_plain, work)
    with open(os.path.join(out, "catalogs"), "rb") as f:
        new_catalog = f.read()
    check(new_catalog == epwing_catalog(plain_catalog, 0, len(SUBBOOKS)),
          "the new catalog is not the old one with plain text hints")
    report = []
    for index, (directory, part) in enumerate(SUBBOOKS):
        data = os.path.join(directory, "data")
        trimmed = os.path.join(out, data, "HONMON2")
        plain_trim = os.path.join(out_plain, text_file_of(out_plain,
                                                          directory))
        with open(trimmed, "rb") as f, open(plain_trim, "rb") as g:
            check(f.read() == g.read(),
                  "%s differs from the trim of the plain book" % trimmed)
        single = os.path.join(work, "single-%d" % index)
        p = run([trimbook] + trim_args +
                [option, os.path.join(book, data, "HONMON2"), single],
                cwd=work)
        check(p.returncode == 0, "single-file trim with %s failed" % option)
        with open(single, "rb") as f, open(plain_trim, "rb") as g:
            check(f.read() == g.read(),
                  "%s alone trims otherwise than in the book" % directory)
        if args.info:
            check_info_alone(os.path.abspath(args.info), trim_args, option,
                             os.path.join(book, data, "HONMON2"),
                             os.path.join(plain_book,
                                          text_file_of(plain_book, directory)),
                             os.path.join(work, "info-%d" % index))
        queries = os.path.join(sample, part, "queries.txt")
        orig = read_book(ebcheck, plain_book, queries, index)
        packed = read_book(ebcheck, book, queries, index)
        compare_lines("subbook %s through EB Library's EPWING reader" %
                      directory, orig.raw, packed.raw)
        want = read_book(ebcheck, out_plain, queries, index)
        got = read_book(ebcheck, out, queries, index)
        compare_lines("trimmed subbook %s" % directory, want.raw, got.raw)
        counts = compare_readings(orig, got, removed,
                                  args.variant == "line_removal")
        report.append("%s %d searches" % (directory,
                                          counts["searches compared"]))
    if args.info:
        check_compare(os.path.abspath(args.info), book, out, trim_args)
    print("%s %s %s: %s" % (args.variant, args.form,
                            " ".join(trim_args) or "(default)",
                            "; ".join(report)))
    return 0


def cmd_ebbook(args):
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    plain_book = os.path.join(work, "eb")
    p = run([os.path.abspath(args.mkbook), "--eb-book", plain_book])
    check(p.returncode == 0, "mkbook failed: " + p.stderr.decode())
    book = plain_book
    if args.level is not None:
        book = os.path.join(work, "ebz")
        os.makedirs(book)
        p = run(["ebzip", "--level", str(args.level), "--keep",
                 "--force-overwrite", "--quiet", "--output-directory", book,
                 plain_book])
        check(p.returncode == 0, "ebzip failed: " + p.stderr.decode())
        check(os.path.isfile(os.path.join(book, "SAMPLE1", "START.ebz")),
              "ebzip did not compress START")
    queries = os.path.join(work, "queries.txt")
    with open(queries, "w", encoding="utf-8") as f:
        f.write("あいう\n")
    out = os.path.join(work, "out")
    trimbook = os.path.abspath(args.trimbook)
    trim_book(trimbook, ["-d"], book, out, work)
    if args.info:
        check_compare(os.path.abspath(args.info), book, out, ["-d"])
    check(open(os.path.join(book, "CATALOG"), "rb").read() ==
          open(os.path.join(out, "CATALOG"), "rb").read(),
          "CATALOG was not copied")
    for index, directory in enumerate(("SAMPLE1", "SAMPLE2")):
        single = os.path.join(work, "single-%d" % index)
        p = run([trimbook, "-d", os.path.join(plain_book, directory, "START"),
                 single], cwd=work)
        check(p.returncode == 0, "single-file trim failed")
        with open(single, "rb") as f, \
                open(os.path.join(out, directory, "START"), "rb") as g:
            check(f.read() == g.read(),
                  "%s/START differs from a single-file trim" % directory)
        orig = read_book(args.ebcheck, plain_book, queries, index)
        trimmed = read_book(args.ebcheck, out, queries, index)
        compare_lines("EB subbook %s" % directory, orig.raw, trimmed.raw)
        check(len(orig.walk) > 0, "the EB subbook shows no entries")
    # The second subbook alone: EB Library sees one subbook, which reads as
    # the second one of the original.
    only = os.path.join(work, "only-second")
    trim_book(trimbook, ["-d", "-Ssample2"], book, only, work)
    if args.info:
        check_compare(os.path.abspath(args.info), book, only, ["-d"])
    check(not os.path.exists(os.path.join(only, "SAMPLE1")),
          "SAMPLE1 was copied")
    orig = read_book(args.ebcheck, plain_book, queries, 1)
    trimmed = read_book(args.ebcheck, only, queries, 0)
    check(trimmed.header.get("book") == "EB, 1 subbook(s)",
          "EB Library sees %s" % trimmed.header.get("book"))
    def without_book_line(text):
        return "\n".join(line for line in text.splitlines()
                         if not line.startswith("book:"))
    compare_lines("EB subbook SAMPLE2 alone", without_book_line(orig.raw),
                  without_book_line(trimmed.raw))
    print("EB book level %s: both subbooks read alike, and the second alone"
          % args.level)
    return 0


def mkbook_in_fresh_work(args, option, name):
    """An empty --work directory holding the book that mkbook OPTION makes
    as NAME; returns both paths."""
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    book = os.path.join(work, name)
    p = run([os.path.abspath(args.mkbook), option, book])
    check(p.returncode == 0, "mkbook failed: " + p.stderr.decode())
    return work, book


def cmd_readon(args):
    """The EB book whose body text reads on past its component, trimmed in
    book mode plain and with -l: ebunzip of the compressed book gives the
    plain trim's START byte for byte, of the size trimbook-info predicts,
    and EB Library reads the compressed book as the plain one."""
    work, book = mkbook_in_fresh_work(args, "--read-on-book", "eb")
    queries = os.path.join(work, "queries.txt")
    with open(queries, "w", encoding="utf-8") as f:
        f.write("w1000\nw1119\n")
    trimbook = os.path.abspath(args.trimbook)
    trim_args = ["-dD2"]
    plain = os.path.join(work, "plain")
    trim_book(trimbook, trim_args, book, plain, work)
    packed = os.path.join(work, "packed")
    trim_book(trimbook, trim_args + ["-l1", "-j2"], book, packed, work)
    check(os.path.isfile(os.path.join(packed, "SAMPLE1", "START.ebz")),
          "the compressed trim has no START.ebz")
    unzipped = os.path.join(work, "unzipped")
    os.makedirs(unzipped)
    p = run(["ebunzip", "--keep", "--force-overwrite", "--quiet",
             "--output-directory", unzipped, packed])
    check(p.returncode == 0, "ebunzip failed: " + p.stderr.decode())
    with open(os.path.join(plain, "SAMPLE1", "START"), "rb") as f:
        plain_start = f.read()
    with open(os.path.join(unzipped, "SAMPLE1", "START"), "rb") as f:
        check(f.read() == plain_start,
              "ebunzip of the compressed trim differs from the plain trim")
    _, report, _ = info(os.path.abspath(args.info), trim_args,
                        os.path.join(book, "SAMPLE1", "START"))
    check(predicted_bytes(report, trim_args) == len(plain_start),
          "trimbook-info predicted %d bytes, trimbook wrote %d" %
          (predicted_bytes(report, trim_args), len(plain_start)))
    plain_reading = read_book(args.ebcheck, plain, queries)
    packed_reading = read_book(args.ebcheck, packed, queries)
    check(len(plain_reading.walk) > 0, "the trimmed book shows no entries")
    compare_lines("the compressed trim", plain_reading.raw,
                  packed_reading.raw)
    print("read-on text: %d bytes plain and after ebunzip, %d entries "
          "read alike" % (len(plain_start), len(plain_reading.walk)))
    return 0


# --------------------------------------------------------------------------
# Choosing subbooks (-S) and font heights (-F) of a FreePWING book of three
# subbooks, read back through EB Library.

THREE = (("subone", "one"), ("subtwo", "two"), ("subthree", "three"))


def fonts_of(reading):
    return reading.header.get("fonts", "").split()


def name_fonts(catalogs, entry, fields):
    """Puts font names into the first-table fields (height index -> wide,
    narrow) of one catalog entry."""
    data = bytearray(open(catalogs, "rb").read())
    at = 16 + entry * 164
    for index, (wide, narrow) in fields.items():
        data[at + 100 + index * 8: at + 108 + index * 8] = wide.ljust(8, b"\0")
        data[at + 132 + index * 8: at + 140 + index * 8] = \
            narrow.ljust(8, b"\0")
    open(catalogs, "wb").write(bytes(data))


def cmd_subbooks(args):
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    sample = os.path.join(work, "sample")
    p = run([os.path.join(HERE, "make_book_of_subbooks.sh"), sample,
             "60", "90", "70"])
    check(p.returncode == 0, "making the book failed: " + p.stderr.decode())
    book = os.path.join(sample, "book")
    # The first subbook also gets fonts of 24 and 48 dots from the book
    # builder, named in the catalog's fields of those heights.
    p = run([os.path.abspath(args.mkbook), "--font-files",
             os.path.join(book, "SUBONE", "gaiji")])
    check(p.returncode == 0, "mkbook --font-files failed")
    name_fonts(os.path.join(book, "catalogs"), 0,
               {1: (b"GAI24F", b"GAI24H"), 3: (b"GAI48F", b"GAI48H")})
    # The other subbooks reach fonts through symbolic links into the first
    # one's directory: the second its 16-dot font files, the third its
    # whole gaiji directory. A new book without the first subbook must hold
    # copies of them, or EB Library finds no fonts there.
    for name in ("gai16f", "gai16h"):
        linked_font = os.path.join(book, "subtwo", "gaiji", name)
        os.remove(linked_font)
        os.symlink(os.path.join("..", "..", "SUBONE", "gaiji", name),
                   linked_font)
    linked_gaiji = os.path.join(book, "SUBTHREE", "gaiji")
    shutil.rmtree(linked_gaiji)
    os.symlink(os.path.join("..", "SUBONE", "gaiji"), linked_gaiji)
    ebcheck = os.path.abspath(args.ebcheck)
    trimbook = os.path.abspath(args.trimbook)
    line_removal = args.variant == "line_removal"

    def queries(part):
        return os.path.join(sample, part, "queries.txt")

    originals = [read_book(ebcheck, book, queries(part), i)
                 for i, (_, part) in enumerate(THREE)]
    check(fonts_of(originals[0]) == ["16", "24", "48"],
          "the original shows fonts %s" % fonts_of(originals[0]))
    report = []
    cases = [
        (["-SSUBTWO"], [1], None),
        (["-SSUBTHREE"], [2], None),
        (["-Ssubthree,SubOne"], [0, 2], None),
        (["-F16"], [0, 1, 2], ["16"]),
        (["-F24,48", "-SSUBONE"], [0], ["24", "48"]),
    ]
    for n, (options, kept, fonts) in enumerate(cases):
        out = os.path.join(work, "out-%d" % n)
        # "-d" keeps every component: what changes is only what -S and -F
        # choose (this book's text files hold no font components).
        trim_book(trimbook, ["-d"] + options, book, out, work)
        check_compare(os.path.abspath(args.info), book, out, ["-d"])
        # trimbook-info predicts the bytes of the new book (its files; a
        # link that stays counts nothing).
        written = sum(os.lstat(os.path.join(here, name)).st_size
                      for here, _, names in os.walk(out) for name in names
                      if not os.path.islink(os.path.join(here, name)))
        status, info_report, _ = info(os.path.abspath(args.info),
                                      ["-d"] + options, book)
        m = re.search(r"で作るブック: (\d+) バイト", info_report)
        check(m is not None and int(m.group(1)) == written,
              "%s: trimbook-info predicted %s, trimbook wrote %d bytes" % (
                  " ".join(options), m.group(1) if m else "nothing", written))
        for i, original in enumerate(originals):
            directory = THREE[i][0]
            present = os.path.isdir(os.path.join(out, directory.upper())) or \
                os.path.isdir(os.path.join(out, directory))
            check(present == (i in kept), "%s: %s is %s" % (
                " ".join(options), directory,
                "there" if present else "missing"))
        for position, i in enumerate(kept):
            trimmed = read_book(ebcheck, out, queries(THREE[i][1]), position)
            check(trimmed.header.get("book") ==
                  "EPWING, %d subbook(s)" % len(kept),
                  "%s: EB Library sees %s" % (" ".join(options),
                                               trimmed.header.get("book")))
            want_fonts = fonts if fonts is not None and i == 0 else \
                (["16"] if fonts is not None else fonts_of(originals[i]))
            check(fonts_of(trimmed) == want_fonts,
                  "%s: subbook %s shows fonts %s, expected %s" % (
                      " ".join(options), THREE[i][0], fonts_of(trimmed),
                      want_fonts))
            # Everything else reads as in the original subbook.
            trimmed.header["book"] = originals[i].header["book"]
            trimmed.header["fonts"] = originals[i].header["fonts"]
            counts = compare_readings(originals[i], trimmed, set(),
                                      line_removal)
            report.append("%s %s: %d searches" % (
                " ".join(options), THREE[i][0], counts["searches compared"]))
        # No link of the new book leads nowhere.
        for here, _, names in os.walk(out):
            for name in names:
                check(os.path.exists(os.path.join(here, name)),
                      "%s: %s leads nowhere" % (" ".join(options),
                                                os.path.join(here, name)))
    print("; ".join(report))
    return 0


# Option sets of the media book: the removal list and which kinds stay.
MEDIA_CASES = {
    "default": ([], False, False),
    "keep_all": (["-d"], True, True),
    "no_graphics": (["-dD2"], False, True),
    "no_sound": (["-dD8"], True, False),
    "reference_lines": (["-r"], False, False),
}
MEDIA_ITEM = re.compile(r"<(color-bmp|color-jpeg|wave) ([^>]*)>")
MEDIA_TAG = re.compile(
    r"<(color-bmp|color-jpeg|wave) ([^>]*)>|</(color-graphic|wave)>")


def kept_media_items(reading, graphics, sound):
    """The items that stay: of a kept kind, and not inside the caption of
    a removed item, which goes whole."""
    kept = []
    for text in reading.walk:
        open_items = []
        for m in MEDIA_TAG.finditer(text):
            if m.group(3):
                if open_items:
                    open_items.pop()
                continue
            kind = m.group(1)
            stays = (sound if kind == "wave" else graphics) and all(open_items)
            if stays:
                kept.append((kind, m.group(2)))
            open_items.append(stays)
    return kept
REFERENCE_TARGET = re.compile(r'</ref -> "(.*?)">')


def media_items(reading):
    return [(kind, detail) for text in reading.walk
            for kind, detail in MEDIA_ITEM.findall(text)]


def reference_targets(reading):
    return [target for text in reading.walk
            for target in REFERENCE_TARGET.findall(text)]


def catalog_subbooks(path):
    """(text hint, {kind: name}) for each subbook of a CATALOGS."""
    data = open(path, "rb").read()
    count = struct.unpack(">H", data[0:2])[0]
    second = 16 + count * 164
    result = []
    for i in range(count):
        entry = data[second + i * 164: second + (i + 1) * 164]
        data_types = struct.unpack(">H", entry[41:43])[0]
        files = {}
        for bits, at in ((data_types & 3, 44), ((data_types >> 8) & 3, 56)):
            name = entry[at:at + 8].split(b" ")[0].rstrip(b"\0").decode()
            if bits and name:
                files.setdefault({1: "sound", 2: "graphic"}[bits], name)
        result.append((entry[55], files))
    return result


def cmd_mediabook(args):
    work, book = mkbook_in_fresh_work(args, "--media-book", "in")
    queries = os.path.join(work, "queries.txt")
    open(queries, "w").close()
    data = os.path.join("MEDIA", "DATA")
    originals = [read_book(args.ebcheck, book, queries, i) for i in (0, 1)]
    for i, reading in enumerate(originals):
        items = media_items(reading)
        check(len(items) == (10, 6)[i],
              "subbook %d: %d graphics and sounds read" % (i, len(items)))
        check(not any("error" in d for _, d in items),
              "subbook %d: EB Library fails on a graphic or sound of the "
              "input: %s" % (i, items))
        check(len(set(items)) >= (8, 5)[i],
              "subbook %d: the items read alike" % i)
    trimbook = os.path.abspath(args.trimbook)
    for case, (options, graphics, sound) in sorted(MEDIA_CASES.items()):
        if "-r" in options and args.variant != "line_removal":
            continue
        out = os.path.join(work, "out-" + case)
        stderr = trim_book(trimbook, options, book, out, work)
        if args.info:
            check_compare(os.path.abspath(args.info), book, out, options)
        for i, original in enumerate(originals):
            trimmed = read_book(args.ebcheck, out, queries, i)
            want = kept_media_items(original, graphics, sound)
            compare_lines("%s: subbook %d, graphics and sounds" % (case, i),
                          "\n".join("%s %s" % item for item in want),
                          "\n".join("%s %s" % item
                                    for item in media_items(trimmed)))
            if "-r" not in options:
                check(reference_targets(trimmed) ==
                      reference_targets(original),
                      "%s: subbook %d: references lead elsewhere" % (case, i))
        present = set(os.listdir(os.path.join(out, data)))
        # HONMONG holds the graphics of both subbooks and the sound of the
        # second; HONMONS the sound of the first.
        want_files = {"HONMON2", "HONMON3"}
        if graphics or sound:
            want_files.add("HONMONG")
        if sound:
            want_files.add("HONMONS")
        check(present == want_files,
              "%s: the new book holds %s, not %s" % (
                  case, sorted(present), sorted(want_files)))
        for name in ("HONMONG", "HONMONS"):
            if name in want_files:
                check(open(os.path.join(book, data, name), "rb").read() ==
                      open(os.path.join(out, data, name), "rb").read(),
                      "%s: %s is not a copy" % (case, name))
            else:
                kind = "カラー画像" if name == "HONMONG" else "音声"
                line = "%sのファイル %s は" % (
                    kind, os.path.join(book, data, name))
                check(line in stderr, "%s: the summary does not name the "
                      "left-out %s" % (case, name))
        stale = os.path.join(book, data, "HONMON3") + " は新しい本文ファイル"
        check(stale in stderr,
              "%s: the left-out stale HONMON3 is not named" % case)
        for i, (hint, files) in enumerate(
                catalog_subbooks(os.path.join(out, "CATALOGS"))):
            for kind, name in files.items():
                check(name in present, "%s: subbook %d's catalog names %s "
                      "%s, which is gone" % (case, i, kind, name))
            check(hint == 0, "%s: subbook %d's text hint is %02x" %
                  (case, i, hint))
        print("media book, %s: every kept graphic and sound reads alike"
              % case)
    single = os.path.join(work, "single")
    p = run([trimbook, os.path.join(book, data, "HONMON2"), single], cwd=work,
            env=SHIFT_JIS_LOCALE)
    check(p.returncode == 0, "single-file trim of HONMON2 failed")
    note = "このような本はブックのディレクトリごと処理してください"
    check(note.encode("cp932") in p.stderr,
          "a single-file trim does not say how it took the media positions")
    return 0


# Choices of -G on the graphics book and the pictures each keeps, by the
# bytes EB Library reads for them: 822 (BMP 16x16, in line), 1782 (BMP
# 24x24, in line and a figure of the menu), 6100 (JPEG 320x240, a figure
# whose caption draws the 300 in line), 900 (JPEG 40x30, a figure), 5000
# (BMP 640x480, a figure of the menu), 300 (JPEG 16x16, in line). The text
# draws four graphics in line (822 twice); the last column is how many of
# them go, as the warning says.
GRAPHICS_CASES = {
    "in_line": (["-Gi"], {822, 1782, 300}, 0),
    "bytes": (["-G1000"], {822, 900, 300}, 1),
    "pixels": (["-G50x50"], {822, 1782, 900, 300}, 0),
    "large_pixels": (["-G400x300"], {822, 1782, 6100, 900, 300}, 0),
    "in_line_or_bytes": (["-Gi,1000"], {822, 1782, 900, 300}, 0),
    "every_picture": (["-G99999999"], {822, 1782, 6100, 900, 5000, 300}, 0),
    "none": (["-G1"], set(), 4),
}
# Lists without -G: any list warns of the graphics drawn in line, which go
# with every one; the default set, which nobody gave, does not.
GRAPHICS_WARNING_LISTS = {"keep_all": (["-d"], 4), "no_graphics": (["-dD2"], 4),
                          "default": ([], 0)}
IN_LINE_WARNING = re.compile(r"\(1F3C\)(\d+) ")


def in_line_warning(stderr):
    """The count of the warning of graphics drawn in line, 0 without one."""
    found = IN_LINE_WARNING.findall(stderr)
    check(len(found) <= 1, "the warning comes more than once: " + stderr)
    return int(found[0]) if found else 0
GRAPHIC_OPENS = {"<color-bmp ": "figure", "<color-jpeg ": "figure",
                 "<inline-bmp ": "in_line", "<inline-jpeg ": "in_line"}
GRAPHIC_CLOSES = {"</color-graphic>": "figure",
                  "</inline-graphic>": "in_line"}


def expected_graphics_text(text, kept, line_removal):
    """`text` of the graphics book as the trim that keeps the pictures of
    the sizes in `kept` must show it: a removed graphic becomes one filler
    of its length, caption included; one drawn in line a marked filler,
    which shows the marker in both builds.  (No newline of this book lies
    between a removed graphic and a media structure of another kind.)"""
    root = parse(text, GRAPHIC_OPENS, GRAPHIC_CLOSES)

    def size(node):
        return int(node[1].split()[1])

    def words(nodes):
        return sum(11 + words(n[2]) if isinstance(n, tuple) else 1
                   for n in nodes)

    def show(nodes):
        out = ""
        for node in nodes:
            if not isinstance(node, tuple):
                out += node
            elif size(node) in kept:
                out += node[1] + show(node[2]) + node[3]
            elif node[0] == "in_line" and line_removal:
                out += "→□"
            else:
                out += filler(words([node]), line_removal)
        return out
    return show(root)


def cmd_graphicsbook(args):
    work = os.path.abspath(args.work)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    for layout in ("text file", "graphic file"):
        check_graphics_layout(args, os.path.join(work, layout.split()[0]),
                              layout == "graphic file")
    return 0


def check_graphics_layout(args, work, graphic_file):
    """The graphics book with its graphics in the text file's 0xD2 or in a
    graphic file of their own, trimmed with every choice."""
    os.makedirs(work)
    book = os.path.join(work, "in")
    p = run([os.path.abspath(args.mkbook),
             "--graphic-file-book" if graphic_file else "--graphics-book",
             book])
    check(p.returncode == 0, "mkbook failed: " + p.stderr.decode())
    layout = "graphic file" if graphic_file else "text file"
    queries = os.path.join(work, "queries.txt")
    open(queries, "w").close()
    original = read_book(args.ebcheck, book, queries)
    every = GRAPHICS_CASES["every_picture"][1]
    for case, (options, removed) in sorted(GRAPHICS_WARNING_LISTS.items()):
        stderr = trim_book(os.path.abspath(args.trimbook), options, book,
                           os.path.join(work, "list-" + case), work)
        _, report, _ = info(args.info, options, book)
        for program, said in (("trimbook", stderr), ("trimbook-info", report)):
            check(in_line_warning(said) == removed,
                  "%s, %s, %s: the warning counts %d graphics drawn in line, "
                  "not %d" % (layout, case, program, in_line_warning(said),
                              removed))
    texts = [original.header.get("menu", "")] + list(original.walk)
    sizes = [int(m) for t in texts
             for m in re.findall(r"<(?:color|inline)-\w+ (\d+) bytes", t)]
    check(sorted(sizes) == sorted([822, 1782, 1782, 6100, 900, 5000, 300]),
          "%s: the graphics book reads other pictures: %s" % (layout, sizes))
    line_removal = args.variant == "line_removal"
    data = os.path.join("GRAPHICS", "DATA")
    text_file = os.path.join(data, "HONMON")
    graphics_file = os.path.join(data, "HONMONG")
    measured = graphics_file if graphic_file else text_file
    input_bytes = os.path.getsize(os.path.join(book, measured))
    for case, (options, kept, removed) in sorted(GRAPHICS_CASES.items()):
        check(kept <= every, case + ": a size the book does not have")
        out = os.path.join(work, "out-" + case)
        stderr = trim_book(os.path.abspath(args.trimbook), options, book, out,
                           work)
        check(in_line_warning(stderr) == removed,
              "%s, %s: the warning counts %d graphics drawn in line, not %d"
              % (layout, case, in_line_warning(stderr), removed))
        if removed:
            check("-Gi" in stderr, case + ": the warning does not name -Gi")
        trimmed = read_book(args.ebcheck, out, queries)
        check_compare(os.path.abspath(args.info), book, out)
        compare("%s, %s: menu" % (layout, case),
                expected_graphics_text(original.header.get("menu", ""),
                                       kept, line_removal),
                trimmed.header.get("menu", ""))
        check(len(trimmed.walk) == len(original.walk),
              "%s, %s: %d entries walked, %d in the input" %
              (layout, case, len(trimmed.walk), len(original.walk)))
        for i, text in enumerate(original.walk):
            compare("%s, %s: walk %d" % (layout, case, i),
                    expected_graphics_text(text, kept, line_removal),
                    trimmed.walk[i])
        p = run(["ebinfo", out])
        check(p.returncode == 0, "%s, %s: ebinfo fails on the trimmed book"
              % (layout, case))
        # The kept pictures, each with its header, one after another: the
        # graphics take the blocks they need and no more.
        need = (sum(k + 8 for k in kept) + 2047) // 2048
        written = os.path.getsize(os.path.join(out, measured))
        # trimbook-info with the same choice predicts the size written.
        status, report, _ = info(args.info, options, book)
        predicted = re.findall(
            "-G%s で残る絵: (\\d+) 枚.*軽量化後の(?:図版ファイル|大きさ): (\\d+)"
            % re.escape(options[0][2:]), report)
        check(predicted == [(str(len(kept)), str(written))],
              "%s, %s: trimbook-info predicts %s, %d pictures and %d bytes "
              "are written" % (layout, case, predicted, len(kept), written))
        check(in_line_warning(report) == removed,
              "%s, %s: trimbook-info warns of %d graphics drawn in line, not "
              "%d" % (layout, case, in_line_warning(report), removed))
        if graphic_file:
            check(written == max(need, 1) * 2048,
                  "%s: the graphic file holds %d bytes for %d blocks"
                  % (case, written, need))
        else:
            rows = {e[0]: e for e in
                    directory(os.path.join(out, text_file))[1]}
            if kept:
                check(0xD2 in rows and rows[0xD2][2] == need,
                      "%s: the graphics component holds %s blocks, not %d"
                      % (case, rows.get(0xD2, (0, 0, None))[2], need))
            else:
                check(0xD2 not in rows, case + ": a graphics component stays")
        print("graphics book, %s, %s: %d pictures kept, %s %d bytes of %d"
              % (layout, case, len(kept), os.path.basename(measured), written,
                 input_bytes))

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("book")
    b.add_argument("--out", required=True)
    b.add_argument("--entries", type=int, default=200)
    b.add_argument("--nested", action="store_true",
                   help="items inside one another's captions in every entry")
    c = sub.add_parser("check")
    c.add_argument("--sample", required=True)
    c.add_argument("--ebcheck", required=True)
    t = sub.add_parser("trim")
    t.add_argument("--sample", required=True)
    t.add_argument("--ebcheck", required=True)
    t.add_argument("--trimbook", required=True)
    t.add_argument("--variant", required=True,
                   choices=["line_removal", "no_line_removal"])
    t.add_argument("--case", required=True, choices=sorted(CASES))
    t.add_argument("--work", required=True)
    t.add_argument("--info")
    t.add_argument("--cut-shared-start", action="store_true",
                   help="trim a copy whose 0x05 is cut two blocks short of "
                   "the 0x07 at its start block")
    d = sub.add_parser("damaged")
    d.add_argument("--sample", required=True)
    d.add_argument("--info", required=True)
    d.add_argument("--trimbook", required=True)
    d.add_argument("--work", required=True)
    bs = sub.add_parser("books")
    bs.add_argument("--out", required=True)
    bt = sub.add_parser("booktrim")
    bt.add_argument("--sample", required=True)
    bt.add_argument("--ebcheck", required=True)
    bt.add_argument("--trimbook", required=True)
    bt.add_argument("--variant", required=True,
                    choices=["line_removal", "no_line_removal"])
    bt.add_argument("--case", required=True, choices=sorted(CASES))
    bt.add_argument("--level", type=int)
    bt.add_argument("--out-level", type=int)
    bt.add_argument("--threads", type=int, default=1)
    bt.add_argument("--info")
    bt.add_argument("--work", required=True)
    ew = sub.add_parser("epwingtrim")
    ew.add_argument("--sample", required=True)
    ew.add_argument("--ebcheck", required=True)
    ew.add_argument("--trimbook", required=True)
    ew.add_argument("--pack", required=True)
    ew.add_argument("--zio-compare", required=True)
    ew.add_argument("--form", required=True, choices=sorted(EPWING_HINTS))
    ew.add_argument("--variant", required=True,
                    choices=["line_removal", "no_line_removal"])
    ew.add_argument("--case", required=True, choices=sorted(CASES))
    ew.add_argument("--work", required=True)
    ew.add_argument("--info", help="trimbook-info, to compare its report of "
                    "each packed file alone with -e/-e6 against the plain one")
    ro = sub.add_parser("readon")
    for name in ("--mkbook", "--ebcheck", "--trimbook", "--info", "--work"):
        ro.add_argument(name, required=True)
    eb = sub.add_parser("ebbook")
    eb.add_argument("--mkbook", required=True)
    eb.add_argument("--ebcheck", required=True)
    eb.add_argument("--trimbook", required=True)
    eb.add_argument("--level", type=int)
    eb.add_argument("--work", required=True)
    eb.add_argument("--info")
    sb = sub.add_parser("subbooks")
    sb.add_argument("--mkbook", required=True)
    sb.add_argument("--ebcheck", required=True)
    sb.add_argument("--trimbook", required=True)
    sb.add_argument("--variant", required=True)
    sb.add_argument("--info", required=True)
    sb.add_argument("--work", required=True)
    mb = sub.add_parser("mediabook")
    mb.add_argument("--mkbook", required=True)
    mb.add_argument("--ebcheck", required=True)
    mb.add_argument("--trimbook", required=True)
    mb.add_argument("--variant", required=True,
                    choices=["line_removal", "no_line_removal"])
    mb.add_argument("--work", required=True)
    mb.add_argument("--info")
    gb = sub.add_parser("graphicsbook")
    gb.add_argument("--mkbook", required=True)
    gb.add_argument("--ebcheck", required=True)
    gb.add_argument("--trimbook", required=True)
    gb.add_argument("--info", required=True)
    gb.add_argument("--variant", required=True,
                    choices=["line_removal", "no_line_removal"])
    gb.add_argument("--work", required=True)
    args = parser.parse_args()
    try:
        return {"book": cmd_book, "check": cmd_check, "trim": cmd_trim,
                "books": cmd_books, "ebbook": cmd_ebbook, "readon": cmd_readon,
                "booktrim": cmd_booktrim, "mediabook": cmd_mediabook,
                "graphicsbook": cmd_graphicsbook,
                "subbooks": cmd_subbooks, "epwingtrim": cmd_epwingtrim,
                "damaged": cmd_damaged}[args.command](args)
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
