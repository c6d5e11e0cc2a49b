#!/usr/bin/env python3
"""Lists the include lines (or, with --symbols, the calls) that run from a lower
area of the tree to a higher one.

The areas and their order come from a data file (tools/area-deps.txt): `level`
lines rank the areas from the top down, `door` lines name the files allowed to
include and call upward, `scan` lines the directories checked. A file under
engine/<area>/ belongs to <area>; when the data file ranks names <area>/<folder>
the area is split by folder: a file under engine/<area>/<folder>/ (or deeper)
belongs to <area>/<folder>, one directly under engine/<area>/ to <area>, the
side's face and top (engine/mip/ is split so: mip/records, mip/heur, ...;
mip/mip.h belongs to mip). Any number of areas may be split, each a side of
its own. An area the data file does not split may still hold folders: every
file under engine/<area>/ belongs to <area>, and an include "<area>/<folder>/x.h"
names <area>.

Includes: every `#include "area/..."` line of a scanned source whose area stands
on a higher level than the file's own is an upward edge ("mip/records/x.h"
names mip/records, "mip/mip.h" names mip). Each one is printed as file:line
with its two areas (marked when the file is a door), then the count per area
pair. Then the include graph between the areas of each split area (the area
and its folders; includes from one side into another are not part of it) is
checked for cycles, side by side, the includes of the doors left out (a door
is there to reach back up, so it closes a cycle by design): each include that
runs upward (or between two areas of one level) and the shortest way back
close a cycle, printed once with the first include line of each of its edges.
A cycle fails the check, also one between two areas of one level, where no
include runs upward.

Calls (--symbols ARCHIVE): the same check over the compiled engine. The
archive's members carry base names only, so the object files it was built from
are read where CMake leaves them, <dir of ARCHIVE>/CMakeFiles/virno_engine.dir/
<source path>.o (those whose base name and size match a member of the archive;
a stale object of a moved source is not read). An object whose source is not a
file of a scanned directory of the tree (a generated source of the build tree)
belongs to no area. With nm, every undefined symbol of an object is an edge to
each object that defines it strongly (nm class T, D, B, R, G, S); a weak
definition (W, V, u, C) counts only when no strong one exists and exactly one
object holds it: inline functions and template instances compiled into many
objects are nobody's call. An edge from an area to a higher one is an upward
call, printed as `source: symbol (demangled): from -> to`, with the source
that defines it (and whether that is a weak stand-in), then counted per area
pair; a door is the source of the referring object. A call to a weak
stand-in of an area's neutral file (<area>_neutral.cpp) is listed but fails
nothing: until its owner is built, a service is declared where its callers see
it and answered neutrally in the owner's area.

Exit status: 0 when every upward edge goes through a door, 1 when one does not,
2 when the data file is malformed, a scanned area has no level, or the archive
or its objects cannot be read or hold no source of the tree.

Usage: area-deps.py [--root DIR] [--deps FILE] [--summary] [--symbols ARCHIVE [--nm NM]]
  --root DIR         the tree to check (default: the one this script belongs to)
  --deps FILE        the data file (default: tools/area-deps.txt beside this script)
  --summary          print the counts per area pair only, not every edge
  --symbols ARCHIVE  check the calls between the objects of the engine archive
  --nm NM            the nm program (default: nm)
"""

import argparse
import collections
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
# The one neutral file of an area, <area>_neutral.cpp (or neutral.cpp).
NEUTRAL_SOURCE = re.compile(r'(^|[/_])neutral\.[A-Za-z]+$')

