#!/usr/bin/env python3
"""Sorts the differences that compare.sh kept (run it with --keep DIR) into
the two changes of behaviour where a build may differ from an older one on
purpose, and OTHER for everything else:

  A  components of 0 blocks at one start block share one plan row: fewer
     plan lines and start lines, the same status;
  B  a Text component whose scan read past its last block into the end of
     the file is copied instead of failing the run with the read failure;
     the run succeeds, or fails later at another component.

  explain_differences.py DIR
"""
import os
import re
import sys
root = sys.argv[1]
runs = os.path.join(root, 'runs')
classes = {}; examples = {}
zero_row = re.compile(r'^[0-9A-F]{2} +\d+ +\d+ +0 +\d+$')
def strip(lines):
    return [l for l in lines if not (zero_row.match(l) or l.endswith('ブロック数=0'))]
READ = ['ファイルの読み込みに失敗しました', '書籍ファイルの再構成を中止しました']
for case in sorted(os.listdir(runs)):
    d = os.path.join(runs, case)
    def rd(side, f):
        p = os.path.join(d, side, f)
        return open(p, 'rb').read() if os.path.exists(p) else None
    os_, ns = int(rd('old','status')), int(rd('new','status'))
    ol = rd('old','stderr').decode('cp932','replace').splitlines()
    nl = rd('new','stderr').decode('cp932','replace').splitlines()
    oo, no = rd('old','out'), rd('new','out')
    empty = strip(ol) != ol or strip(nl) != nl
    so, sn = strip(ol), strip(nl)
    tags = []
    if so == sn and os_ == ns and empty:
        tags.append('A empty rows shared; output ' + ('same' if oo == no else ('block 1 only' if oo and no and len(oo)==len(no) and oo[2048:]==no[2048:] else 'DIFFERS')))
    elif os_ == 1 and so[-2:] == READ and sn[:len(so)-2] == so[:-2]:
        starts = [l for l in so if l.startswith('ID=')]
        kind = 'text' if starts and 'テキスト' in starts[-1] else 'NOT TEXT'
        tags.append('B text (%s) read past its last block into the end of the file: copied; run then %s' % (kind, 'succeeds' if ns == 0 else 'fails later: ' + sn[-2]))
        if empty: tags.append('+A')
    else:
        tags.append('OTHER')
    c = ' '.join(tags)
    c = re.sub(r'\(ID=..\)|ブロック=\d+', '', c)
    classes[c] = classes.get(c, 0) + 1; examples.setdefault(c, case)
for c, n in sorted(classes.items()):
    print(n, c, '  e.g.', examples[c])
