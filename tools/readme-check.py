#!/usr/bin/env python3
"""Checks what README.md and the comments of the tree say of the tree: the
layout table, the list of operations not built yet, and every path they name.

The layout table (the Markdown table under "## Layout") names in its first
column, in backticks, the folders of the tree: it must name every top-level
folder of the tree (but engine/ itself), every area folder engine/<area>/ and
every folder engine/<area>/<folder>/ (those of an area split by role are areas
of tools/area-deps.txt of their own; an area that is not split may hold
folders too), and nothing that does not exist.

A row of the table that says "not built" speaks of whole folders: each folder
it names holds no code unit (.c .cc .cpp .y .re) but its neutral files
(neutral.<ext>, <name>_neutral.<ext>: the stand-ins that answer for an owner
not built yet), only declarations and neutral answers. Every area folder
engine/<area>/ that holds neutral files and no other code unit has a row
that says so.

The list of what is not built is generated from the operation catalogue
(autosrc/catalogue/*.tsv, read with autosrc/gen_api.py): an operation whose row
has an `x:` body is in the interface but not built yet, and its exported
functions answer 1811. The README holds the list between two marker lines;
--write regenerates it there, and the check compares it with the catalogue.
The routine an `x:` body names (x:qc_add_qconstr(...)) must be defined nowhere
in the code of the tree but in a neutral file: one defined elsewhere is built,
and its operation must call it (a call: body) instead of being listed.

The opening of the README (its text before the first "## " heading) says what
the system does not do. Every count of operations it gives ("the two
operations ...") must be the number of x: rows of the catalogue, and it may say
that every operation of the interface is built only when there is none.

What is not built beyond the operations is a small table kept in the tree,
tools/not-built.tsv: per line the file of the engine that says so in a
comment, a tab, and the name the README's opening gives the item (a routine or
a few words; an absent table is an empty one). A comment of an engine file
that says something is not built ("not built yet", "is not built", "until it
is built", a neutral answer, a stand-in), in a comment block of consecutive
lines, must be in a file of the table (engine/runtime/neutral.h, which
defines the mark of a stand-in, left out); a file of the table must still
hold such a comment and the item's name; and the README's opening must name
every item.

The paths named must exist. In README.md: every word of a backticked span
that holds a '/' or ends in a source suffix (.h .cpp .c .inc .py .sh .cmake
.tsv .y .re), the value after a '=' taken apart (`-dict=tests/x/y.dict`). In
the comments of every source of the tree but the models (// and /* */ in C,
C++, the grammar and the lexer; # in Python, shell, CMake and the data files;
the docstrings of Python modules, classes and functions): every path
a/.../name.ext, in backticks or not, and every backticked word as in the
README. A word with no '/' must be the base name of a file of the tree; a path must be
a file or folder of the tree relative to the root, to engine/, to the
directory of the file that names it, to the area that file belongs to
(engine/<area>/) or to engine/mip/ (the MIP side's own short form). Left out:
words with '<', '>', '*' or '{' (patterns: <area>_neutral.cpp, dmip_*.cpp,
problem/mip{load,query}.h), absolute paths, paths under build*/ (build trees,
generated files), paths whose first part is no top-level folder of the tree,
no area, no folder of an area and no folder beside the naming file (paths of
an install tree, of an example, of a test's own tree), and names with a stem
of one letter (the examples x.h, mip/records/x.h). Each path that does not
exist is printed as file:line: path. The layout table's own folders are
checked by the table rule alone.

The files and folders of the tree are those git lists (tracked or not
ignored) when the tree is a git checkout, else those on disk but build trees
and caches.

Exit status: 0 when both lists match the tree and every path exists, 1
otherwise (every difference, false row, built routine and missing path
printed), 2 when the README or the
catalogue cannot be read.

Usage: readme-check.py [--root DIR] [--write]
  --root DIR  the tree (default: the one this script belongs to)
  --write     rewrite the not-built list in README.md from the catalogue, then check
"""

