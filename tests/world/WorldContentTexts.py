#!/usr/bin/env python3
"""The shared content's texts in both string tables: every text id that tests/world/WorldContent.h
names with its words (a quest's name, the region, place, description and objective, a title's
rank, a world marker's name) holds those
words in the window gallery's strings (tests/Gallery/data/GalleryStrings.txt) and in the local
world's (tests/world/Strings.txt), so that the gallery and the run show the same quests.

Usage: WorldContentTexts.py [ROOT]   (ROOT defaults to the tree this script sits in)
Exit 0 when they agree, 1 with the differences listed, 2 when a file cannot be read."""
import os
import re
import sys


def strings(path):
    """{id: text} of a string file ('ID TEXT' a line, '#' comments, a 'language' line)."""
    out = {}
    for line in open(path, encoding='utf-8').read().splitlines():
        w = line.split(' ', 1)
        if not line.strip() or line.lstrip().startswith('#') or not w[0].isdigit():
            continue
        out[int(w[0])] = w[1] if len(w) > 1 else ''
    return out


def shared(path):
    """[(id, words)] the header names: the quests' rows and the kQuest...Text / ...Words pairs."""
    text = open(path, encoding='utf-8').read()
    pairs = [(int(i), words) for i, words in re.findall(r'\{(?:-?[\d.]+f?, )+(\d+), L"([^"]*)"\}', text)]
    ids = dict(re.findall(r'kQuest(\w+)Text = (\d+);', text))
    words = dict(re.findall(r'kQuest(\w+)Words =\s*L"([^"]*)";', text))
    for name, i in ids.items():
        if name not in words:
            raise ValueError('kQuest%sText has no kQuest%sWords' % (name, name))
        pairs.append((int(i), words[name]))
    return pairs


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ('-h', '--help')):
        print(__doc__)
        return 0 if len(argv) == 2 and argv[1] in ('-h', '--help') else 1
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
    try:
        pairs = shared(os.path.join(root, 'tests/world/WorldContent.h'))
        tables = {name: strings(os.path.join(root, name))
                  for name in ('tests/Gallery/data/GalleryStrings.txt', 'tests/world/Strings.txt')}
    except (OSError, ValueError) as e:
        print('WorldContentTexts: %s' % e, file=sys.stderr)
        return 2
    if len(pairs) < 9:
        print('FAIL: the shared content names %d texts, fewer than its quests have' % len(pairs))
        return 1
    faults = 0
    for i, words in pairs:
        for name, table in tables.items():
            if table.get(i) != words:
                print('FAIL: %s: text %d is %r, the shared content says %r' % (name, i, table.get(i), words))
                faults += 1
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
