#!/usr/bin/env python3
"""Writes the source of the interop sample dictionary.

Usage: gen_entries.py OUTDIR [ENTRIES] [--nested]

Everything the FreePWING parser (fpwtrimbook) and fpwmake read is written
into OUTDIR, deterministically from the entry count alone:

  entries.txt            the dictionary source (UTF-8, see fpwtrimbook)
  cgraphs.txt, cg/*.bmp  colour graphics, tiny 24-bit BMP pictures
  sounds.txt, snd/*.wav  sounds, tiny 8-bit PCM WAVE files
  halfchar.txt, fullchar.txt, gaiji/*.xbm
                         half- and full-width external characters
  queries.txt            search terms for the reader-side checker (UTF-8):
                         one search per line, terms separated by a TAB
  headwords.txt          the headword of every entry, in entry order

Entry i gets a unique hiragana headword, a kanji spelling, for some entries
an ASCII alias, two keywords, a text with modifiers, external characters, a
cross reference to another entry and, for every fifth and every seventh
entry, a colour graphic and a sound.  Entries that have both put the graphic
and the sound on consecutive lines.

With --nested every entry also gets a line whose media and references lie
inside one another's captions, as FreePWING writes them: a graphic inside
a reference, a reference inside a graphic or a sound, a graphic inside a
sound, a sound inside a reference, and nestings two deep.
"""

import os
import re
import struct
import sys

KANA = ("あいうえおかきくけこさしすせそたちつてとなにぬねの"
        "はひふへほまみむめもらりるれろ")
KANJI = ("山川田森林空雨雪風花草木石金銀銅鉄火水土月日星海岩"
         "谷野原村町橋道門寺島湖池泉桜菊")
COLOURS = ["あか", "あお", "きいろ", "みどり", "しろ", "くろ", "むらさき",
           "ちゃいろ", "はいいろ", "ももいろ", "だいだい", "こん"]
GROUPS = ["どうぶつ", "しょくぶつ", "こうぶつ", "てんき", "ちけい",
          "たてもの", "どうぐ", "たべもの", "のりもの", "がっき",
          "いろもの", "かず", "じかん", "ばしょ", "ひと", "ことば",
          "うた", "え", "ほし", "うみ", "やま", "かわ", "もり", "そら",
          "ゆめ", "かぜ", "ひかり", "かげ", "おと", "におい"]
BASE = len(KANA)            # 40 syllables, 64000 three-syllable cores
assert BASE == 40 and len(KANJI) == BASE
MAX_ENTRIES = BASE ** 3
GRAPHICS = 400              # distinct pictures, reused cyclically
SOUNDS = 300                # distinct sounds, reused cyclically
HALF_CHARS = ["hclef", "hdot", "hbar"]
FULL_CHARS = ["fstar", "fring", "fgrid"]