import argparse
import ast
import importlib.util
import io
import os
import re
import subprocess
import sys
import tokenize

KNOWN_MISSING = 'tools/not-built.tsv'
# What a comment says of something that is not built, and the file that
# defines the mark of a stand-in (whose comments describe the mechanism).
NOT_BUILT_CLAIM = re.compile(r'\bnot\s+built\s+yet\b|\bnot\s+yet\s+built\b|\b(?:is|are)\s+not\s+built\b(?!\s+here)'
                             r'|\buntil\b[^.;]*\b(?:is|are)\s+built\b|\bneutral\s+answers?\b|\bstand-ins?\b', re.I)
NEUTRAL_MARK = 'engine/runtime/neutral.h'
# A count of operations in the README's opening ("the two operations",
# "3 operations of the interface"), and its claim that none is missing.
NUMBER_WORDS = {w: i for i, w in enumerate(
    'zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen '
    'seventeen eighteen nineteen twenty'.split())}
NUMBER_WORDS['no'] = 0
OPERATION_COUNT = re.compile(r'\b(\d+|%s)\s+(?:[\w-]+\s+){0,2}?operations?\b' % '|'.join(NUMBER_WORDS), re.I)
ALL_OPERATIONS_BUILT = re.compile(r'\bevery\s+operation\s+of\s+the\s+interface\s+is\s+built\b', re.I)
BEGIN = '<!-- not-built list: generated from autosrc/catalogue by tools/readme-check.py --write -->'
END = '<!-- end of the not-built list -->'
FOLDER = re.compile(r'`([^`]+/)`')
# What a layout row says of folders that hold no code yet.
NOT_BUILT = re.compile(r'\bnot\s+(?:yet\s+)?built\b', re.I)
# The code units of a folder, and the neutral files that do not count as code.
CODE_UNITS = ('.c', '.cc', '.cpp', '.y', '.re')
NEUTRAL_FILE = re.compile(r'^(?:\w+_)?neutral\.\w+$')
# The routine an x: body names.
PENDING_ROUTINE = re.compile(r'^x:\s*((?:\w+::)*\w+)\s*\(')
# Folders whose code is no part of the library (fakes and programs of their own).
NOT_LIBRARY = ('tests/', 'bench/', 'examples/')
SKIPPED = re.compile(r'^(build.*|out|\.cache|\.git|__pycache__)$')
# Folders skipped at any depth of a walk of the disk.
SKIPPED_BELOW = ('.git', '__pycache__')

# The suffixes of the files a bare name in backticks must be one of.
SOURCE_SUFFIXES = ('.h', '.cpp', '.c', '.inc', '.py', '.sh', '.cmake', '.tsv', '.y', '.re')
# The sources whose comments are read, by their comment syntax.
C_SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc', '.y', '.re')
HASH_SOURCES = ('.sh', '.cmake')
HASH_NAMES = ('CMakeLists.txt',)
HASH_LINE_SOURCES = ('.txt', '.tsv', '.in')   # # comments on lines of their own
# A path: parts of word characters (and the pattern characters, so that a
# pattern is read whole and left out) joined by '/', not part of a longer word.
PATH = re.compile(r'(?<![\w./~+\-])(?:[\w.+~<>*\-]|\{[^}\s]*\})+(?:/(?:[\w.+~<>*\-]|\{[^}\s]*\})+)+/?')
NAMED_FILE = re.compile(r'/[^/]*[^/.]\.[A-Za-z][A-Za-z0-9]*$')
BACKTICKED = re.compile(r'`([^`\n]+)`')
PATTERN = re.compile(r'[<>*{]')
# What surrounds a word in a span: quotes, brackets, punctuation.
WORD_EDGES = '"\'()[],;:'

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


