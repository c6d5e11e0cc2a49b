"""tools/face-includes.py on small trees made here: an include of another area's
public header becomes that area's face, a second line of the same face is
dropped where an earlier unconditional one includes it, the order of the other
lines is kept, and the file's own area, areas without a face, angle includes
and the faces themselves are left alone; an include of another area's inside
is reported and kept; --check writes nothing and fails while something is left
to rewrite; a rewrite leaves nothing for a second run."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'face-includes.py')

LAYOUT = 'level simplex\nlevel lu\nlevel problem\nlevel runtime mt\nscan engine mt\n'

TREE = {
    'engine/lu/lu.h': '#pragma once\n#include "lu/luparts.h"\n#include "problem/lprecord.h"\n',
    'engine/lu/luparts.h': '#pragma once\n',
    'engine/lu/luint.h': '#pragma once\n',
    'engine/lu/lu_solve_impl.h': '#pragma once\n',
    'engine/lu/lu.cpp': '#include "lu/luint.h"\n#include "lu/luparts.h"\n',
    'engine/problem/load.h': '#pragma once\n',
    'engine/problem/query.h': '#pragma once\n',
    'mt/mt.h': '#pragma once\n',
    'mt/mtsync.h': '#pragma once\n',
    'mt/mtsync.cpp': '#include "mt/mtsync.h"\n',
    'engine/runtime/par.cpp': '#include "runtime/par.h"\n#include "mt/mtsync.h"  // the team\n',
    'engine/simplex/team.cpp': '#include "mt/mtsync.h"  // the team\n',
    'engine/simplex/ratio.cpp':
        '// ratio\n'
        '#include "simplex/ratio.h"\n'
        '\n'
        '#include <vector>\n'
        '\n'
        '#include "lu/luparts.h"\n'
        '#include "problem/lprecord.h"\n'
        '#include "lu/lu.h"\n'
        '#include "problem/query.h"\n'
        '#include <lu/luparts.h>\n'
        'int f();\n',
    'engine/simplex/guarded.cpp':
        '#ifdef WITH_LU\n'
        '#include "lu/luparts.h"\n'
        '#endif\n'
        '#include "lu/lu.h"\n',
    'engine/simplex/inside.cpp': '#include "lu/luint.h"\n#include "lu/lu_solve_impl.h"\n#include "lu/lu.h"\n',
}


class FaceIncludes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for rel, text in TREE.items():
            self.write(rel, text)
        self.write('tools/area-deps.txt', LAYOUT)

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

    def run_tool(self, *extra):
        p = subprocess.run([sys.executable, SCRIPT, '--root', self.root, '--deps',
                            os.path.join(self.root, 'tools', 'area-deps.txt')] + list(extra),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        return p.returncode, p.stdout + p.stderr

    def test_check_reports_every_line_and_writes_nothing(self):
        rc, out = self.run_tool('--check')
        self.assertEqual(rc, 1, out)
        self.assertIn('engine/simplex/ratio.cpp:6: "lu/luparts.h" -> "lu/lu.h"', out)
        self.assertIn('engine/simplex/ratio.cpp:8: "lu/lu.h" dropped (its face is included above)', out)
        self.assertIn('engine/simplex/team.cpp:1: "mt/mtsync.h" -> "mt/mt.h"', out)
        # runtime and mt share a level: their files include each other's headers.
        self.assertNotIn('engine/runtime/par.cpp', out)
        for rel, text in TREE.items():
            self.assertEqual(self.read(rel), text, rel)

    def test_rewrite_keeps_the_order_and_includes_each_face_once(self):
        rc, out = self.run_tool('engine', 'mt')
        self.assertEqual(rc, 1, out)   # the inside includes of inside.cpp are reported
        self.assertEqual(self.read('engine/simplex/ratio.cpp'),
                         '// ratio\n'
                         '#include "simplex/ratio.h"\n'
                         '\n'
                         '#include <vector>\n'
                         '\n'
                         '#include "lu/lu.h"\n'
                         '#include "problem/lprecord.h"\n'
                         '#include "problem/query.h"\n'
                         '#include <lu/luparts.h>\n'
                         'int f();\n')
        # A trailing comment stays with its line.
        self.assertEqual(self.read('engine/simplex/team.cpp'), '#include "mt/mt.h"  // the team\n')
        # An area of the same level is not reached through its face.
        self.assertEqual(self.read('engine/runtime/par.cpp'), TREE['engine/runtime/par.cpp'])
        # A face line under a condition does not make a later unconditional one redundant.
        self.assertEqual(self.read('engine/simplex/guarded.cpp'),
                         '#ifdef WITH_LU\n#include "lu/lu.h"\n#endif\n#include "lu/lu.h"\n')
        # The own area, the faces themselves and areas without a face are left alone.
        for rel in ('engine/lu/lu.cpp', 'engine/lu/lu.h', 'mt/mtsync.cpp'):
            self.assertEqual(self.read(rel), TREE[rel], rel)

    def test_an_include_of_another_areas_inside_is_reported_and_kept(self):
        rc, out = self.run_tool()
        self.assertEqual(rc, 1, out)
        self.assertIn('engine/simplex/inside.cpp:1: "lu/luint.h" is the inside of area lu: not rewritten', out)
        self.assertIn('engine/simplex/inside.cpp:2: "lu/lu_solve_impl.h" is the inside of area lu: not rewritten', out)
        self.assertEqual(self.read('engine/simplex/inside.cpp'), TREE['engine/simplex/inside.cpp'])
        self.assertNotIn('engine/lu/lu.cpp', out)

    def test_a_second_run_finds_nothing_left(self):
        self.write('engine/simplex/inside.cpp', '#include "lu/lu.h"\n')
        rc, out = self.run_tool()
        self.assertEqual(rc, 0, out)
        self.assertIn('include lines rewritten in 3 files; 0 inside includes', out)
        rc, out = self.run_tool('--check')
        self.assertEqual(rc, 0, out)
        self.assertIn('0 include lines to rewrite in 0 files', out)

    def test_faces_that_would_include_each_other_are_reported(self):
        self.write('engine/simplex/inside.cpp', '#include "lu/lu.h"\n')
        self.write('engine/problem/problem.h', '#pragma once\n#include "problem/lprecord.h"\n#include "lu/luparts.h"\n')
        rc, out = self.run_tool()
        self.assertEqual(rc, 1, out)
        self.assertIn('face cycle: lu/lu.h -> problem/problem.h -> lu/lu.h', out)
        self.assertIn('#include "problem/problem.h"', self.read('engine/lu/lu.h'))


if __name__ == '__main__':
    unittest.main()
