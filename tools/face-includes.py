#!/usr/bin/env python3
"""Rewrites the include lines that reach into another area to that area's face.

An area's face is the one header named after it (engine/lu/lu.h, mt/mt.h): it
includes the area's public headers, and other areas include the face alone.
For every source under the scanned directories (those of tools/area-deps.txt:
engine, mt, distmip, python; or the directories given), each line
    #include "A/h.h"
of a file outside area A, where A has a face and h.h is not it, becomes
    #include "A/A.h"
and a face line that an earlier unconditional line of the file already
includes is dropped, so every face is included once, where the first of its
lines stood (the order of the other lines is kept). Angle-bracket includes,
includes of the file's own area and of areas without a face are left alone, and
so are those of an area of the file's own level (faces of one level would
include each other).

An area the layout file splits by folder (one whose folders
engine/<area>/<folder>/ are ranked as areas <area>/<folder>; engine/mip/ today)
has one face for the whole side, <area>/<area>.h: a file outside engine/<area>/
that includes "<area>/<folder>/h.h" gets "<area>/<area>.h" instead, unless its
area stands on the level of <area>/<folder>. Inside engine/<area>/ a file
includes the headers of the side's other folders directly and is not rewritten
for them; the folders have no faces of their own. A file of one split side
reaches another split side through that side's face, as any other file does.
An area that is not split may still hold folders: its files, those of its
folders too, form one area, and "<area>/<folder>/h.h" is a header of it.

A header of the inside of another area (a name ending in int.h or _impl.h, or
a .inc file) is never rewritten: the line is reported, since other areas must
not include it. After the rewrite a face that would include itself through
other faces is reported too.

With --check nothing is written: the lines that would change and the inside
includes are printed.

Exit status: 0 when nothing is (or was) left to rewrite and no inside include
or face cycle was found, 1 otherwise (with --check, or after a rewrite that
found inside includes or a cycle), 2 on a malformed layout file.

Usage: face-includes.py [--root DIR] [--deps FILE] [--check] [DIR ...]
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')
INCLUDE = re.compile(r'^(\s*#\s*include\s*)"([^"]+)"(.*)$')
CONDITIONAL_OPEN = re.compile(r'^\s*#\s*if')
CONDITIONAL_CLOSE = re.compile(r'^\s*#\s*endif')


def scan_dirs(deps):
    """The directories the layout file's scan lines name."""
    dirs = []
    with open(deps, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            word, _, rest = line.partition(' ')
            if word == 'scan':
                dirs.extend(os.path.normpath(d) for d in rest.split())
    if not dirs:
        raise ValueError('%s: no scan line' % deps)
    return dirs


def levels_of(deps):
    """area -> rank of its level line (0 at the top) from the layout file."""
    levels = {}
    with open(deps, encoding='utf-8') as f:
        for raw in f:
            line = raw.split('#', 1)[0].strip()
            word, _, rest = line.partition(' ')
            if word == 'level':
                rank = len(set(levels.values()))
                for area in rest.split():
                    levels[area] = rank
    return levels


def split_areas(levels):
    """The areas split by folder: those the layout ranks as <area>/<folder>."""
    return {a.split('/', 1)[0] for a in levels if '/' in a}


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


def side_of(area):
    """The area a folder of a split area belongs to (mip for mip/records)."""
    return area.split('/', 1)[0] if area else None


def face_of(root, area):
    """The include name of an area's face ("lu/lu.h"), or None without one."""
    for base in (os.path.join(root, 'engine', area), os.path.join(root, area)):
        if os.path.isfile(os.path.join(base, area + '.h')):
            return '%s/%s.h' % (area, area)
    return None


def is_inside(name):
    """Whether an include names a header of an area's inside."""
    leaf = name.rsplit('/', 1)[-1]
    return leaf.endswith(('int.h', '_impl.h')) or leaf.endswith('.inc')


def rewrite(lines, own, faces, levels=None, split=()):
    """(new lines, changes, insides) for the lines of a file of area own.
    changes: (line number, old include, new include or None for a dropped
    line); insides: (line number, include)."""
    out, changes, insides = [], [], []
    own_side = side_of(own)
    seen = set()       # faces included unconditionally so far
    depth = 0
    for number, line in enumerate(lines, 1):
        if CONDITIONAL_OPEN.match(line):
            depth += 1
        elif CONDITIONAL_CLOSE.match(line):
            depth = max(0, depth - 1)
        m = INCLUDE.match(line)
        if not m:
            out.append(line)
            continue
        name = m.group(2)
        parts = [p for p in name.split('/') if p not in ('', '.')]
        side = parts[0] if len(parts) > 1 else None
        # The area the include names: mip/records for "mip/records/x.h".
        area = side + '/' + parts[1] if side in split and len(parts) > 2 else side
        face = faces.get(side) if side and side != own_side else None
        # Areas of one level include each other's headers directly: their
        # faces would include each other.
        if face and levels and own in levels and levels.get(area) == levels[own]:
            face = None
        target = name
        if face and name != face:
            if is_inside(name):
                insides.append((number, name))
            else:
                target = face
        if face and target in faces.values():
            if target in seen:
                changes.append((number, name, None))
                continue
            if depth == 0:
                seen.add(target)
        if target != name:
            changes.append((number, name, target))
            line = m.group(1) + '"' + target + '"' + m.group(3)
        out.append(line)
    return out, changes, insides


def face_cycles(root, faces, new_text):
    """The faces that include themselves through other faces once rewritten,
    as lists of face names (the cycle, its first face repeated at the end)."""
    graph = {}
    for area, face in faces.items():
        path = face_path(root, face)
        text = new_text.get(path)
        if text is None:
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
        targets = []
        for line in text.split('\n'):
            m = INCLUDE.match(line)
            if m and m.group(2) in faces.values() and m.group(2) != face:
                targets.append(m.group(2))
        graph[face] = targets
    cycles, done = [], set()

    def walk(face, trail):
        if face in trail:
            cycle = trail[trail.index(face):] + [face]
            if min(cycle[:-1]) == cycle[0]:
                cycles.append(cycle)
            return
        if face in done:
            return
        for t in graph.get(face, []):
            walk(t, trail + [face])

    for face in sorted(graph):
        walk(face, [])
        done.add(face)
    return cycles


def face_path(root, face):
    """The file of a face."""
    engine = os.path.join(root, 'engine', face)
    return engine if os.path.isfile(engine) else os.path.join(root, face)


def sources(root, dirs):
    for d in dirs:
        top = os.path.join(root, d)
        for base, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(base, name)
                    yield path, os.path.relpath(path, root)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.join(here, '..'))
    parser.add_argument('--deps', default=os.path.join(here, 'area-deps.txt'))
    parser.add_argument('--check', action='store_true', help='report only, write nothing')
    parser.add_argument('dirs', nargs='*', help='directories to scan (default: the scan lines of the layout file)')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    try:
        dirs = [os.path.normpath(d) for d in args.dirs] or scan_dirs(args.deps)
    except (OSError, ValueError) as e:
        print('face-includes: %s' % e, file=sys.stderr)
        return 2
    areas = set()
    engine = os.path.join(root, 'engine')
    if os.path.isdir(engine):
        areas.update(n for n in os.listdir(engine) if os.path.isdir(os.path.join(engine, n)))
    areas.update(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n)))
    try:
        levels = levels_of(args.deps)
    except OSError:
        levels = {}
    split = split_areas(levels)
    faces = {a: f for a, f in ((a, face_of(root, a)) for a in sorted(areas)) if f}
    changed_files, change_count, inside_count = 0, 0, 0
    new_text = {}
    for path, rel in sources(root, dirs):
        with open(path, encoding='utf-8', errors='surrogateescape') as f:
            text = f.read()
        lines = text.split('\n')
        out, changes, insides = rewrite(lines, area_of_file(rel, split), faces, levels, split)
        for number, name in insides:
            print('%s:%d: "%s" is the inside of area %s: not rewritten' % (rel, number, name, name.split('/')[0]))
        inside_count += len(insides)
        if not changes:
            continue
        changed_files += 1
        change_count += len(changes)
        for number, old, new in changes:
            if new:
                print('%s:%d: "%s" -> "%s"' % (rel, number, old, new))
            else:
                print('%s:%d: "%s" dropped (its face is included above)' % (rel, number, old))
        new_text[path] = '\n'.join(out)
        if not args.check:
            with open(path, 'w', encoding='utf-8', errors='surrogateescape') as f:
                f.write(new_text[path])
    cycles = face_cycles(root, faces, new_text)
    for cycle in cycles:
        print('face cycle: %s' % ' -> '.join(cycle))
    verb = 'to rewrite' if args.check else 'rewritten'
    print('%d include lines %s in %d files; %d inside includes; faces: %s.' %
          (change_count, verb, changed_files, inside_count, ', '.join(sorted(faces.values())) or 'none'))
    if (args.check and change_count) or inside_count or cycles:
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