def pending_operations(root):
    """(group key, [(exported name, routine)]) of every group that has
    operations with an x: body, in GROUP_TITLES order; the operations of one
    group in catalogue order, each with the routine its body names (None when
    the body names none)."""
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
        names[key] = [(op.exported(op.families[0]), routine_of(op.body))
                      for op in ops if op is not None and op.body.startswith('x:')]
    known = [k for k, _ in GROUP_TITLES]
    for key in names:
        if key not in known:
            raise ReadmeError('catalogue group %s has no title in tools/readme-check.py' % key)
    return [(k, names[k]) for k in known if names.get(k)]


def routine_of(body):
    """The routine an x: body names, without its namespaces (None if none)."""
    m = PENDING_ROUTINE.match(body)
    return m.group(1).rsplit('::', 1)[-1] if m else None


def not_built(root, pending=None):
    """(group key, [exported name]) of every group that has operations with an
    x: body, in GROUP_TITLES order; the names of one group in catalogue order."""
    if pending is None:
        pending = pending_operations(root)
    return [(k, [name for name, _ in ops]) for k, ops in pending]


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


def tree_files(root):
    """The files of the tree relative to the root: those git lists, tracked or
    not ignored, when the tree is a git checkout (None for the files a
    checkout lists but the disk no longer holds), else those on disk but build
    trees and caches."""
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard'],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             universal_newlines=True).stdout
        paths = sorted({p for p in out.splitlines() if p and os.path.isfile(os.path.join(root, p))})
    except (OSError, subprocess.CalledProcessError):
        paths = None
    if paths:
        return paths
    paths = []
    for directory, subdirs, files in os.walk(root):
        rel = os.path.relpath(directory, root)
        if rel == '.':
            subdirs[:] = [d for d in subdirs if not SKIPPED.match(d)]
            rel = ''
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_BELOW)
        paths.extend(os.path.join(rel, f).replace(os.sep, '/') for f in sorted(files))
    return paths


def folders_of(paths):
    """Every folder that holds a file of the list, at any depth."""
    folders = set()
    for p in paths:
        parts = p.split('/')
        for i in range(1, len(parts)):
            folders.add('/'.join(parts[:i]))
    return folders


def tree_folders(paths):
    """The folders the layout table must name: top-level folders but engine/,
    engine/<area>/ for every area and engine/<area>/<folder>/ for every folder
    of an area."""
    tops, areas = set(), set()
    for p in paths:
        parts = p.split('/')
        if len(parts) > 1:
            tops.add(parts[0])
        if len(parts) > 2 and parts[0] == 'engine':
            areas.add(parts[1])
            if len(parts) > 3:
                areas.add(parts[1] + '/' + parts[2])
    tops.discard('engine')
    return {t + '/' for t in tops} | {'engine/%s/' % a for a in areas}


def table_rows(text):
    """(line, [folder], what it holds) of every row of the layout table that
    names a folder in its first column."""
    lines = text.split('\n')
    try:
        start = lines.index('## Layout')
    except ValueError:
        raise ReadmeError('README.md has no "## Layout" section')
    rows, in_table = [], False
    for number, line in enumerate(lines[start + 1:], start + 2):
        if line.startswith('|'):
            in_table = True
            cells = line.split('|')
            if len(cells) > 2:
                folders = FOLDER.findall(cells[1])
                if folders:
                    rows.append((number, folders, '|'.join(cells[2:])))
        elif in_table or line.startswith('## '):
            break
    if not rows:
        raise ReadmeError('README.md: the layout table names no folder')
    return rows


def table_folders(text):
    """The folders the first column of the layout table names."""
    return {f for _, folders, _ in table_rows(text) for f in folders}


def is_neutral(rel):
    return bool(NEUTRAL_FILE.match(rel.rsplit('/', 1)[-1]))


def code_units(paths, folder):
    """The code units at any depth under a folder, its neutral files left out."""
    return [p for p in paths if p.startswith(folder) and p.endswith(CODE_UNITS) and not is_neutral(p)]


