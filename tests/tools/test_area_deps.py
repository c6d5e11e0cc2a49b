"""tools/area-deps.py on small trees made here, with the tree's own layout
file: a downward include passes, an upward one fails with its file, line and
areas, a door may include upward, --summary prints the counts only, and an
area the layout does not rank is an error. The folders of engine/mip/ are areas
of their own, ranked one below the other: an include between two of them is
checked like one between two areas, and a cycle between them is reported and
fails (a door's include closes none). A second split side (a presolve side with a
face and folders of its own) is checked the same way, its includes and its
calls, its cycles apart from
the MIP side's; an area that holds a folder without being split owns the
folder's files. A door may name a file that does not exist.

With --symbols the same check runs over the calls of a small archive built
here, laid out as CMake lays out the engine's objects: a strong definition
called from a lower area is an upward call; an inline function compiled into
many objects is no edge, a weak definition in one object is (a stand-in), a
weak one beside a strong one is not; a door may call upward; objects of
generated sources and stale objects no member of the archive are not read.
The compiler, archiver and nm come from VIRNO_CXX, VIRNO_AR and VIRNO_NM (else
c++, ar, nm)."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools')
SCRIPT = os.path.join(TOOLS, 'area-deps.py')
LAYOUT = os.path.join(TOOLS, 'area-deps.txt')
CXX = os.environ.get('VIRNO_CXX') or 'c++'
AR = os.environ.get('VIRNO_AR') or 'ar'
NM = os.environ.get('VIRNO_NM') or 'nm'
OBJECTS = os.path.join('build', 'CMakeFiles', 'virno_engine.dir')


class AreaDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

    def run_check(self, *extra):
        p = subprocess.run([sys.executable, SCRIPT, '--root', self.root, '--deps', LAYOUT] + list(extra),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        return p.returncode, p.stdout, p.stderr

    def good_tree(self):
        # simplex may include lu (a lower level), its own area and the ground.
        self.write('engine/simplex/ratio.cpp',
                   '#include "simplex/primal/ratio.h"\n#include "lu/lu.h"\n#include "runtime/env.h"\n#include <vector>\n')
        self.write('engine/lu/lu.h', '#pragma once\n#include "runtime/mem.h"\n')
        # Peers of one level include each other.
        self.write('engine/files/mps.cpp', '#include "api/api.h"\n')

    def test_a_downward_include_passes(self):
        self.good_tree()
        rc, out, err = self.run_check()
        self.assertEqual(rc, 0, out + err)
        self.assertIn('0 upward includes over 0 area pairs; 0 outside a door.', out)

    def test_an_upward_include_fails_with_its_file_and_line(self):
        self.good_tree()
        self.write('engine/lu/factor.cpp', '// the factorization\n#include "lu/lu.h"\n  #  include "simplex/x.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 1, out + err)
        self.assertIn('engine/lu/factor.cpp:3: lu -> simplex\n', out)
        self.assertIn('      1  lu -> simplex\n', out)
        self.assertIn('1 upward includes over 1 area pairs; 1 outside a door.', out)

    def test_a_relative_include_names_its_area(self):
        self.write('engine/runtime/env.h', '#include "../distmip/config.h"\n')
        self.write('engine/runtime/other.cpp', '#include "../distmip/config.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 1, out + err)
        self.assertIn('engine/runtime/other.cpp:1: runtime -> distmip\n', out)

    def test_a_door_may_include_upward(self):
        self.good_tree()
        self.write('engine/runtime/env.cpp', '#include "mip/mip.h"\n#include "simplex/simplex.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 0, out + err)
        self.assertIn("engine/runtime/env.cpp:1: runtime -> mip  [door: the environment's creation and destruction walk", out)
        self.assertIn('      1  runtime -> mip  (all through a door)\n', out)
        self.assertIn('2 upward includes over 2 area pairs; 0 outside a door.', out)
        # The same include from a file of the area that is no door fails.
        self.write('engine/runtime/mem.cpp', '#include "mip/mip.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 1, out + err)
        self.assertIn('      2  runtime -> mip  (1 through a door)\n', out)

    def test_the_summary_prints_counts_only(self):
        self.good_tree()
        self.write('engine/lu/factor.cpp', '#include "simplex/x.h"\n#include "lpopt/y.h"\n')
        self.write('mt/mt.cpp', '#include "problem/model/problem_record.h"\n')
        rc, out, err = self.run_check('--summary')
        self.assertEqual(rc, 1, out + err)
        self.assertNotIn('factor.cpp', out)
        self.assertEqual(out.splitlines(), [
            'Upward includes per area pair:',
            '      1  lu -> lpopt',
            '      1  lu -> simplex',
            '      1  mt -> problem/model',
            '3 upward includes over 3 area pairs; 3 outside a door.',
            'The include graph between the mip folders is acyclic.',
            'The include graph between the presolve folders is acyclic.',
            'The include graph between the problem folders is acyclic.',
        ])

    def test_an_area_without_a_level_is_an_error(self):
        self.good_tree()
        self.write('engine/newarea/x.cpp', '#include "lu/lu.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 2, out + err)
        self.assertIn('area "newarea" has no level', err)

    def test_a_malformed_layout_is_an_error(self):
        self.good_tree()
        bad = os.path.join(self.root, 'layout.txt')
        with open(bad, 'w') as f:
            f.write('level a b\nlevel b\nscan engine\n')
        p = subprocess.run([sys.executable, SCRIPT, '--root', self.root, '--deps', bad],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn('area b ranked twice', p.stderr)

    def test_includes_between_the_mip_folders(self):
        # (label, file, include, exit status, expected line or None)
        cases = [
            ('a folder includes one below it', 'engine/mip/heur/dive.cpp', 'mip/records/incumbent.h', 0, None),
            ('a folder includes one above it', 'engine/mip/records/pool.cpp', 'mip/heur/dispatch.h', 1,
             'engine/mip/records/pool.cpp:1: mip/records -> mip/heur\n'),
            ('a folder includes the face', 'engine/mip/tree/node.cpp', 'mip/mip.h', 1,
             'engine/mip/tree/node.cpp:1: mip/tree -> mip\n'),
            ('the face includes the driver of its level', 'engine/mip/mip.h', 'mip/driver/optimize.h', 0, None),
            ('a file in a subfolder belongs to its folder', 'engine/mip/heur/dives/a.cpp', 'mip/driver/b.h', 1,
             'engine/mip/heur/dives/a.cpp:1: mip/heur -> mip/driver\n'),
            ('a lower area includes a folder', 'engine/symmetry/group.cpp', 'mip/records/object.h', 1,
             'engine/symmetry/group.cpp:1: symmetry -> mip/records\n'),
            ('the records include the areas below the side', 'engine/mip/records/object.cpp', 'gc/gc.h', 0, None),
            ('a door of a folder', 'engine/mip/records/object_setup.cpp', 'mip/heur/dispatch.h', 0,
             "engine/mip/records/object_setup.cpp:1: mip/records -> mip/heur  [door: the MIP object's set-up: "),
            ('a folder without a level', 'engine/mip/newfolder/x.cpp', 'lu/lu.h', 2, None),
            ('an include of a folder without a level', 'engine/mip/heur/x.cpp', 'mip/newfolder/y.h', 2, None),
        ]
        for label, rel, include, status, line in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                self.root = root
                self.good_tree()
                self.write(rel, '#include "%s"\n' % include)
                # A folder of the side that holds no source yet.
                self.write('engine/mip/newfolder/notes.txt', 'to come\n')
                rc, out, err = self.run_check()
                self.assertEqual(rc, status, out + err)
                if line:
                    self.assertIn(line, out)
                if status == 2:
                    self.assertIn('area "mip/newfolder" has no level', err)
                elif status == 0:
                    self.assertIn('0 outside a door.', out)

    def test_a_cycle_between_the_mip_folders_is_reported(self):
        self.write('engine/mip/heur/dive.cpp', '#include "mip/cuts/kernel.h"\n#include "mip/records/pool.h"\n')
        self.write('engine/mip/cuts/kernel.cpp', '#include "mip/records/pool.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 0, out + err)
        self.assertIn('The include graph between the mip folders is acyclic.', out)
        # The records include the heuristics back: the upward include closes
        # the shortest cycle through it, printed with the lines of its edges.
        self.write('engine/mip/records/pool.cpp', '// pool\n#include "mip/heur/dive.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 1, out + err)
        self.assertIn('The include graph between the mip folders has 1 cycles:\n'
                      '  mip/heur -> mip/records -> mip/heur\n'
                      '      mip/heur -> mip/records: engine/mip/heur/dive.cpp:2\n'
                      '      mip/records -> mip/heur: engine/mip/records/pool.cpp:2\n', out)
        # Without the direct include the cycle runs through the cuts; a
        # second upward include closes a second one. The summary prints the
        # cycles without their lines.
        self.write('engine/mip/heur/dive.cpp', '#include "mip/cuts/kernel.h"\n')
        self.write('engine/mip/records/cut.cpp', '#include "mip/cuts/sep.h"\n')
        rc, out, err = self.run_check('--summary')
        self.assertEqual(rc, 1, out + err)
        self.assertIn('The include graph between the mip folders has 2 cycles:\n'
                      '  mip/cuts -> mip/records -> mip/cuts\n'
                      '  mip/heur -> mip/cuts -> mip/records -> mip/heur\n', out)
        self.assertNotIn('pool.cpp', out)
        # Two areas of one level that include each other make a cycle, which
        # fails though neither include runs upward.
        self.write('engine/mip/records/pool.cpp', '\n')
        self.write('engine/mip/records/cut.cpp', '\n')
        self.write('engine/mip/mip.h', '#include "mip/driver/optimize.h"\n')
        self.write('engine/mip/driver/optimize.cpp', '#include "mip/mip.h"\n')
        rc, out, err = self.run_check('--summary')
        self.assertEqual(rc, 1, out + err)
        self.assertIn('0 outside a door.', out)
        self.assertIn('has 1 cycles:\n  mip -> mip/driver -> mip\n', out)
        # A door reaches back up by design: its include closes no cycle.
        self.write('engine/mip/mip.h', '\n')
        self.write('engine/mip/driver/optimize.cpp', '#include "mip/subsolve/subsolve.h"\n')
        self.write('engine/mip/subsolve/subsolve.cpp', '#include "mip/driver/optimize.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 0, out + err)
        self.assertIn('engine/mip/subsolve/subsolve.cpp:1: mip/subsolve -> mip/driver  [door: ', out)
        self.assertIn('The include graph between the mip folders is acyclic.', out)

    def test_a_second_split_side(self):
        # Two sides split by role, each with a face and its folders ranked one
        # below the other, and an area that holds a folder without being split.
        layout = os.path.join(self.root, 'layout.txt')
        with open(layout, 'w') as f:
            f.write('level mip mip/driver\nlevel mip/records\nlevel presolve presolve/road\n'
                    'level presolve/linear\nlevel presolve/records\nlevel lu\n'
                    "door engine/presolve/records/release.cpp  the record's release\nscan engine\n")

        def check(*extra):
            p = subprocess.run([sys.executable, SCRIPT, '--root', self.root, '--deps', layout] + list(extra),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
            return p.returncode, p.stdout, p.stderr

        def side_tree():
            self.write('engine/presolve/presolve.h', '#include "presolve/road/road.h"\n')
            self.write('engine/presolve/road/road.cpp',
                       '#include "presolve/linear/dual.h"\n#include "presolve/records/record.h"\n')
            self.write('engine/presolve/linear/dual.cpp', '#include "presolve/records/record.h"\n#include "lu/lu.h"\n')
            self.write('engine/presolve/records/record.cpp', '#include "lu/sub/kernel.h"\n')
            self.write('engine/lu/sub/kernel.cpp', '#include "lu/lu.h"\n')
            self.write('engine/mip/records/pool.cpp', '#include "presolve/presolve.h"\n')
            self.write('engine/mip/driver/optimize.cpp', '#include "mip/records/pool.h"\n')

        side_tree()
        rc, out, err = check()
        self.assertEqual(rc, 0, out + err)
        self.assertIn('0 upward includes over 0 area pairs; 0 outside a door.\n'
                      'The include graph between the mip folders is acyclic.\n'
                      'The include graph between the presolve folders is acyclic.\n', out)
        # (label, file, include, exit status, expected lines)
        cases = [
            ('a folder of the second side includes one above it', 'engine/presolve/records/cut.cpp',
             'presolve/linear/dual.h', 1,
             ['engine/presolve/records/cut.cpp:1: presolve/records -> presolve/linear\n',
              'The include graph between the presolve folders has 1 cycles:\n'
              '  presolve/linear -> presolve/records -> presolve/linear\n',
              'The include graph between the mip folders is acyclic.\n']),
            ('a folder of the second side includes its face', 'engine/presolve/linear/x.cpp',
             'presolve/presolve.h', 1, ['engine/presolve/linear/x.cpp:1: presolve/linear -> presolve\n']),
            ('a folder of the second side includes a folder of the first', 'engine/presolve/road/x.cpp',
             'mip/records/pool.h', 1, ['engine/presolve/road/x.cpp:1: presolve/road -> mip/records\n',
                                       'The include graph between the presolve folders is acyclic.\n']),
            ('the first side includes a folder of the second', 'engine/mip/records/x.cpp',
             'presolve/records/record.h', 0, ['0 outside a door.\n']),
            ('a door of the second side', 'engine/presolve/records/release.cpp', 'presolve/road/road.h', 0,
             ["engine/presolve/records/release.cpp:1: presolve/records -> presolve/road  [door: the record's release]\n",
              'The include graph between the presolve folders is acyclic.\n']),
            ('a folder of an area that is not split belongs to the area', 'engine/lu/sub/x.cpp',
             'presolve/records/record.h', 1, ['engine/lu/sub/x.cpp:1: lu -> presolve/records\n']),
            ('a folder of the second side without a level', 'engine/presolve/quadratic/x.cpp', 'lu/lu.h', 2,
             []),
        ]
        for label, rel, include, status, lines in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                self.root = root
                side_tree()
                self.write(rel, '#include "%s"\n' % include)
                rc, out, err = check()
                self.assertEqual(rc, status, out + err)
                for line in lines:
                    self.assertIn(line, out)
                if status == 2:
                    self.assertIn('area "presolve/quadratic" has no level', err)

    def test_a_door_may_name_a_missing_file(self):
        layout = os.path.join(self.root, 'layout.txt')
        with open(layout, 'w') as f:
            f.write('level simplex\nlevel lu\ndoor engine/lu/gone.cpp  a file to come\n'
                    'door engine/lu/door.cpp  the door\nscan engine\n')
        self.write('engine/lu/door.cpp', '#include "simplex/x.h"\n')
        p = subprocess.run([sys.executable, SCRIPT, '--root', self.root, '--deps', layout],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stderr, '')
        self.assertIn('engine/lu/door.cpp:1: lu -> simplex  [door: the door]', p.stdout)


def compile_tree(root, sources, generated=None, stale=None):
    """Writes the sources under root, compiles each to the object CMake would
    make of it under root/build and archives them in libvirno_engine.a there;
    generated sources go to root/build and their objects into the archive too;
    stale ones only leave an object behind. Returns the archive's path."""
    objects = []
    for group, base in ((sources, root), (generated or {}, os.path.join(root, 'build')),
                        (stale or {}, os.path.join(root, 'build', 'gone'))):
        for rel, text in group.items():
            src = os.path.join(base, rel)
            os.makedirs(os.path.dirname(src), exist_ok=True)
            with open(src, 'w') as f:
                f.write(text)
            obj = os.path.join(root, OBJECTS, rel + '.o')
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            subprocess.run([CXX, '-O0', '-c', src, '-o', obj], check=True)
            if group is not stale:
                objects.append(obj)
        if group is stale:
            for rel in group:
                os.remove(os.path.join(base, rel))
    archive = os.path.join(root, 'build', 'libvirno_engine.a')
    # CMake appends (q) so that members of one base name are all kept.
    subprocess.run([AR, 'qcs', archive] + objects, check=True)
    return archive


