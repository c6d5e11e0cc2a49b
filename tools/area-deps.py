#!/usr/bin/env python3
"""Lists the include lines that run from a lower area of the tree to a higher one.

The areas and their order come from a data file (tools/area-deps.txt): `level`
lines rank the areas from the top down, `door` lines name the files allowed to
include upward, `scan` lines the directories checked. Every `#include "area/..."`
line of a scanned source whose area stands on a higher level than the file's own
is an upward edge. Each one is printed as file:line with its two areas (marked
when the file is a door), then the count per area pair.

Exit status: 0 when every upward edge goes through a door, 1 when one does not,
2 when the data file is malformed or a scanned area has no level.

Usage: area-deps.py [--root DIR] [--deps FILE] [--summary]
  --root DIR   the tree to check (default: the one this script belongs to)
  --deps FILE  the data file (default: tools/area-deps.txt beside this script)
  --summary    print the counts per area pair only, not every include line
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


class Layout:
    def __init__(self):
        self.rank = {}    # area -> level, 0 the top
        self.doors = {}   # path relative to the root -> its role
        self.scan = []    # directories relative to the root


def read_layout(path):
    """The layout of a data file; raises ValueError on a malformed line."""
    layout = Layout()
    levels = 0
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            word, _, rest = line.partition(' ')
            rest = rest.strip()
            if word == 'level' and rest:
                for area in rest.split():
                    if area in layout.rank:
                        raise ValueError('%s:%d: area %s ranked twice' % (path, number, area))
                    layout.rank[area] = levels
                levels += 1
            elif word == 'door' and rest:
                file, _, role = rest.partition(' ')
                layout.doors[os.path.normpath(file)] = role.strip() or 'door'
            elif word == 'scan' and rest:
                layout.scan.extend(os.path.normpath(d) for d in rest.split())
            else:
                raise ValueError('%s:%d: cannot read "%s"' % (path, number, raw.rstrip('\n')))
    if not layout.rank:
        raise ValueError('%s: no level line' % path)
    if not layout.scan:
        raise ValueError('%s: no scan line' % path)
    return layout


def area_of_file(rel):
    """The area a file belongs to: engine/<area>/..., else its top directory."""
    parts = rel.split(os.sep)
    if parts[0] == 'engine':
        return parts[1] if len(parts) > 2 else None
    return parts[0]


def area_of_include(name):
    """The area an include names ("lu/lu.h", "../distmip/x.h"), or None."""
    parts = [p for p in name.replace('\\', '/').split('/') if p not in ('', '.', '..')]
    return parts[0] if len(parts) > 1 else None


def sources(root, layout):
    for top in layout.scan:
        base = os.path.join(root, top)
        for directory, subdirs, files in os.walk(base):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def scan(root, layout):
    """(edges, unranked): every upward edge as (file, line, from, to) and the
    areas met that the layout does not rank."""
    edges, unranked = [], set()
    engine_areas = set()
    engine = os.path.join(root, 'engine')
    if os.path.isdir(engine):
        engine_areas = {d for d in os.listdir(engine) if os.path.isdir(os.path.join(engine, d))}
    for rel in sources(root, layout):
        own = area_of_file(rel)
        if own is None:
            continue
        if own not in layout.rank:
            unranked.add(own)
            continue
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                to = area_of_include(m.group(1))
                if to is None or to == own:
                    continue
                if to not in layout.rank:
                    if to in engine_areas:
                        unranked.add(to)
                    continue
                if layout.rank[to] < layout.rank[own]:
                    edges.append((rel, number, own, to))
    return edges, unranked


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.dirname(here),
                        help='the tree to check (default: the one this script belongs to)')
    parser.add_argument('--deps', default=os.path.join(here, 'area-deps.txt'),
                        help='the layout file (default: tools/area-deps.txt beside this script)')
    parser.add_argument('--summary', action='store_true',
                        help='print the counts per area pair only, not every include line')
    args = parser.parse_args(argv)
    try:
        layout = read_layout(args.deps)
    except (OSError, ValueError) as e:
        print('area-deps: %s' % e, file=sys.stderr)
        return 2
    edges, unranked = scan(args.root, layout)
    if unranked:
        for area in sorted(unranked):
            print('area-deps: area "%s" has no level in %s' % (area, args.deps), file=sys.stderr)
        return 2

    pairs = {}  # (from, to) -> [count, through a door]
    outside = 0
    if edges and not args.summary:
        print('Upward includes (file:line: from -> to):')
    for rel, number, own, to in edges:
        door = layout.doors.get(os.path.normpath(rel))
        count = pairs.setdefault((own, to), [0, 0])
        count[0] += 1
        if door:
            count[1] += 1
        else:
            outside += 1
        if not args.summary:
            print('  %s:%d: %s -> %s%s' % (rel, number, own, to, '  [door: %s]' % door if door else ''))
    if pairs:
        print('Upward includes per area pair:')
        for (own, to), (n, through) in sorted(pairs.items(), key=lambda kv: (-kv[1][0], kv[0])):
            note = ''
            if through == n:
                note = '  (all through a door)'
            elif through:
                note = '  (%d through a door)' % through
            print('  %5d  %s -> %s%s' % (n, own, to, note))
    print('%d upward includes over %d area pairs; %d outside a door.' % (len(edges), len(pairs), outside))
    return 1 if outside else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