def row_faults(rows, paths):
    """What the rows of the layout table say falsely of what is built: a row
    that says "not built" of a folder holding code, and an area folder
    holding neutral files and no other code whose row does not say so."""
    faults, said = [], set()
    for number, folders, what in rows:
        if not NOT_BUILT.search(what):
            continue
        for folder in folders:
            said.add(folder)
            units = code_units(paths, folder)
            if units:
                faults.append('README.md:%d: the layout row of %s says "not built", but the folder holds '
                              'code: %s%s' % (number, folder, ', '.join(units[:3]),
                                               ' and %d more' % (len(units) - 3) if len(units) > 3 else ''))
    areas = sorted({'/'.join(p.split('/')[:2]) + '/' for p in paths
                    if p.startswith('engine/') and p.count('/') >= 2})
    for area in areas:
        neutral = [p for p in paths if p.startswith(area) and p.endswith(CODE_UNITS) and is_neutral(p)]
        if area not in said and neutral and not code_units(paths, area):
            faults.append('The layout row of %s does not say "not built", but the folder holds no code but '
                          'its neutral answers (%s)' % (area, ', '.join(neutral)))
    return faults


def read_text(root, rel):
    """The text of a file of the tree, None when it cannot be read as UTF-8."""
    try:
        with open(os.path.join(root, rel), encoding='utf-8') as f:
            return f.read()
    except (OSError, UnicodeDecodeError):
        return None


def definition_pattern(name):
    """A definition of the name at the left margin: its type (or the type on
    the line before), then the name and its parameters."""
    return re.compile(r'^(?:[A-Za-z_][^;{}()=#\n]*?\b)?(?:\w+::)*%s\s*\(' % re.escape(name), re.M)


def defined_outside_neutral(root, paths, routines):
    """{routine: [file]} of the routines among the given ones that a code file
    of the library (headers included; tests, benchmarks, examples and neutral
    files left out) defines: a name at the left margin after its type whose
    parameter list a '{' follows before any ';'."""
    found = {}
    wanted = [(r, definition_pattern(r)) for r in sorted(set(routines)) if r]
    if not wanted:
        return found
    for rel in paths:
        if not rel.endswith(C_SOURCES) or rel.startswith(NOT_LIBRARY) or is_neutral(rel):
            continue
        text = read_text(root, rel)
        if text is None:
            continue
        for routine, pattern in wanted:
            if routine not in text:
                continue
            for m in pattern.finditer(text):
                depth, i = 0, m.end() - 1
                while i < len(text):
                    if text[i] == '(':
                        depth += 1
                    elif text[i] == ')':
                        depth -= 1
                        if depth == 0:
                            break
                    i += 1
                rest = text[i + 1:]
                brace, semi = rest.find('{'), rest.find(';')
                if brace >= 0 and (semi < 0 or brace < semi):
                    found.setdefault(routine, []).append(rel)
                    break
    return found


def pending_faults(root, paths, pending):
    """The operations listed as not built whose routine is built."""
    routines = [r for _, ops in pending for _, r in ops]
    built = defined_outside_neutral(root, paths, routines)
    return ['%s is listed as not built, but its routine %s is defined in %s (the catalogue row wants a '
            'call: body)' % (name, r, ', '.join(built[r])) for _, ops in pending for name, r in ops if r in built]


def readme_opening(text):
    """The README's text before its first "## " heading, one line."""
    lines = []
    for line in text.split('\n'):
        if line.startswith('## '):
            break
        lines.append(line)
    return ' '.join(' '.join(lines).split())


def opening_operation_faults(text, total):
    """What the README's opening says falsely of the operations not built."""
    opening = readme_opening(text)
    faults = []
    for m in OPERATION_COUNT.finditer(opening):
        word = m.group(1).lower()
        n = int(word) if word.isdigit() else NUMBER_WORDS[word]
        if n != total:
            faults.append('README.md: the opening says "%s", but the catalogue has %d operations not built'
                          % (m.group(0), total))
    if total and ALL_OPERATIONS_BUILT.search(opening):
        faults.append('README.md: the opening says every operation of the interface is built, but the catalogue '
                      'has %d not built' % total)
    return faults