# A strong definition of each kind (T, D, B, R) in the heuristics, and the
# records that use them; one source name in two areas.
CALLS = {
    'engine/mip/heur/dispatch.cpp':
        'int heur_run(int x) { return x + 1; }\n'
        'int heur_table[4] = {1, 2, 3, 4};\n'
        'int heur_counter;\n'
        'extern const int heur_limit = 7;\n',
    'engine/mip/records/pool.cpp':
        'int heur_run(int);\nextern int heur_table[4];\nextern int heur_counter;\nextern const int heur_limit;\n'
        'int pool_add(int x) { heur_counter += x; return heur_run(x) + heur_table[x & 3] + heur_limit; }\n',
    # Calls downward and within an area are no finding.
    'engine/mip/heur/dive.cpp':
        'int pool_add(int);\nint heur_run(int);\nint dive(int x) { return pool_add(x) + heur_run(x); }\n',
    'engine/mip/presolve/road.cpp': 'int road_step(int x) { return 2 * x; }\n',
    'engine/presolve/road.cpp': 'int road_step(int);\nint pre_road(int x) { return road_step(x); }\n',
}


class AreaDepsSymbols(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_check(self, archive, *extra, deps=LAYOUT):
        p = subprocess.run([sys.executable, SCRIPT, '--root', self.root, '--deps', deps, '--symbols', archive,
                            '--nm', NM] + list(extra),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        return p.returncode, p.stdout, p.stderr

    def test_a_strong_definition_called_from_below_is_an_upward_call(self):
        archive = compile_tree(self.root, CALLS,
                               generated={'generated/api.cpp': 'int heur_run(int);\n'
                                                               'int api_entry(int x) { return heur_run(x); }\n'})
        rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 1, out + err)
        self.assertIn('Read 6 objects of %s (1 of no area: generated or outside the scanned directories).' % archive,
                      out)
        for symbol in ('heur_run(int)', 'heur_table', 'heur_counter', 'heur_limit'):
            self.assertIn('  engine/mip/records/pool.cpp: %s: mip/records -> mip/heur  '
                          '(engine/mip/heur/dispatch.cpp)\n' % symbol, out)
        self.assertIn('  engine/presolve/road.cpp: road_step(int): presolve -> mip/presolve  '
                      '(engine/mip/presolve/road.cpp)\n', out)
        self.assertIn('Upward calls per area pair:\n'
                      '      4  mip/records -> mip/heur\n'
                      '      1  presolve -> mip/presolve\n'
                      '5 upward calls over 2 area pairs; 5 outside a door.\n', out)
        # Neither the downward calls nor the generated caller are edges.
        self.assertNotIn('dive.cpp', out)
        self.assertNotIn('api', out.replace(archive, ''))
        rc, out, err = self.run_check(archive, '--summary')
        self.assertEqual(rc, 1, out + err)
        self.assertEqual(out.splitlines()[1:], [
            'Upward calls per area pair:',
            '      4  mip/records -> mip/heur',
            '      1  presolve -> mip/presolve',
            '5 upward calls over 2 area pairs; 5 outside a door.',
        ])

    def test_weak_definitions(self):
        caller = 'int svc(int);\nint call(int x) { return svc(x); }\n'
        inline = 'inline int svc(int x) { return x + 1; }\nint use_%s(int x) { return svc(x); }\n'
        weak = '__attribute__((weak)) int svc(int x) { return -x; }\n'
        # (label, sources, exit status, expected line or None)
        cases = [
            ('an inline function compiled into many objects is nobody\'s call',
             {'engine/mip/records/pool.cpp': caller,
              'engine/mip/heur/a.cpp': inline % 'a', 'engine/mip/cuts/b.cpp': inline % 'b'}, 0, None),
            ('a stand-in of a neutral file answers for its owner: listed, not failed',
             {'engine/mip/records/pool.cpp': caller, 'engine/mip/heur/heur_neutral.cpp': weak}, 0,
             '  engine/mip/records/pool.cpp: svc(int): mip/records -> mip/heur  '
             '(engine/mip/heur/heur_neutral.cpp, a stand-in)\n'),
            ('a weak definition in one object outside a neutral file is an upward call',
             {'engine/mip/records/pool.cpp': caller, 'engine/mip/heur/svc.cpp': weak}, 1,
             '  engine/mip/records/pool.cpp: svc(int): mip/records -> mip/heur  '
             '(engine/mip/heur/svc.cpp, a stand-in)\n'),
            ('a weak definition beside a strong one is not called',
             {'engine/mip/records/pool.cpp': caller, 'engine/mip/heur/heur_neutral.cpp': weak,
              'engine/lu/svc.cpp': 'int svc(int x) { return x; }\n'}, 0, None),
        ]
        for label, sources, status, line in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                self.root = root
                archive = compile_tree(root, sources)
                rc, out, err = self.run_check(archive)
                self.assertEqual(rc, status, out + err)
                self.assertIn('Read %d objects' % len(sources), out)
                if line:
                    self.assertIn(line, out)
                    self.assertIn('      1  mip/records -> mip/heur  (all to stand-ins)\n', out)
                else:
                    self.assertIn('0 upward calls over 0 area pairs; 0 outside a door.', out)

    def test_a_door_may_call_upward(self):
        sources = dict(CALLS)
        del sources['engine/presolve/road.cpp']
        sources['engine/mip/records/object_setup.cpp'] = \
            'int heur_run(int);\nint setup(int x) { return heur_run(x); }\n'
        archive = compile_tree(self.root, sources)
        rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 1, out + err)
        self.assertIn("  engine/mip/records/object_setup.cpp: heur_run(int): mip/records -> mip/heur  "
                      "(engine/mip/heur/dispatch.cpp)  [door: the MIP object's set-up: ", out)
        self.assertIn('      5  mip/records -> mip/heur  (1 through a door)\n', out)
        self.assertIn('5 upward calls over 1 area pairs; 4 outside a door.', out)
        # The door alone passes.
        with tempfile.TemporaryDirectory() as root:
            self.root = root
            archive = compile_tree(root, {'engine/mip/heur/dispatch.cpp': CALLS['engine/mip/heur/dispatch.cpp'],
                                          'engine/mip/records/object_setup.cpp':
                                              sources['engine/mip/records/object_setup.cpp']})
            rc, out, err = self.run_check(archive)
            self.assertEqual(rc, 0, out + err)
            self.assertIn('1 upward calls over 1 area pairs; 0 outside a door.', out)

    def test_a_door_may_name_a_missing_file(self):
        layout = os.path.join(self.root, 'layout.txt')
        with open(layout, 'w') as f:
            f.write('level simplex\nlevel lu\ndoor engine/lu/gone.cpp  a file to come\nscan engine\n')
        archive = compile_tree(self.root, {'engine/simplex/a.cpp': 'int lu_f(int);\nint g(int x) { return lu_f(x); }\n',
                                           'engine/lu/b.cpp': 'int lu_f(int x) { return x; }\n'})
        rc, out, err = self.run_check(archive, deps=layout)
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(err, '')
        self.assertIn('0 upward calls over 0 area pairs; 0 outside a door.', out)

    def test_calls_between_the_folders_of_a_second_split_side(self):
        layout = os.path.join(self.root, 'layout.txt')
        with open(layout, 'w') as f:
            f.write('level mip mip/driver\nlevel mip/records\nlevel presolve presolve/linear\n'
                    'level presolve/records\nlevel lu\nscan engine\n')
        archive = compile_tree(self.root, {
            'engine/presolve/linear/dual.cpp': 'int pre_dual(int x) { return x + 1; }\n',
            'engine/presolve/records/record.cpp': 'int pre_dual(int);\nint pre_record(int x) { return pre_dual(x); }\n',
            'engine/presolve/presolve.cpp': 'int pre_record(int);\nint pre_run(int x) { return pre_record(x); }\n',
            'engine/lu/sub/kernel.cpp': 'int pre_run(int);\nint lu_kernel(int x) { return pre_run(x); }\n',
            'engine/mip/records/pool.cpp': 'int pre_run(int);\nint pool(int x) { return pre_run(x); }\n',
        })
        rc, out, err = self.run_check(archive, deps=layout)
        self.assertEqual(rc, 1, out + err)
        self.assertIn('  engine/presolve/records/record.cpp: pre_dual(int): presolve/records -> presolve/linear  '
                      '(engine/presolve/linear/dual.cpp)\n', out)
        # A file of a folder of an area that is not split belongs to the area.
        self.assertIn('  engine/lu/sub/kernel.cpp: pre_run(int): lu -> presolve  (engine/presolve/presolve.cpp)\n', out)
        self.assertIn('2 upward calls over 2 area pairs; 2 outside a door.', out)
        self.assertNotIn('pool.cpp', out)

    def test_only_the_members_of_the_archive_are_read(self):
        # The object of a source that moved stays in the build tree; it is no
        # member of the archive and its upward call is not read.
        archive = compile_tree(self.root, {'engine/mip/heur/dispatch.cpp': CALLS['engine/mip/heur/dispatch.cpp'],
                                           'engine/lu/lu.cpp': 'int lu_f(int x) { return x; }\n'},
                               stale={'engine/lu/old.cpp': 'int heur_run(int);\nint old(int x) { return heur_run(x); }\n'})
        self.assertTrue(os.path.isfile(os.path.join(self.root, OBJECTS, 'engine/lu/old.cpp.o')))
        rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 0, out + err)
        self.assertIn('Read 2 objects of %s (0 of no area: generated or outside the scanned directories).' % archive,
                      out)
        self.assertNotIn('old', out)
        # An object of another size under a member's name is another build's:
        # the member is counted as not found.
        with open(os.path.join(self.root, OBJECTS, 'engine/lu/lu.cpp.o'), 'ab') as f:
            f.write(b'\0')
        rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 0, out + err)
        self.assertIn('Read 1 objects of %s (0 of no area: generated or outside the scanned directories; '
                      '1 members not found as object files).' % archive, out)
        os.remove(os.path.join(self.root, OBJECTS, 'engine/mip/heur/dispatch.cpp.o'))
        rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 2, out + err)
        self.assertIn('no object of %s found under' % archive, err)

    def test_what_cannot_be_read_is_an_error(self):
        archive = compile_tree(self.root, {'engine/mip/newfolder/a.cpp': 'int f(int x) { return x; }\n'})
        rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 2, out + err)
        self.assertIn('area "mip/newfolder" has no level', err)
        rc, out, err = self.run_check(archive, '--nm', os.path.join(self.root, 'no-nm'))
        self.assertEqual(rc, 2, out + err)
        rc, out, err = self.run_check(os.path.join(self.root, 'elsewhere', 'libvirno_engine.a'))
        self.assertEqual(rc, 2, out + err)
        self.assertIn('no object directory', err)
        # The archive of another tree: none of its sources is a file here.
        with tempfile.TemporaryDirectory() as built, tempfile.TemporaryDirectory() as other:
            archive = compile_tree(built, {'engine/lu/a.cpp': 'int f(int x) { return x; }\n'})
            self.root = other
            rc, out, err = self.run_check(archive)
        self.assertEqual(rc, 2, out + err)
        self.assertIn('has its source in', err)


if __name__ == '__main__':
    unittest.main()