# nm classes: a definition that wins at link time, one that yields to it, and
# a reference to a definition elsewhere.
STRONG = 'TDBRGS'
WEAK = 'WVuC'
REFERENCE = 'Uwv'
OBJECT_SUFFIXES = ('.o', '.obj')
OBJECT_DIR = os.path.join('CMakeFiles', 'virno_engine.dir')
NM_BATCH = 200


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
    include}}, the doors' includes left out."""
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
                if (side_of(own) == side_of(to) and side_of(own) in layout.split and
                        os.path.normpath(rel) not in layout.doors):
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
    through a door, to a stand-in]}."""
    if not pairs:
        return
    print('Upward %s per area pair:' % what)
    for (own, to), (n, through, standin) in sorted(pairs.items(), key=lambda kv: (-kv[1][0], kv[0])):
        notes = []
        if through:
            notes.append('all through a door' if through == n else '%d through a door' % through)
        if standin:
            notes.append('all to stand-ins' if standin == n else '%d to stand-ins' % standin)
        print('  %5d  %s -> %s%s' % (n, own, to, '  (%s)' % '; '.join(notes) if notes else ''))


def check_includes(args, layout):
    edges, unranked, side = scan(args.root, layout)
    if unranked:
        for area in sorted(unranked):
            print('area-deps: area "%s" has no level in %s' % (area, args.deps), file=sys.stderr)
        return 2

    pairs = {}  # (from, to) -> [count, through a door, to a stand-in]
    outside = 0
    if edges and not args.summary:
        print('Upward includes (file:line: from -> to):')
    for rel, number, own, to in edges:
        door = layout.doors.get(os.path.normpath(rel))
        count = pairs.setdefault((own, to), [0, 0, 0])
        count[0] += 1
        if door:
            count[1] += 1
        else:
            outside += 1
        if not args.summary:
            print('  %s:%d: %s -> %s%s' % (rel, number, own, to, '  [door: %s]' % door if door else ''))
    report_pairs(pairs, 'includes')
    print('%d upward includes over %d area pairs; %d outside a door.' % (len(edges), len(pairs), outside))
    cyclic = False
    for name in sorted(layout.split):
        graph = {a: t for a, t in side.items() if side_of(a) == name}
        cycles = cycles_of(graph, layout.rank)
        if not cycles:
            print('The include graph between the %s folders is acyclic.' % name)
            continue
        cyclic = True
        print('The include graph between the %s folders has %d cycles:' % (name, len(cycles)))
        for cycle in cycles:
            print('  %s' % ' -> '.join(cycle))
            if not args.summary:
                for a, b in zip(cycle, cycle[1:]):
                    rel, number = graph[a][b]
                    print('      %s -> %s: %s:%d' % (a, b, rel, number))
    return 1 if outside or cyclic else 0


# The symbols of the compiled engine.

class SymbolError(Exception):
    pass


def archive_members(path):
    """The (base name, size) of every member of a static archive (a thin one
    names its members' paths: their base names are taken)."""
    members = []
    try:
        with open(path, 'rb') as f:
            magic = f.read(8)
            if magic not in (b'!<arch>\n', b'!<thin>\n'):
                raise SymbolError('%s is no archive' % path)
            thin = magic == b'!<thin>\n'
            names = b''
            while True:
                header = f.read(60)
                if len(header) < 60:
                    break
                name = header[:16].decode('utf-8', 'replace').rstrip()
                size = int(header[48:58].decode('ascii').strip() or 0)
                stored = size
                if name in ('/', '/SYM64/'):
                    pass
                elif name == '//':
                    names = f.read(size)
                    stored = 0
                    f.seek(size & 1, 1)
                else:
                    if name.startswith('#1/'):      # BSD: the name opens the data
                        length = int(name[3:])
                        name = f.read(length).decode('utf-8', 'replace').rstrip('\0')
                        stored -= length
                        size -= length
                    elif name.startswith('/') and name[1:].isdigit():
                        start = int(name[1:])
                        end = names.find(b'\n', start)
                        name = names[start:end if end >= 0 else len(names)].decode('utf-8', 'replace')
                    name = name.rstrip('/')
                    members.append((os.path.basename(name), size))
                    if thin:
                        stored = 0
                if stored:
                    f.seek(stored + (stored & 1), 1)
    except (OSError, ValueError) as e:
        raise SymbolError('cannot read %s: %s' % (path, e))
    return members


def engine_objects(archive):
    """(objects, missing): the object files under the archive's CMake object
    directory that are members of the archive, as {object path: source path
    relative to the object directory}, and the count of members found there
    by no object file."""
    base = os.path.join(os.path.dirname(os.path.abspath(archive)), OBJECT_DIR)
    if not os.path.isdir(base):
        raise SymbolError('no object directory %s beside %s' % (base, archive))
    wanted = collections.Counter(archive_members(archive))
    objects = {}
    for directory, subdirs, files in os.walk(base):
        subdirs.sort()
        for name in sorted(files):
            if not name.endswith(OBJECT_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            key = (name, os.path.getsize(path))
            if wanted[key] > 0:
                wanted[key] -= 1
                objects[path] = os.path.splitext(os.path.relpath(path, base))[0]
    return objects, sum(wanted.values())


SYMBOLS_FROM = re.compile(r'^Symbols from (.*):\s*$')


def nm_symbols(nm, paths, demangle):
    """(object path, name, class) of every symbol of the objects, in nm's order."""
    symbols = []
    for i in range(0, len(paths), NM_BATCH):
        batch = paths[i:i + NM_BATCH]
        cmd = [nm, '--format=sysv'] + (['--demangle'] if demangle else []) + batch
        try:
            out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 universal_newlines=True, errors='replace').stdout
        except (OSError, subprocess.CalledProcessError) as e:
            raise SymbolError('%s failed: %s' % (nm, e))
        current = batch[0] if len(batch) == 1 else None
        for line in out.splitlines():
            m = SYMBOLS_FROM.match(line)
            if m:
                current = m.group(1)
                continue
            fields = line.split('|')
            if current is None or len(fields) < 7:
                continue
            # A demangled name may hold '|' itself (operator|): the six
            # columns after it are counted from the right.
            name = '|'.join(fields[:-6]).strip()
            cls = fields[-5].strip()
            if name and len(cls) == 1:
                symbols.append((current, name, cls))
    return symbols


def call_edges(symbols):
    """{(referring object, symbol, defining object, weak)} of every call edge
    between two objects: to the strong definitions of the symbol, else to its
    one weak definition (weak true: a stand-in)."""
    strong = collections.defaultdict(set)
    weak = collections.defaultdict(set)
    refs = collections.defaultdict(set)
    for obj, name, cls in symbols:
        if cls in STRONG:
            strong[name].add(obj)
        elif cls in WEAK:
            weak[name].add(obj)
        elif cls in REFERENCE:
            refs[obj].add(name)
    edges = set()
    for obj, names in refs.items():
        for name in names:
            owners, standin = strong.get(name), False
            if not owners and len(weak.get(name, ())) == 1:
                owners, standin = weak[name], True
            for owner in owners or ():
                if owner != obj:
                    edges.add((obj, name, owner, standin))
    return edges


def check_symbols(args, layout):
    try:
        objects, missing = engine_objects(args.symbols)
        if not objects:
            raise SymbolError('no object of %s found under %s' % (
                args.symbols, os.path.join(os.path.dirname(os.path.abspath(args.symbols)), OBJECT_DIR)))
        paths = sorted(objects)
        symbols = nm_symbols(args.nm, paths, False)
        shown = {}
        try:
            demangled = nm_symbols(args.nm, paths, True)
            if len(demangled) == len(symbols):
                shown = {s[1]: d[1] for s, d in zip(symbols, demangled)}
        except SymbolError:
            pass
    except SymbolError as e:
        print('area-deps: %s' % e, file=sys.stderr)
        return 2

    # The area of each object: that of its source, when the source is a file
    # of a scanned directory; a generated source has none.
    area, unranked, generated = {}, set(), 0
    scanned = [d + os.sep for d in layout.scan]
    for path, source in objects.items():
        source = os.path.normpath(source)
        if not (source + os.sep).startswith(tuple(scanned)) or \
                not os.path.isfile(os.path.join(args.root, source)):
            generated += 1
            continue
        own = area_of_file(source, layout.split)
        if own is None:
            generated += 1
            continue
        if own not in layout.rank:
            unranked.add(own)
            continue
        area[path] = (source, own)
    if unranked:
        for a in sorted(unranked):
            print('area-deps: area "%s" has no level in %s' % (a, args.deps), file=sys.stderr)
        return 2
    if not area:
        # A tree that is not the one the archive was built from would pass
        # unchecked.
        print('area-deps: no object of %s has its source in %s' % (args.symbols, args.root), file=sys.stderr)
        return 2
    print('Read %d objects of %s (%d of no area: generated or outside the scanned directories%s).' % (
        len(objects), args.symbols, generated,
        '; %d members not found as object files' % missing if missing else ''))

    upward = {}   # (source, symbol, to) -> [from, defining sources, to a stand-in]
    for obj, name, owner, standin in call_edges(symbols):
        if obj not in area or owner not in area:
            continue
        (source, own), (owner_source, to) = area[obj], area[owner]
        if own == to or layout.rank[to] >= layout.rank[own]:
            continue
        row = upward.setdefault((source, name, to), [own, set(), standin])
        row[1].add(owner_source)

    pairs = {}    # (from, to) -> [count, through a door, to a stand-in]
    outside = 0
    rows = sorted(upward.items(), key=lambda kv: (kv[0][0], shown.get(kv[0][1], kv[0][1]), kv[0][2]))
    if rows and not args.summary:
        print('Upward calls (object: symbol: from -> to, where it is defined):')
    for (source, name, to), (own, owners, standin) in rows:
        door = layout.doors.get(source)
        count = pairs.setdefault((own, to), [0, 0, 0])
        count[0] += 1
        if standin:
            count[2] += 1
        # A stand-in of a neutral file answers for an owner not built yet: the
        # lower area calls the service where the owner will define it.
        neutral = standin and all(NEUTRAL_SOURCE.search(o) for o in owners)
        if door:
            count[1] += 1
        elif not neutral:
            outside += 1
        if not args.summary:
            print('  %s: %s: %s -> %s  (%s%s)%s' % (source, shown.get(name, name), own, to,
                                                    ', '.join(sorted(owners)), ', a stand-in' if standin else '',
                                                    '  [door: %s]' % door if door else ''))
    report_pairs(pairs, 'calls')
    print('%d upward calls over %d area pairs; %d outside a door.' % (len(rows), len(pairs), outside))
    return 1 if outside else 0


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.dirname(here),
                        help='the tree to check (default: the one this script belongs to)')
    parser.add_argument('--deps', default=os.path.join(here, 'area-deps.txt'),
                        help='the layout file (default: tools/area-deps.txt beside this script)')
    parser.add_argument('--summary', action='store_true',
                        help='print the counts per area pair only, not every edge')
    parser.add_argument('--symbols', metavar='ARCHIVE',
                        help='check the calls between the objects of the engine archive instead of the includes')
    parser.add_argument('--nm', default='nm', help='the nm program (default: nm)')
    args = parser.parse_args(argv)
    try:
        layout = read_layout(args.deps)
    except (OSError, ValueError) as e:
        print('area-deps: %s' % e, file=sys.stderr)
        return 2
    if args.symbols:
        return check_symbols(args, layout)
    return check_includes(args, layout)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