def read_known_missing(root):
    """[(line, file, name)] of the table of what is not built (empty when the
    tree has no table)."""
    path = os.path.join(root, KNOWN_MISSING)
    if not os.path.exists(path):
        return []
    items = []
    try:
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip('\n')
                if not line.strip() or line.startswith('#'):
                    continue
                cols = line.split('\t')
                if len(cols) != 2 or not cols[0] or not cols[1]:
                    raise ReadmeError('%s:%d: a file, a tab and a name expected' % (KNOWN_MISSING, number))
                items.append((number, cols[0], cols[1]))
    except OSError as e:
        raise ReadmeError('cannot read %s: %s' % (KNOWN_MISSING, e))
    return items


def comment_blocks(lines):
    """The comment lines of a file joined into blocks of consecutive lines:
    (first line, text, [(offset, line)]) with one blank between lines."""
    blocks, parts, starts = [], [], []
    last = None
    for number, text in lines:
        if parts and number != last + 1:
            blocks.append((starts, ' '.join(parts)))
            parts, starts = [], []
        starts.append((sum(len(p) + 1 for p in parts), number))
        parts.append(text)
        last = number
    if parts:
        blocks.append((starts, ' '.join(parts)))
    return blocks


def not_built_claims(root, paths):
    """{file: [(line, words)]} of the comments of the engine that say
    something is not built."""
    claims = {}
    for rel in paths:
        if not rel.startswith('engine/') or rel == NEUTRAL_MARK:
            continue
        text = read_text(root, rel)
        if text is None:
            continue
        for starts, block in comment_blocks(comments_of(rel, text)):
            for m in NOT_BUILT_CLAIM.finditer(block):
                line = [n for offset, n in starts if offset <= m.start()][-1]
                claims.setdefault(rel, []).append((line, ' '.join(m.group(0).split())))
    return claims


def known_missing_faults(root, paths, text):
    """The engine comments that say something is not built outside the table
    of known-missing items, the items whose file no longer says it or no
    longer names them, and the items the README's opening does not name."""
    items = read_known_missing(root)
    claims = not_built_claims(root, paths)
    files = {f for _, f, _ in items}
    faults = []
    for rel in sorted(claims):
        if rel not in files:
            for line, words in claims[rel]:
                faults.append('%s:%d: the comment says "%s", but %s lists nothing missing in this file (build it, '
                              'correct the comment, or add the item to the table and the README)'
                              % (rel, line, words, KNOWN_MISSING))
    opening = readme_opening(text).replace('`', '').lower()
    for number, rel, name in items:
        where = '%s:%d: %s' % (KNOWN_MISSING, number, name)
        if rel not in claims:
            faults.append('%s: %s says nothing is not built any more (drop the item from the table and the '
                          'README)' % (where, rel))
        elif name not in (read_text(root, rel) or ''):
            faults.append('%s: %s does not name it' % (where, rel))
        if ' '.join(name.split()).lower() not in opening:
            faults.append('%s: the opening of README.md does not name it' % where)
    return faults


class Tree:
    """The files and folders of a tree, and the first parts a path of it may
    begin with."""
    def __init__(self, paths):
        self.files = set(paths)
        self.folders = folders_of(paths)
        self.names = {p.rsplit('/', 1)[-1] for p in paths}
        self.firsts = {f.split('/', 1)[0] for f in self.folders}
        for f in self.folders:
            parts = f.split('/')
            if parts[0] == 'engine' and len(parts) in (2, 3):
                self.firsts.add(parts[-1])

    def holds(self, rel):
        return rel in self.files or rel in self.folders


