"""tools/readme-check.py on small trees made here (with the tree's own
catalogue reader, autosrc/gen_api.py): a README whose layout table names every
folder and whose not-built list holds the catalogue's x: rows passes; an x: row
the list lacks, a list entry the catalogue has wired, an area folder the table
leaves out and a table row naming a folder that does not exist each fail with
the difference named; --write regenerates the list; a README without the list
markers is an error. The folders of engine/mip/ are areas of their own: the
table names each of them (read from git when the tree is a checkout, else
from the disk), and so it names the folders of an area that is not split.
A row that says "not built" of a folder holding code (at any depth; neutral
files left out) fails, and so does the row of an area of neutral answers
alone that does not say it; an operation listed as not built whose routine a
library file defines outside a neutral file fails. A count of operations in
the README's opening (before its first "## " heading) other than the
catalogue's x: rows fails, and so does the claim that every operation is built
while one is not. A comment of the engine that says something is not built
fails unless its file is in the table tools/not-built.tsv, an item of that
table whose file no longer says it or no longer names it fails, and so does
one the README's opening does not name.

Every path README.md names in backticks and every path a comment of the tree
names (in C and C++ comments, Python comments and docstrings, shell, CMake and
data-file comments; backticked or plain) must exist, relative to the root, to
engine/, to the naming file's folder or area, or to engine/mip/: a missing one
fails with file:line: path. Patterns, absolute paths, build trees, paths of
no folder of the tree, example names of one letter and strings of the code
are left out."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools')
SCRIPT = os.path.join(TOOLS, 'readme-check.py')
GEN_API = os.path.join(TOOLS, '..', 'autosrc', 'gen_api.py')

CATALOGUE_FILES = ['ext.tsv', 'bar.tsv', 'core.tsv', 'remote.tsv', 'gc.tsv', 'mip.tsv', 'net.tsv', 'qp.tsv',
                   'socp.tsv', 'direct.tsv', 'iodev.tsv', 'edirect.tsv', 'distmip.tsv']

ROW = '%s\tstatus\tint\tVRNCENVptr env, VRNLPptr lp\tE P\t%s\t-\n'

README = '''# Tree

## Layout

| folder | what it holds |
|---|---|
| `engine/lu/`, `engine/simplex/` | the simplex |
| `tools/` | scripts |
| `autosrc/` | the catalogue |

Text after the table names `other/` in backticks, which is no row.

## Not built yet

%s
'''


class ReadmeCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        os.makedirs(os.path.join(self.root, 'autosrc', 'catalogue'))
        shutil.copy(GEN_API, os.path.join(self.root, 'autosrc', 'gen_api.py'))
        for name in CATALOGUE_FILES:
            self.write('autosrc/catalogue/' + name, '# empty group\n')
        self.write('autosrc/catalogue/core.tsv',
                   ROW % ('addrows', 'call:lp_add_rows($env,$lp)') + ROW % ('feasopt', 'x:opt_feasopt($env,$lp)'))
        self.write('autosrc/catalogue/bar.tsv', '-\n' + ROW % ('baropt', 'x:opt_baropt($env,$lp)'))
        self.write('autosrc/catalogue/ext.tsv', ROW % ('addpwl', 'x:gc_add_pwl($env,$lp)'))
        for folder in ('engine/lu', 'engine/simplex', 'tools'):
            self.write(folder + '/x.txt', 'x\n')

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

    def read(self, rel):
        with open(os.path.join(self.root, rel)) as f:
            return f.read()

    def run_check(self, *extra):
        p = subprocess.run([sys.executable, SCRIPT, '--root', self.root] + list(extra),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        return p.returncode, p.stdout + p.stderr

    def readme(self, body):
        self.write('README.md', README % body)

    def run_on_copy(self, files):
        """(exit status, output) of the check on a copy of the tree with the
        files {path: text} written over it."""
        with tempfile.TemporaryDirectory() as d:
            root = os.path.join(d, 't')
            shutil.copytree(self.root, root)
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w') as f:
                    f.write(text)
            p = subprocess.run([sys.executable, SCRIPT, '--root', root], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, universal_newlines=True)
            return p.returncode, p.stdout + p.stderr

    def assert_outcome(self, result, expected, passed):
        """A pass whose summary holds `passed` when `expected` is None, else a
        failure of the tree's lists that prints `expected`."""
        rc, out = result
        if expected is None:
            self.assertEqual(rc, 0, out)
            self.assertIn(passed, out)
        else:
            self.assertEqual(rc, 1, out)
            self.assertIn(expected, out)
            self.assertIn('FAIL: README.md does not match the tree and the catalogue.', out)

    def generated(self):
        # Write the list from markers alone, then return the README's text.
        self.readme('<!-- not-built list: generated from autosrc/catalogue by tools/readme-check.py --write -->\n'
                    '<!-- end of the not-built list -->')
        rc, out = self.run_check('--write')
        self.assertEqual(rc, 0, out)
        return self.read('README.md')

    def test_the_written_list_holds_every_x_row_by_group(self):
        text = self.generated()
        self.assertIn('3 operations of the interface are not built yet', text)
        self.assertIn('- core operations (1): `VRNfeasopt`\n', text)
        self.assertIn('- extended operations (1): `VRNEaddpwl`\n', text)
        self.assertIn('- barrier (1): `VRNbaropt`\n', text)
        self.assertNotIn('addrows', text)
        # The core group comes before the extended one, that before the barrier.
        self.assertLess(text.index('VRNfeasopt'), text.index('VRNEaddpwl'))
        self.assertLess(text.index('VRNEaddpwl'), text.index('VRNbaropt'))
        # Text outside the markers is kept as it was.
        self.assertTrue(text.startswith('# Tree\n\n## Layout\n'))
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.assertIn('the layout table names the 4 folders of the tree', out)

    def test_the_list_and_the_catalogue_must_agree(self):
        text = self.generated()
        cases = [
            # A new operation not built: the list lacks it.
            ('core.tsv', ROW % ('addrows', 'call:lp_add_rows($env,$lp)') + ROW % ('feasopt', 'x:opt_feasopt($env,$lp)')
             + ROW % ('getconflict', 'x:conf_get($env,$lp)'), 'catalogue only: - core operations (2): ',
             '- core operations (2): `VRNfeasopt`, `VRNgetconflict`\n', None),
            # An operation wired since: the list still names it.
            ('bar.tsv', '-\n' + ROW % ('baropt', 'call:opt_baropt($env,$lp)'), 'README only:    - barrier (1)',
             '2 operations of the interface', 'VRNbaropt'),
        ]
        for fname, rows, expected, written, gone in cases:
            with self.subTest(fname):
                saved = self.read('autosrc/catalogue/' + fname)
                self.write('autosrc/catalogue/' + fname, rows)
                self.write('README.md', text)
                rc, out = self.run_check()
                self.assertEqual(rc, 1, out)
                self.assertIn('The not-built list differs from the catalogue', out)
                self.assertIn(expected, out)
                rc, out = self.run_check('--write')
                self.assertEqual(rc, 0, out)
                self.assertIn(written, self.read('README.md'))
                if gone:
                    self.assertNotIn(gone, self.read('README.md'))
                rc, out = self.run_check()
                self.assertEqual(rc, 0, out)
                self.write('autosrc/catalogue/' + fname, saved)

    def test_the_layout_table_must_name_the_folders_of_the_tree(self):
        text = self.generated()
        cases = [
            ('an area the table leaves out', 'engine/mip/x.txt', None, 'The layout table does not name engine/mip/'),
            ('a top-level folder the table leaves out', 'bench/x.txt', None, 'The layout table does not name bench/'),
            ('a row for a folder that is gone', None, '| `engine/qp/` | QP |\n',
             'The layout table names engine/qp/, which the tree does not hold'),
            ('a folder of the MIP side the table leaves out', 'engine/mip/records/x.txt',
             '| `engine/mip/` | the MIP side |\n', 'The layout table does not name engine/mip/records/'),
            ('a row for a folder of the MIP side that is gone', 'engine/mip/mip.h',
             '| `engine/mip/` | the MIP side |\n| `engine/mip/gone/` | gone |\n',
             'The layout table names engine/mip/gone/, which the tree does not hold'),
        ]
        for label, extra_file, extra_row, expected in cases:
            with self.subTest(label):
                files = {'README.md': text}
                if extra_file:
                    files[extra_file] = 'x\n'
                if extra_row:
                    files['README.md'] = text.replace('| `tools/` | scripts |\n', '| `tools/` | scripts |\n' + extra_row)
                rc, out = self.run_on_copy(files)
                self.assertEqual(rc, 1, out)
                self.assertIn(expected, out)
                self.assertIn('FAIL: README.md does not match the tree and the catalogue.', out)

    def test_the_table_names_every_folder_of_the_mip_side(self):
        text = self.generated().replace('| `tools/` | scripts |\n', '| `tools/` | scripts |\n'
                                        '| `engine/mip/` | the MIP side and its face |\n'
                                        '| `engine/mip/heur/` | heuristics |\n'
                                        '| `engine/mip/records/` | records |\n')
        self.write('README.md', text)
        self.write('engine/mip/mip.h', '#pragma once\n')
        self.write('engine/mip/heur/dive.cpp', 'x\n')
        self.write('engine/mip/records/sub/pool.cpp', 'x\n')
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.assertIn('the layout table names the 7 folders of the tree', out)
        # The same tree as a git checkout: the folders git lists count, not
        # an empty folder on the disk.
        try:
            subprocess.run(['git', 'init', '-q', self.root], check=True)
            subprocess.run(['git', '-C', self.root, 'add', '-A'], check=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest('no git')
        os.makedirs(os.path.join(self.root, 'engine', 'mip', 'empty'))
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.write('engine/mip/tree/node.cpp', 'x\n')
        subprocess.run(['git', '-C', self.root, 'add', '-A'], check=True)
        rc, out = self.run_check()
        self.assertEqual(rc, 1, out)
        self.assertIn('The layout table does not name engine/mip/tree/\n', out)
        self.assertNotIn('engine/mip/empty/', out)
        self.assertNotIn('engine/mip/records/sub/', out)

    def test_the_table_names_the_folders_of_an_area_that_is_not_split(self):
        text = self.generated()
        self.write('engine/simplex/primal/ratio.cpp', 'x\n')
        rc, out = self.run_check()
        self.assertEqual(rc, 1, out)
        self.assertIn('The layout table does not name engine/simplex/primal/\n', out)
        self.write('README.md', text.replace('| `tools/` | scripts |\n',
                                             '| `tools/` | scripts |\n| `engine/simplex/primal/` | the primal |\n'))
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.assertIn('the layout table names the 5 folders of the tree', out)

    def paths_tree(self):
        """A tree whose README and comments name only paths that exist or are
        left out; returns the README's text."""
        text = self.generated()
        self.write('engine/lu/lu.h', '#pragma once\n// The factor (lu/lu.h, engine/lu/lu.h, `lu/sub/kernel.h`); its\n'
                   '// kernel sub/kernel.h beside it, ../simplex/ratio.cpp above, `lu.h` by name.\n')
        self.write('engine/lu/sub/kernel.h', '/* The kernel of lu/lu.h,\n * see ../lu.h */\n')
        self.write('engine/simplex/ratio.cpp',
                   '// Left out: <area>_neutral.cpp, dmip_*.cpp, lu/lu{,_impl}.h, build-release/generated/api.cpp,\n'
                   '// /usr/include/stdio.h, DIR/optima.tsv, a/b.c, mip/records/x.h, `x.h`.\n'
                   'const char *name = "lu/gone.h";  // a string of the code is no comment\n'
                   '#include "lu/lu.h"\n')
        self.write('engine/mip/records/pool.h', '#pragma once\n// The pool (records/pool.h: the MIP side\'s short form).\n')
        self.write('engine/presolve/linear/dual.cpp', '// The record (records/record.h, the own area\'s short form).\n')
        self.write('engine/presolve/records/record.h', '#pragma once\n')
        self.write('tools/check.py', '#!/usr/bin/env python3\n"""Reads engine/lu/lu.h and tools/check.py."""\n'
                   'PATH = "engine/gone.h"  # the string is no comment; lu/lu.h is\n\n\ndef f():\n'
                   '    """Reads lu/sub/kernel.h."""\n')
        self.write('tools/run.sh', '#!/bin/sh\n# Runs tools/check.py\necho "# tools/gone.py is no comment" $#\n')
        self.write('tools/CMakeLists.txt', '# The checks of tools/check.py\nset(X "tools/gone.py")\n')
        self.write('tools/layout.txt', '# The layout of engine/lu/lu.h\nlevel lu/gone.h\n')
        rows = ''.join('| `engine/%s/` | %s |\n' % (f, f) for f in
                       ('lu/sub', 'mip', 'mip/records', 'presolve', 'presolve/linear', 'presolve/records'))
        text = text.replace('| `tools/` | scripts |\n', '| `tools/` | scripts |\n' + rows)
        return text.replace('Text after the table', 'Read `engine/lu/lu.h`, `lu/sub/kernel.h`, `ratio.cpp`, '
                            '`engine/lu/`, `-dict=tools/check.py`, `#include "lu/lu.h"`, `build-test/tests/x.so`, '
                            '`bin/vrnsolve` and `<area>/<area>.h`. Text after the table')

    def test_every_path_named_exists(self):
        self.write('README.md', self.paths_tree())
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.assertIn('name no path that does not exist', out)

    def test_a_path_that_does_not_exist_fails(self):
        text = self.paths_tree()
        # (label, file, text, expected line)
        cases = [
            ('a plain path in a C++ comment', 'engine/lu/a.cpp', 'int a;\n// see lu/gone.h.\n',
             'engine/lu/a.cpp:2: lu/gone.h\n'),
            ('a backticked path in a block comment', 'engine/lu/a.h', '/* one\n * two `simplex/gone.cpp` */\n',
             'engine/lu/a.h:2: simplex/gone.cpp\n'),
            ('a backticked name in a comment', 'engine/lu/a.cpp', '// the `gone.cpp` unit\n',
             'engine/lu/a.cpp:1: gone.cpp\n'),
            ('a short form of the MIP side that is gone', 'engine/lu/a.cpp', '// (records/cut_pool.h)\n',
             'engine/lu/a.cpp:1: records/cut_pool.h\n'),
            ('a path above the file', 'engine/lu/a.cpp', '// ../gone/x2.h\n', 'engine/lu/a.cpp:1: ../gone/x2.h\n'),
            ('a Python comment', 'tools/a.py', 'x = 1  # reads tools/gone.py\n', 'tools/a.py:1: tools/gone.py\n'),
            ('a Python docstring', 'tools/a.py', 'def f():\n    """One.\n\n    Reads engine/lu/gone.h."""\n',
             'tools/a.py:4: engine/lu/gone.h\n'),
            ('a shell comment', 'tools/a.sh', '#!/bin/sh\ntrue  # runs tools/gone.sh\n', 'tools/a.sh:2: tools/gone.sh\n'),
            ('a CMake comment', 'tools/CMakeLists.txt', '# builds tools/gone.cpp\n',
             'tools/CMakeLists.txt:1: tools/gone.cpp\n'),
            ('a data-file comment', 'tools/layout.txt', 'level lu\n  # of engine/gone/x2.h\n',
             'tools/layout.txt:2: engine/gone/x2.h\n'),
            ('a backticked path in the README', 'README.md', text.replace('`ratio.cpp`', '`engine/lu/gone.h`'),
             'README.md:17: engine/lu/gone.h\n'),
            ('a backticked folder in the README', 'README.md', text.replace('`ratio.cpp`', '`tools/gone/`'),
             'README.md:17: tools/gone/\n'),
            ('a backticked name in the README', 'README.md', text.replace('`ratio.cpp`', '`gone_neutral.cpp`'),
             'README.md:17: gone_neutral.cpp\n'),
            ('a value after = in the README', 'README.md', text.replace('tools/check.py`', 'tools/gone.dict`'),
             'README.md:17: tools/gone.dict\n'),
        ]
        for label, rel, body, expected in cases:
            with self.subTest(label):
                files = {'README.md': text}
                files[rel] = body
                rc, out = self.run_on_copy(files)
                self.assertEqual(rc, 1, out)
                self.assertIn(expected, out)
                self.assertIn('FAIL: 1 paths named in README.md or in comments do not exist.', out)
                self.assertNotIn('does not match the tree', out)

    def test_a_file_git_lists_but_the_disk_lacks_is_gone(self):
        self.write('README.md', self.paths_tree())
        self.write('engine/lu/a.cpp', '// see lu/basis.cpp\n')
        self.write('engine/lu/basis.cpp', 'x\n')
        try:
            subprocess.run(['git', 'init', '-q', self.root], check=True)
            subprocess.run(['git', '-C', self.root, 'add', '-A'], check=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest('no git')
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        os.remove(os.path.join(self.root, 'engine', 'lu', 'basis.cpp'))
        rc, out = self.run_check()
        self.assertEqual(rc, 1, out)
        self.assertIn('engine/lu/a.cpp:1: lu/basis.cpp\n', out)
        # A file not yet added but not ignored counts; one ignored does not.
        self.write('engine/lu/basis.cpp', 'x\n')
        self.write('.gitignore', '*.gen.cpp\n')
        self.write('engine/lu/fresh.cpp', '// see lu/fresh.cpp\n')
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)
        self.write('engine/lu/table.gen.cpp', 'x\n')
        self.write('engine/lu/fresh.cpp', '// see lu/table.gen.cpp\n')
        rc, out = self.run_check()
        self.assertEqual(rc, 1, out)
        self.assertIn('engine/lu/fresh.cpp:1: lu/table.gen.cpp\n', out)

    def test_a_row_says_not_built_only_of_folders_without_code(self):
        text = self.generated()
        qcp = '| `engine/qcp/` | not built yet: quadratic constraints; `qcp.h` and `neutral.cpp` |\n'
        files = {'engine/qcp/qcp.h': '#pragma once\n', 'engine/qcp/neutral.cpp': 'int x;\n',
                 'engine/qp/qp.h': '#pragma once\n', 'engine/qp/kkt.cpp': 'int k;\n',
                 'engine/qp/neutral.cpp': 'int n;\n'}
        qp = '| `engine/qp/` | the QP optimizer: `kkt.cpp` |\n'
        # (label, rows added under tools/, files over the base, expected line or None for a pass)
        cases = [
            ('true rows', qcp + qp, {}, None),
            ('a row naming two areas not built', '| `engine/qcp/`, `engine/benders/` | not built yet |\n' + qp,
             {'engine/benders/benders_neutral.cpp': 'int b;\n'}, None),
            ('an area with code whose row says it is not built', qcp +
             '| `engine/qp/` | not built yet: the QP optimizer |\n', {},
             'README.md:10: the layout row of engine/qp/ says "not built", but the folder holds code: '
             'engine/qp/kkt.cpp\n'),
            ('a built area whose row says a part is not built', qcp +
             '| `engine/qp/` | the QP optimizer; its indefinite factor is not built yet |\n', {},
             'README.md:10: the layout row of engine/qp/ says "not built", but the folder holds code'),
            ('code in a folder below the area', '| `engine/qcp/` | not built |\n| `engine/qcp/sub/` | below |\n' + qp,
             {'engine/qcp/sub/a.cpp': 'int a;\n', 'engine/qcp/sub/b.cpp': 'int b;\n',
              'engine/qcp/sub/c.y': '%%\n', 'engine/qcp/sub/d.re': 'x\n'},
             'says "not built", but the folder holds code: engine/qcp/sub/a.cpp, engine/qcp/sub/b.cpp, '
             'engine/qcp/sub/c.y and 1 more\n'),
            ('an area of neutral answers whose row does not say so', '| `engine/qcp/` | quadratic constraints |\n' + qp,
             {}, 'The layout row of engine/qcp/ does not say "not built", but the folder holds no code but its '
             'neutral answers (engine/qcp/neutral.cpp)\n'),
        ]
        for label, rows, extra, expected in cases:
            with self.subTest(label):
                body = dict(files)
                body.update(extra)
                body['README.md'] = text.replace('| `tools/` | scripts |\n', '| `tools/` | scripts |\n' + rows)
                self.assert_outcome(self.run_on_copy(body), expected, 'says "not built" of those alone that hold no code')

    def test_a_listed_operation_whose_routine_is_built_fails(self):
        text = self.generated()
        # The catalogue lists VRNfeasopt (x:opt_feasopt), VRNEaddpwl and VRNbaropt as not built.
        # (label, file, text, expected line or None for a pass)
        cases = [
            ('declared only', 'engine/lu/opt.h', 'int opt_feasopt(Env *env,\n                Lp *lp);\n', None),
            ('called only', 'engine/lu/a.cpp', 'int f(Env *e, Lp *l) {\n  return opt_feasopt(e, l);\n}\n', None),
            ('a neutral answer', 'engine/lu/neutral.cpp', 'NEUTRAL int opt_feasopt(Env *, Lp *) { return 1811; }\n',
             None),
            ('a neutral answer of a folder', 'engine/lu/lu_neutral.cpp', 'int opt_feasopt(Env *, Lp *) {\n}\n', None),
            ('a fake of a test', 'tests/lu/test_a.cpp', 'int opt_feasopt(Env *, Lp *) { return 0; }\n', None),
            ('a longer name', 'engine/lu/a.cpp', 'int opt_feasopt_body(Env *, Lp *) { return 0; }\n', None),
            ('defined', 'engine/lu/feasopt.cpp', '// The relaxation.\nint opt_feasopt(Env *env, Lp *lp) {\n'
             '  return 0;\n}\n', 'VRNfeasopt is listed as not built, but its routine opt_feasopt is defined in '
             'engine/lu/feasopt.cpp (the catalogue row wants a call: body)\n'),
            ('defined in a namespace over lines', 'engine/simplex/pwl.cpp',
             'namespace gc {\nstatic int\ngc_add_pwl(Env *env,\n           Lp *lp) noexcept\n{\n  return 0;\n}\n}\n',
             'VRNEaddpwl is listed as not built, but its routine gc_add_pwl is defined in engine/simplex/pwl.cpp'),
        ]
        # An area with code of its own, so that its neutral files make no area of neutral answers alone.
        text = text.replace('| `tools/` | scripts |\n', '| `tools/` | scripts |\n| `tests/` | tests |\n')
        for label, rel, body, expected in cases:
            with self.subTest(label):
                self.assert_outcome(self.run_on_copy({'README.md': text, 'engine/lu/factor.cpp': 'int f;\n',
                                                      'tests/x.txt': 'x\n', rel: body}),
                                    expected, 'names no built routine')

    def test_the_opening_counts_the_operations_not_built(self):
        text = self.generated()   # the catalogue has three x: rows
        # (label, opening, expected line or None for a pass)
        cases = [
            ('the right count', 'Not built yet: the three operations the list below names.\n', None),
            ('a count in digits', 'Not built yet: 3 operations of the interface.\n', None),
            ('no count at all', 'It solves linear programs.\n', None),
            ('a stale count', 'Not built yet: the two operations the list below\nnames (1811).\n',
             'README.md: the opening says "two operations", but the catalogue has 3 operations not built\n'),
            ('none left, wrongly', 'Every operation of the interface is built.\n',
             'README.md: the opening says every operation of the interface is built, but the catalogue has 3 '
             'not built\n'),
        ]
        for label, opening, expected in cases:
            with self.subTest(label):
                readme = text.replace('# Tree\n\n', '# Tree\n\n' + opening + '\n', 1)
                self.assert_outcome(self.run_on_copy({'README.md': readme}), expected, 'the opening counts the operations')
        # A count after the opening is no claim of the opening.
        self.assert_outcome(self.run_on_copy({'README.md': text.replace('## Not built yet',
                                                                        'Two operations.\n\n## Not built yet')}),
                            None, 'the opening counts the operations')

    def test_engine_comments_that_say_not_built_are_in_the_table(self):
        text = self.generated().replace('| `tools/` | scripts |\n', '| `tools/` | scripts |\n'
                                        '| `engine/runtime/` | the runtime |\n')
        named = text.replace('# Tree\n\n', '# Tree\n\nNot done: `lu_propagate`, the propagation.\n\n', 1)
        base = {'engine/runtime/neutral.h': '// A service whose owner is not built yet is answered by a stand-in.\n'}
        claim = '// Propagation (lu_propagate) is not built: nothing narrows.\nint lu_narrow();\n'
        table = '# file and name\nengine/lu/narrow.cpp\tlu_propagate\n'
        # (label, files over the base, the README, expected line or None for a pass)
        cases = [
            ('no claim', {'engine/lu/narrow.cpp': '// Narrows the bounds.\nint lu_narrow();\n'}, text, None),
            ('a claim outside the table', {'engine/lu/narrow.cpp': claim}, text,
             'engine/lu/narrow.cpp:1: the comment says "is not built", but tools/not-built.tsv lists nothing '
             'missing in this file'),
            ('a claim over two lines', {'engine/lu/narrow.cpp': 'int a;\n/* The strengthening waits; until it\n'
                                        '   is built the row stays. */\n'}, text,
             'engine/lu/narrow.cpp:2: the comment says "until it is built"'),
            ('a stand-in in a Python docstring', {'engine/lu/gen.py': '"""The neutral answers of the area."""\n'},
             text, 'engine/lu/gen.py:1: the comment says "neutral answers"'),
            ('a claim in the table, named by the README', {'engine/lu/narrow.cpp': claim, 'tools/not-built.tsv': table},
             named, None),
            ('an item the README does not name', {'engine/lu/narrow.cpp': claim, 'tools/not-built.tsv': table}, text,
             'tools/not-built.tsv:2: lu_propagate: the opening of README.md does not name it\n'),
            ('an item built since', {'engine/lu/narrow.cpp': '// Propagates (lu_propagate).\nint lu_narrow();\n',
                                     'tools/not-built.tsv': table}, named,
             'tools/not-built.tsv:2: lu_propagate: engine/lu/narrow.cpp says nothing is not built any more'),
            ('an item its file no longer names', {'engine/lu/narrow.cpp': claim.replace('lu_propagate', 'lu_push'),
                                                 'tools/not-built.tsv': table}, named,
             'tools/not-built.tsv:2: lu_propagate: engine/lu/narrow.cpp does not name it\n'),
            ('words in a string and a data state', {'engine/lu/narrow.cpp': 'const char *m = "not built yet";\n'
                                                   '// The maps are not built here; 0 while not built.\n'}, text, None),
        ]
        for label, extra, readme, expected in cases:
            with self.subTest(label):
                files = dict(base)
                files.update(extra)
                files['README.md'] = readme
                self.assert_outcome(self.run_on_copy(files), expected, 'every engine comment that says something')

    def test_a_malformed_table_of_items_is_an_error(self):
        self.generated()
        self.write('tools/not-built.tsv', 'engine/lu/narrow.cpp lu_propagate\n')
        rc, out = self.run_check()
        self.assertEqual(rc, 2, out)
        self.assertIn('tools/not-built.tsv:1: a file, a tab and a name expected', out)

    def test_build_trees_are_no_folders_of_the_tree(self):
        self.generated()
        self.write('build-release/x.txt', 'x\n')
        self.write('build/x.txt', 'x\n')
        rc, out = self.run_check()
        self.assertEqual(rc, 0, out)

    def test_a_readme_without_the_markers_is_an_error(self):
        self.readme('nothing here')
        rc, out = self.run_check()
        self.assertEqual(rc, 2, out)
        self.assertIn('has no not-built list', out)


if __name__ == '__main__':
    unittest.main()
