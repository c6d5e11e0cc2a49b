"""tools/area-deps.py on small trees made here, with the tree's own layout
file: a downward include passes, an upward one fails with its file, line and
areas, a door may include upward, --summary prints the counts only, and an
area the layout does not rank is an error."""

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


if __name__ == '__main__':
    unittest.main()
