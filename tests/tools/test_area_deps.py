"""tools/area-deps.py on small trees made here, with the tree's own layout
file: a downward include passes, an upward one fails with its file, line and
areas, a door may include upward, --summary prints the counts only, and an
area the layout does not rank is an error. The folders of engine/mip/ are areas
of their own, ranked one below the other: an include between two of them is
checked like one between two areas, and a cycle between them is reported. A
door may name a file that does not exist."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools')
SCRIPT = os.path.join(TOOLS, 'area-deps.py')
LAYOUT = os.path.join(TOOLS, 'area-deps.txt')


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
                   '#include "simplex/ratio.h"\n#include "lu/lu.h"\n#include "runtime/env.h"\n#include <vector>\n')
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
        self.write('engine/problem/invalidation.cpp', '#include "mip/mipload.h"\n#include "simplex/dualopt.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 0, out + err)
        self.assertIn("engine/problem/invalidation.cpp:1: problem -> mip  [door: the problem's invalidation table]", out)
        self.assertIn('      1  problem -> mip  (all through a door)\n', out)
        self.assertIn('2 upward includes over 2 area pairs; 0 outside a door.', out)
        # The same include from a file of the area that is no door fails.
        self.write('engine/problem/query.cpp', '#include "mip/mipquery.h"\n')
        rc, out, err = self.run_check()
        self.assertEqual(rc, 1, out + err)
        self.assertIn('      2  problem -> mip  (1 through a door)\n', out)

    def test_the_summary_prints_counts_only(self):
        self.good_tree()
        self.write('engine/lu/factor.cpp', '#include "simplex/x.h"\n#include "lpopt/y.h"\n')
        self.write('mt/mt.cpp', '#include "problem/lprecord.h"\n')
        rc, out, err = self.run_check('--summary')
        self.assertEqual(rc, 1, out + err)
        self.assertNotIn('factor.cpp', out)
        self.assertEqual(out.splitlines(), [
            'Upward includes per area pair:',
            '      1  lu -> lpopt',
            '      1  lu -> simplex',
            '      1  mt -> problem',
            '3 upward includes over 3 area pairs; 3 outside a door.',
            'The include graph between the mip folders is acyclic.',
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
             "engine/mip/records/object_setup.cpp:1: mip/records -> mip/heur  [door: the MIP object's set-up]\n"),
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
        # Two areas of one level that include each other make a cycle though
        # neither include runs upward.
        self.write('engine/mip/records/pool.cpp', '\n')
        self.write('engine/mip/records/cut.cpp', '\n')
        self.write('engine/mip/mip.h', '#include "mip/driver/optimize.h"\n')
        self.write('engine/mip/driver/optimize.cpp', '#include "mip/mip.h"\n')
        rc, out, err = self.run_check('--summary')
        self.assertEqual(rc, 0, out + err)
        self.assertIn('has 1 cycles:\n  mip -> mip/driver -> mip\n', out)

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


if __name__ == '__main__':
    unittest.main()