def core_digits(i):
    # 7919 is prime and coprime to 40**3, so the cores are all different.
    v = (i * 7919 + 12345) % MAX_ENTRIES
    return [v // (BASE * BASE), (v // BASE) % BASE, v % BASE]


def headword(i):
    word = "".join(KANA[d] for d in core_digits(i))
    if i % 3 == 0:
        # A fourth syllable: longer words that share their prefix with
        # three-syllable ones.  Mixed so that it does not follow the third.
        word += KANA[(i * 2654435761 >> 16) % BASE]
    return word


def kanji(i):
    d = core_digits(i)
    return KANJI[d[0]] + KANJI[d[1]] + KANJI[d[2]]


def alias(i):
    # ASCII alias for every fourth entry; FreePWING stores it full width.
    if i % 4 != 0:
        return None
    v = i
    letters = ""
    for _ in range(4):
        letters += chr(ord("a") + v % 26)
        v //= 26
    return "tb" + letters


def tag(i):
    return "e%05d" % i


def graphic_name(i):
    return "g%03d" % ((i // 5) % GRAPHICS)


def sound_name(i):
    return "s%03d" % ((i // 7) % SOUNDS)


def nested_line(i, n):
    """A line whose items lie inside the captions of others."""
    j = (i * 17 + 3) % n
    ref = "{ref=" + tag(j) + "|"
    img = "{img=" + graphic_name(i * 3 + 1) + "|"
    snd = "{snd=" + sound_name(i * 5 + 2) + "|"
    kind = i % 7
    if kind == 0:
        body = ref + headword(j) + "の" + img + "図" + "}}"
    elif kind == 1:
        body = img + "図版、" + ref + headword(j) + "}を参照}"
    elif kind == 2:
        body = snd + "発音は" + ref + headword(j) + "}と同じ}"
    elif kind == 3:
        body = snd + "音と" + img + "図" + "}}"
    elif kind == 4:
        body = ref + "聞く" + snd + "音" + "}}"
    elif kind == 5:
        body = snd + ref + headword(j) + img + "絵" + "}}}"
    else:
        body = ref + img + "図と" + snd + "音" + "}}}"
    return "line 入れ子:" + body + "。"


def entry_lines(i, n, nested=False):
    word = headword(i)
    lines = ["entry " + tag(i)]
    head = word + " 【" + kanji(i) + "】"
    if i % 11 == 0:
        head += "{gf=" + FULL_CHARS[i % 3] + "}"
    lines.append("head " + head)
    lines.append("word " + word)
    lines.append("word " + kanji(i))
    if alias(i):
        lines.append("word " + alias(i))
    lines.append("key " + COLOURS[i % len(COLOURS)])
    lines.append("key " + GROUPS[i % len(GROUPS)])

    body = "{indent=2}" + kanji(i) + "のこと。"
    kind = i % 6
    if kind == 0:
        body += "{em|とくに大切}な語。"
    elif kind == 1:
        body += "化学式はＨ{sub|２}Ｏ、面積はｘ{sup|２}。"
    elif kind == 2:
        body += "{nobr|分割禁止の語句}を含む。"
    elif kind == 3:
        body += "{b|太字}と{i|斜体}の語。"
    elif kind == 4:
        body += "記号{gh=" + HALF_CHARS[i % 3] + "}と{gf=" + \
            FULL_CHARS[i % 3] + "}。"
    else:
        body += "{em|強調と{sup|上付き}}の入れ子。"
    lines.append("line " + body)
    if alias(i):
        lines.append("line 英語名 " + alias(i) + " (" + str(i) + ")")

    j = (i * 31 + 7) % n
    lines.append("line {indent=3}→{ref=" + tag(j) + "|" + headword(j) +
                 "}を参照。")
    if i % 13 == 0 and n > 1:
        k = (i + n // 2) % n
        lines.append("line 反対は{em|{ref=" + tag(k) + "|" + headword(k) +
                     "}}。")
    if i % 5 == 0 and i % 7 == 0:
        # Graphic and sound on consecutive lines.
        lines.append("line {img=" + graphic_name(i) + "|図版}")
        lines.append("line {snd=" + sound_name(i) + "|音声}")
    elif i % 5 == 0:
        if i % 2 == 0:
            lines.append("line 図:{img=" + graphic_name(i) + "|図}")
        else:
            lines.append("line {img=" + graphic_name(i) + "|図版を見る}" +
                         "の説明。")
    elif i % 7 == 0:
        lines.append("line 発音{snd=" + sound_name(i) + "|→音}")
    if nested:
        lines.append(nested_line(i, n))
    return lines


def menu_lines(n):
    shown = min(n, 12)
    lines = ["context menu",
             "entry m-top",
             "line {em|目次}",
             "line {ref=m-legend|凡例}",
             "line {ref=m-index|見出し語の一覧}",
             "line {ref=" + tag(0) + "|最初の項目}",
             "entry m-legend",
             "line 凡例",
             "line 見出しは{b|太字}、記号{gh=hclef}は外字。",
             "line 見本の図:{img=g000|図版}",
             "line 見本の音:{snd=s000|音声}",
             "line {ref=m-top|目次へ戻る}",
             "entry m-index"]
    for i in range(shown):
        lines.append("line {ref=" + tag(i) + "|" + headword(i) + "}")
    lines.append("line {ref=m-top|目次へ戻る}")
    return lines


def copyright_lines():
    return ["context copyright",
            "entry c-top",
            "line {em|試験用辞書}",
            "line この辞書は試験のために自動で作られた。",
            "line 著作権はありません。{ref=m-legend|凡例}を参照。"]


def write_bmp(path, i):
    width = 2 + i % 15
    height = 2 + (i * 7) % 13
    row = bytearray()
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(((i * 37 + x * 11) & 0xFF, (i * 53 + y * 17) & 0xFF,
                          (i * 91 + x * y) & 0xFF))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def write_wav(path, i):
    rate = 8000
    count = 160 + (i * 97) % 1200
    period = 8 + i % 24
    samples = bytes(128 + (40 if (t // (period // 2)) % 2 else -40)
                    for t in range(count))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    data = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt +
            b"data" + struct.pack("<I", len(samples)) + samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(data)) + data)


def write_xbm(path, name, width, height, seed):
    row_bytes = (width + 7) // 8
    data = []
    for y in range(height):
        for b in range(row_bytes):
            data.append((seed * 29 + y * 13 + b * 7) & 0xFF)
    with open(path, "w", encoding="ascii") as f:
        f.write("#define %s_width %d\n#define %s_height %d\n" %
                (name, width, name, height))
        f.write("static unsigned char %s_bits[] = {\n" % name)
        f.write(",\n".join("0x%02x" % v for v in data))
        f.write("};\n")


def main():
    args = sys.argv[1:]
    nested = "--nested" in args
    args = [a for a in args if a != "--nested"]
    if len(args) not in (1, 2):
        sys.exit("usage: gen_entries.py OUTDIR [ENTRIES] [--nested]")
    out = args[0]
    n = int(args[1]) if len(args) == 2 else 200
    if not 1 <= n <= MAX_ENTRIES:
        sys.exit("gen_entries.py: ENTRIES must be 1 to %d" % MAX_ENTRIES)
    for sub in ("cg", "snd", "gaiji"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)

    source = ["# trimbook interop dictionary, %d entries" % n, "context text"]
    for i in range(n):
        source += entry_lines(i, n, nested)
    source += menu_lines(n) + copyright_lines()
    source = "\n".join(source) + "\n"
    with open(os.path.join(out, "entries.txt"), "w", encoding="utf-8") as f:
        f.write(source)

    used_graphics = sorted(set(re.findall(r"\{img=(g\d+)", source)))
    with open(os.path.join(out, "cgraphs.txt"), "w") as f:
        for name in used_graphics:
            path = os.path.join("cg", name + ".bmp")
            write_bmp(os.path.join(out, path), int(name[1:]))
            f.write("%s\t%s\n" % (name, path))
    used_sounds = sorted(set(re.findall(r"\{snd=(s\d+)", source)))
    with open(os.path.join(out, "sounds.txt"), "w") as f:
        for name in used_sounds:
            path = os.path.join("snd", name + ".wav")
            write_wav(os.path.join(out, path), int(name[1:]))
            f.write("%s\t%s\n" % (name, path))
    for names, width, listing in ((HALF_CHARS, 8, "halfchar.txt"),
                                  (FULL_CHARS, 16, "fullchar.txt")):
        with open(os.path.join(out, listing), "w") as f:
            for seed, name in enumerate(names):
                path = os.path.join("gaiji", name + "16.xbm")
                write_xbm(os.path.join(out, path), name, width, 16,
                          seed + width)
                f.write("%s\t%s\n" % (name, path))

    with open(os.path.join(out, "headwords.txt"), "w",
              encoding="utf-8") as f:
        for i in range(n):
            f.write(headword(i) + "\n")
    # About 300 prefix and suffix searches, whatever the size.
    step = max(10, n // 300)
    with open(os.path.join(out, "queries.txt"), "w", encoding="utf-8") as f:
        for i in range(n):
            f.write(headword(i) + "\n")
            f.write(kanji(i) + "\n")
            if alias(i):
                f.write(alias(i) + "\n")
            if i % step == 0:
                f.write(headword(i)[:2] + "\n")    # prefix, several hits
                f.write(headword(i)[-2:] + "\n")   # suffix, several hits
        for c in COLOURS:
            f.write(c + "\n")
        for g in range(0, len(GROUPS), 3):
            f.write(GROUPS[g] + "\t" + COLOURS[g % len(COLOURS)] + "\n")
        f.write("ないごのことば\n")                # no hits anywhere


if __name__ == "__main__":
    main()