# The pieces of C or C++ text that matter to its comments: raw strings,
# strings and characters (skipped), // and /* */ comments.
C_PIECES = re.compile(r'R"([^()\\\s]{0,16})\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
                      r'|//[^\n]*|/\*(?:.|\n)*?(?:\*/|$(?![\s\S]))')


def c_comments(text):
    """(line, text) of every line of the // and /* */ comments of C or C++
    source text; strings, characters and raw strings are skipped."""
    found, line, at = [], 1, 0
    for m in C_PIECES.finditer(text):
        line += text.count('\n', at, m.start())
        at = m.start()
        piece = m.group(0)
        if piece.startswith('//'):
            found.append((line, piece[2:]))
        elif piece.startswith('/*'):
            body = piece[2:-2] if piece.endswith('*/') and len(piece) >= 4 else piece[2:]
            for k, part in enumerate(body.split('\n')):
                found.append((line + k, part))
    return found


def python_comments(text):
    """(line, text) of every # comment and every line of the docstrings of a
    Python module, its classes and functions."""
    found, starts = [], set()
    try:
        for node in ast.walk(ast.parse(text)):
            if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)) and node.body:
                first = node.body[0]
                if isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant) and \
                        isinstance(first.value.value, str):
                    starts.add((first.value.lineno, first.value.col_offset))
    except (SyntaxError, ValueError):
        pass
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type == tokenize.COMMENT:
                found.append((tok.start[0], tok.string[1:]))
            elif tok.type == tokenize.STRING and tok.start in starts:
                for k, part in enumerate(tok.string.split('\n')):
                    found.append((tok.start[0] + k, part))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        pass
    return found


def hash_comments(text, whole_lines=False):
    """(line, text) of every # comment: one that opens a line or follows a
    blank outside quotes, or (whole_lines) only one that opens its line."""
    found = []
    for number, line in enumerate(text.split('\n'), 1):
        if whole_lines:
            m = re.match(r'\s*#(.*)$', line)
            if m:
                found.append((number, m.group(1)))
            continue
        quote = None
        for i, ch in enumerate(line):
            if quote:
                if ch == quote:
                    quote = None
            elif ch in '"\'':
                quote = ch
            elif ch == '#' and (i == 0 or line[i - 1] in ' \t'):
                found.append((number, line[i + 1:]))
                break
    return found


def comments_of(rel, text):
    """The comment lines of a file of the tree, by its kind (none for a file
    of another kind)."""
    name = rel.rsplit('/', 1)[-1]
    suffix = os.path.splitext(name)[1]
    if suffix in C_SOURCES:
        return c_comments(text)
    if suffix == '.py':
        return python_comments(text)
    if suffix in HASH_SOURCES or name in HASH_NAMES or text.startswith('#!/bin/') or \
            text.startswith('#!/usr/bin/env bash') or text.startswith('#!/usr/bin/env sh'):
        return hash_comments(text)
    if suffix in HASH_LINE_SOURCES:
        return hash_comments(text, whole_lines=True)
    return []


def area_dir(rel):
    """engine/<area> of a file of the engine, else None."""
    parts = rel.split('/')
    return '/'.join(parts[:2]) if parts[0] == 'engine' and len(parts) > 2 else None


def missing_path(tree, rel, word):
    """The path a word of a file names when it exists nowhere in the tree
    (None when it exists or is left out)."""
    word = word.strip(WORD_EDGES).rstrip('.')
    if not word or PATTERN.search(word) or word.startswith('/'):
        return None
    parts = word.rstrip('/').split('/')
    if len(os.path.splitext(parts[-1])[0]) == 1 and '.' in parts[-1]:
        return None                      # an example name: x.h
    if '/' not in word:
        return None if word in tree.names else word
    first = parts[0]
    here = rel.rsplit('/', 1)[0] if '/' in rel else ''
    if first.startswith('build'):
        return None
    if first not in ('.', '..') and first not in tree.firsts and \
            not tree.holds(os.path.normpath(os.path.join(here, first)).replace(os.sep, '/')):
        return None
    for base in ('', 'engine', here, area_dir(rel), 'engine/mip'):
        if base is None:
            continue
        path = os.path.normpath(os.path.join(base, word.rstrip('/'))).replace(os.sep, '/')
        if tree.holds(path):
            return None
    return word


