#!/usr/bin/env python3
"""Checks the two lists of README.md that follow the tree: the layout table and
the list of operations not built yet.

The layout table (the Markdown table under "## Layout") names in its first
column, in backticks, the folders of the tree: it must name every top-level
folder of the tree (but engine/ itself), every area folder engine/<area>/ and,
for the areas split into folders by role (engine/mip/), every folder
engine/mip/<folder>/ (each one an area of tools/area-deps.txt), and nothing
that does not exist.

The list of what is not built is generated from the operation catalogue
(autosrc/catalogue/*.tsv, read with autosrc/gen_api.py): an operation whose row
has an `x:` body is in the interface but not built yet, and its exported
functions answer 1811. The README holds the list between two marker lines;
--write regenerates it there, and the check compares it with the catalogue.

The folders of the tree are those git lists when the tree is a git checkout,
else the directories on disk but build trees and caches.

Exit status: 0 when both lists match, 1 when one does not (every difference
printed), 2 when the README or the catalogue cannot be read.

Usage: readme-check.py [--root DIR] [--write]
  --root DIR  the tree (default: the one this script belongs to)
  --write     rewrite the not-built list in README.md from the catalogue, then check
"""

import argparse
import importlib.util
import os
import re
import subprocess
import sys

BEGIN = '<!-- not-built list: generated from autosrc/catalogue by tools/readme-check.py --write -->'
END = '<!-- end of the not-built list -->'
FOLDER = re.compile(r'`([^`]+/)`')
SKIPPED = re.compile(r'^(build.*|out|\.cache|\.git|__pycache__)$')
# The areas whose folders are areas of their own, each with a row of the table.
SPLIT_AREAS = ('mip',)

# What the groups of the catalogue hold, in the order the list shows them.
GROUP_TITLES = [
    ('core', 'core operations'),
    ('E', 'extended operations'),
    ('edirect', 'extended direct functions'),
    ('direct', 'direct functions'),
    ('bar', 'barrier'),
    ('mip', 'mixed-integer'),
    ('gc', 'general constraints'),
    ('net', 'network'),
    ('qp', 'quadratic objectives'),
    ('socp', 'quadratic constraints and cones'),
    ('remote', 'remote environments'),
    ('iodev', 'I/O devices'),
    ('distmip', 'distributed mixed-integer optimizer'),
]


class ReadmeError(Exception):
    pass


def load_generator(root):
    """The catalogue reader of autosrc/gen_api.py as a module."""
    path = os.path.join(root, 'autosrc', 'gen_api.py')
    spec = importlib.util.spec_from_file_location('virno_gen_api', path)
    module = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(module)
    except (OSError, SyntaxError) as e:
        raise ReadmeError('cannot load %s: %s' % (path, e))
    return module


def not_built(root):
    """(group key, [exported name]) of every group that has operations with an
    x: body, in GROUP_TITLES order; the names of one group in catalogue order."""
    gen = load_generator(root)
    cat = os.path.join(root, 'autosrc', 'catalogue')
    files = [(key, fname, ('VRN', 'VRNS', 'VRNL'), key == 'E') for key, _, fname, _ in gen.GROUPS]
    files += [(fname.split('.')[0], fname, fams, eprefix) for fname, fams, eprefix in gen.DIRECT_FILES]
    names = {}
    for key, fname, fams, eprefix in files:
        try:
            ops = gen.read_table(os.path.join(cat, fname), key, fams, eprefix)
        except (OSError, gen.CatalogueError) as e:
            raise ReadmeError('cannot read the catalogue: %s' % e)
        names[key] = [op.exported(op.families[0]) for op in ops if op is not None and op.body.startswith('x:')]
    known = [k for k, _ in GROUP_TITLES]
    for key in names:
        if key not in known:
            raise ReadmeError('catalogue group %s has no title in tools/readme-check.py' % key)
    return [(k, names[k]) for k in known if names.get(k)]


