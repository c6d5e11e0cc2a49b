#!/usr/bin/env python3
"""Lists the include lines that run from a lower area of the tree to a higher one.

The areas and their order come from a data file (tools/area-deps.txt): `level`
lines rank the areas from the top down, `door` lines name the files allowed to
include upward, `scan` lines the directories checked. A file under
engine/<area>/ belongs to <area>; when the data file ranks names <area>/<folder>
the area is split by folder: a file under engine/<area>/<folder>/ belongs to
<area>/<folder>, one directly under engine/<area>/ to <area> (engine/mip/ is
split so: mip/records, mip/heur, ...; mip/mip.h belongs to mip).

Includes: every `#include "area/..."` line of a scanned source whose area stands
on a higher level than the file's own is an upward edge ("mip/records/x.h"
names mip/records, "mip/mip.h" names mip). Each one is printed as file:line
with its two areas (marked when the file is a door), then the count per area
pair. Then the include graph between the areas of a split area (mip and its
folders) is checked for cycles: each include that runs upward (or between two
areas of one level) and the shortest way back close a cycle, printed once with
the first include line of each of its edges. A cycle alone does not fail the
check: it holds an upward include, which fails it unless a door makes it.

Exit status: 0 when every upward edge goes through a door, 1 when one does not,
2 when the data file is malformed or a scanned area has no level.

Usage: area-deps.py [--root DIR] [--deps FILE] [--summary]
  --root DIR   the tree to check (default: the one this script belongs to)
  --deps FILE  the data file (default: tools/area-deps.txt beside this script)
  --summary    print the counts per area pair only, not every include line
"""

import argparse
import collections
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
        self.split = set()  # areas whose folders are areas of their own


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
                    parts = area.split('/')
                    if len(parts) > 2 or not all(parts):
                        raise ValueError('%s:%d: cannot read area "%s"' % (path, number, area))
                    if len(parts) == 2:
                        layout.split.add(parts[0])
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


def area_of_file(rel, split=()):
    """The area a file belongs to: engine/<area>/... (engine/<area>/<folder>/...
    for an area split by folder), else its top directory."""
    parts = rel.split(os.sep)
    if parts[0] == 'engine':
        if len(parts) <= 2:
            return None
        if parts[1] in split and len(parts) > 3:
            return parts[1] + '/' + parts[2]
        return parts[1]
    return parts[0]


def area_of_include(name, split=()):
    """The area an include names ("lu/lu.h", "../distmip/x.h",
    "mip/records/object.h"), or None."""
    parts = [p for p in name.replace('\\', '/').split('/') if p not in ('', '.', '..')]
    if len(parts) < 2:
        return None
    if parts[0] in split and len(parts) > 2:
        return parts[0] + '/' + parts[1]
    return parts[0]


def side_of(area):
    """The area a split area's folder belongs to (mip for mip/records), else
    the area itself."""
    return area.split('/', 1)[0]


def sources(root, layout):
    for top in layout.scan:
        base = os.path.join(root, top)
        for directory, subdirs, files in os.walk(base):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def known_areas(root, layout):
    """The areas the tree holds: engine/<area>/ and, for a split area, its
    engine/<area>/<folder>/."""
    areas = set()
    engine = os.path.join(root, 'engine')
    if os.path.isdir(engine):
        for d in os.listdir(engine):
            if os.path.isdir(os.path.join(engine, d)):
                areas.add(d)
                if d in layout.split:
                    areas.update(d + '/' + f for f in os.listdir(os.path.join(engine, d))
                                 if os.path.isdir(os.path.join(engine, d, f)))
    return areas


def scan(root, layout):
    """(edges, unranked, side): every upward edge as (file, line, from, to),
    the areas met that the layout does not rank, and the include graph between
    the areas of one split area as {from: {to: (file, line) of its first
    include}}."""
    edges, unranked = [], set()
    side = collections.defaultdict(dict)
    engine_areas = known_areas(root, layout)
    for rel in sources(root, layout):
        own = area_of_file(rel, layout.split)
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
                to = area_of_include(m.group(1), layout.split)
                if to is None or to == own:
                    continue
                if to not in layout.rank:
                    if to in engine_areas:
                        unranked.add(to)
                    continue
                if side_of(own) == side_of(to) and side_of(own) in layout.split:
                    side[own].setdefault(to, (rel, number))
                if layout.rank[to] < layout.rank[own]:
                    edges.append((rel, number, own, to))
    return edges, unranked, side


def cycles_of(graph, rank):
    """The cycles of a graph {from: {to: ...}}: for every edge a -> b that runs
    upward (or between two areas of one level), the shortest path back from b
    to a closes one; each cycle once, as a list of areas beginning and ending
    with its highest one."""
    found = {}
    for a in sorted(graph, key=lambda n: (rank[n], n)):
        for b in sorted(graph[a], key=lambda n: (rank[n], n)):
            if rank[b] > rank[a]:
                continue
            # Breadth first from b back to a.
            back, queue = {b: None}, collections.deque([b])
            while queue and a not in back:
                n = queue.popleft()
                for t in sorted(graph.get(n, {}), key=lambda x: (rank[x], x)):
                    if t not in back:
                        back[t] = n
                        queue.append(t)
            if a not in back:
                continue
            path, n = [], a
            while n is not None:
                path.append(n)
                n = back[n]
            cycle = [a] + path[::-1]          # a -> b -> ... -> a
            ring = cycle[:-1]
            top = min(range(len(ring)), key=lambda i: (rank[ring[i]], ring[i]))
            ring = ring[top:] + ring[:top]
            found.setdefault(tuple(ring), ring + [ring[0]])
    return [found[k] for k in sorted(found, key=lambda k: (len(k), [(rank[n], n) for n in k]))]


def report_pairs(pairs, what):
    """Prints the counts per area pair of the edges: {(from, to): [count,
    through a door]}."""
    if not pairs:
        return
    print('Upward %s per area pair:' % what)
    for (own, to), (n, through) in sorted(pairs.items(), key=lambda kv: (-kv[1][0], kv[0])):
        note = ''
        if through == n:
            note = '  (all through a door)'
        elif through:
            note = '  (%d through a door)' % through
        print('  %5d  %s -> %s%s' % (n, own, to, note))


def check_includes(args, layout):
    edges, unranked, side = scan(args.root, layout)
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
    report_pairs(pairs, 'includes')
    print('%d upward includes over %d area pairs; %d outside a door.' % (len(edges), len(pairs), outside))
    for name in sorted(layout.split):
        graph = {a: t for a, t in side.items() if side_of(a) == name}
        cycles = cycles_of(graph, layout.rank)
        if not cycles:
            print('The include graph between the %s folders is acyclic.' % name)
            continue
        print('The include graph between the %s folders has %d cycles:' % (name, len(cycles)))
        for cycle in cycles:
            print('  %s' % ' -> '.join(cycle))
            if not args.summary:
                for a, b in zip(cycle, cycle[1:]):
                    rel, number = graph[a][b]
                    print('      %s -> %s: %s:%d' % (a, b, rel, number))
    return 1 if outside else 0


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
    return check_includes(args, layout)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