def backticked_words(text):
    """The words of the backticked spans of a line, each value after a '='
    apart."""
    for span in BACKTICKED.findall(text):
        for word in span.split():
            for piece in word.split('='):
                yield piece


def is_named(word):
    """Whether a backticked word names a file or a folder: it holds a '/' or
    ends in a source suffix."""
    word = word.strip(WORD_EDGES).rstrip('.')
    return '/' in word or word.endswith(SOURCE_SUFFIXES)


def readme_paths(tree, text, listed):
    """(line, path) of the paths the README names in backticks that do not
    exist; the layout table's folders are left to the table rule."""
    missing = []
    for number, line in enumerate(text.split('\n'), 1):
        for word in backticked_words(line):
            if not is_named(word) or word.strip(WORD_EDGES) in listed:
                continue
            path = missing_path(tree, 'README.md', word)
            if path:
                missing.append((number, path))
    return missing


def comment_paths(tree, root, rel):
    """(line, path) of the paths the comments of a file name that do not
    exist: paths a/.../name.ext, and backticked words."""
    try:
        with open(os.path.join(root, rel), encoding='utf-8') as f:
            text = f.read()
    except (OSError, UnicodeDecodeError):
        return []
    missing = []
    for number, line in comments_of(rel, text):
        seen = set()
        for m in PATH.finditer(line):
            word = m.group(0).rstrip('.')
            if NAMED_FILE.search(word):
                seen.add(word)
                path = missing_path(tree, rel, word)
                if path:
                    missing.append((number, path))
        for word in backticked_words(line):
            if is_named(word) and word.strip(WORD_EDGES).rstrip('.') not in seen:
                path = missing_path(tree, rel, word)
                if path:
                    missing.append((number, path))
    return missing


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
        pending = pending_operations(root)
        wanted = render(not_built(root, pending))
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
    paths = tree_files(root)
    tree = tree_folders(paths)
    for folder in sorted(tree - listed):
        faults.append('The layout table does not name %s' % folder)
    for folder in sorted(listed - tree):
        faults.append('The layout table names %s, which the tree does not hold' % folder)
    faults += row_faults(table_rows(text), paths)
    faults += pending_faults(root, paths, pending)
    faults += opening_operation_faults(text, sum(len(ops) for _, ops in pending))
    try:
        faults += known_missing_faults(root, paths, text)
    except ReadmeError as e:
        print('readme-check: %s' % e, file=sys.stderr)
        return 2
    for line in faults:
        print(line)
    if faults:
        print('FAIL: README.md does not match the tree and the catalogue.')
    files = Tree(paths)
    missing = [('README.md', n, p) for n, p in readme_paths(files, text, listed)]
    read = 0
    for rel in paths:
        if rel != 'README.md' and not rel.startswith('models/'):
            read += 1
            missing += [(rel, n, p) for n, p in comment_paths(files, root, rel)]
    for rel, number, path in missing:
        print('%s:%d: %s' % (rel, number, path))
    if missing:
        print('FAIL: %d paths named in README.md or in comments do not exist.' % len(missing))
    if faults or missing:
        return 1
    print('README.md: the layout table names the %d folders of the tree and says "not built" of those alone '
          'that hold no code; the not-built list matches the catalogue and names no built routine; '
          'the opening counts the operations and names the items not built as the catalogue and '
          'tools/not-built.tsv give them, and every engine comment that says something is not built is in that table; '
          'README.md and the comments of %d files name no path that does not exist.' % (len(tree), read))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