def render(groups):
    """The not-built list as README lines, markers included."""
    titles = dict(GROUP_TITLES)
    total = sum(len(n) for _, n in groups)
    lines = [BEGIN,
             '%d operations of the interface are not built yet: each of their exported functions' % total,
             'reports 1811 ("Attempt to invoke unsupported operation.") on the environment and',
             'returns it, or its empty value when it returns no status. By catalogue group (the',
             '`x:` rows of `autosrc/catalogue/`):',
             '']
    for key, names in groups:
        lines.append('- %s (%d): %s' % (titles[key], len(names), ', '.join('`%s`' % n for n in names)))
    lines.append(END)
    return lines


def split_readme(text):
    """(head, list lines, tail) of a README around the markers."""
    lines = text.split('\n')
    try:
        a = lines.index(BEGIN)
        b = lines.index(END, a)
    except ValueError:
        raise ReadmeError('README.md has no not-built list between the lines\n  %s\n  %s' % (BEGIN, END))
    return lines[:a], lines[a:b + 1], lines[b + 1:]


def tree_folders(root):
    """The folders the layout table must name: top-level folders but engine/,
    engine/<area>/ for every area and engine/<area>/<folder>/ for every folder
    of a split area."""
    tops, areas = set(), set()
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files'], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, universal_newlines=True).stdout
        paths = [p for p in out.splitlines() if p]
    except (OSError, subprocess.CalledProcessError):
        paths = None
    if paths:
        for p in paths:
            parts = p.split('/')
            if len(parts) > 1:
                tops.add(parts[0])
            if len(parts) > 2 and parts[0] == 'engine':
                areas.add(parts[1])
                if len(parts) > 3 and parts[1] in SPLIT_AREAS:
                    areas.add(parts[1] + '/' + parts[2])
    else:
        for name in os.listdir(root):
            if os.path.isdir(os.path.join(root, name)) and not SKIPPED.match(name):
                tops.add(name)
        engine = os.path.join(root, 'engine')
        if os.path.isdir(engine):
            areas = {n for n in os.listdir(engine) if os.path.isdir(os.path.join(engine, n))}
            for a in SPLIT_AREAS:
                if a in areas:
                    areas.update(a + '/' + n for n in os.listdir(os.path.join(engine, a))
                                 if os.path.isdir(os.path.join(engine, a, n)))
    tops.discard('engine')
    return {t + '/' for t in tops} | {'engine/%s/' % a for a in areas}


def table_folders(text):
    """The folders the first column of the layout table names."""
    lines = text.split('\n')
    try:
        start = lines.index('## Layout')
    except ValueError:
        raise ReadmeError('README.md has no "## Layout" section')
    folders, in_table = set(), False
    for line in lines[start + 1:]:
        if line.startswith('|'):
            in_table = True
            cells = line.split('|')
            if len(cells) > 2:
                folders.update(FOLDER.findall(cells[1]))
        elif in_table or line.startswith('## '):
            break
    if not folders:
        raise ReadmeError('README.md: the layout table names no folder')
    return folders


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--write', action='store_true')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    path = os.path.join(root, 'README.md')
    try:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        head, current, tail = split_readme(text)
        wanted = render(not_built(root))
        if args.write and current != wanted:
            text = '\n'.join(head + wanted + tail)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
            current = wanted
        listed = table_folders(text)
    except (OSError, ReadmeError) as e:
        print('readme-check: %s' % e, file=sys.stderr)
        return 2
    faults = []
    if current != wanted:
        have, want = set(current), set(wanted)
        faults.append('The not-built list differs from the catalogue (run tools/readme-check.py --write):')
        faults += ['  README only:    %s' % l for l in current if l not in want]
        faults += ['  catalogue only: %s' % l for l in wanted if l not in have]
    tree = tree_folders(root)
    for folder in sorted(tree - listed):
        faults.append('The layout table does not name %s' % folder)
    for folder in sorted(listed - tree):
        faults.append('The layout table names %s, which the tree does not hold' % folder)
    for line in faults:
        print(line)
    if faults:
        print('FAIL: README.md does not match the tree and the catalogue.')
        return 1
    print('README.md: the layout table names the %d folders of the tree; the not-built list matches the '
          'catalogue.' % len(tree))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
