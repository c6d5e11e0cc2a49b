"""tools/face-includes.py on small trees made here: an include of another area's
public header becomes that area's face, a second line of the same face is
dropped where an earlier unconditional one includes it, the order of the other
lines is kept, and the file's own area, areas without a face, angle includes
and the faces themselves are left alone; an include of another area's inside
is reported and kept; --check writes nothing and fails while something is left
to rewrite; a rewrite leaves nothing for a second run.

The MIP side has one face, mip/mip.h, for all its folders: outside engine/mip/
an include of "mip/<folder>/h.h" becomes "mip/mip.h"; inside it the folders
include each other's headers directly and no line is rewritten, while the
includes of other areas are rewritten there as anywhere. A second split side
(presolve) has its own face, which the other side reaches it through; the files
of a folder of an area that is not split belong to the area."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'face-includes.py')

LAYOUT = 'level simplex\nlevel lu\nlevel problem\nlevel runtime mt\nscan engine mt\n'

TREE = {
    'engine/lu/lu.h': '#pragma once\n#include "lu/luparts.h"\n#include "problem/model/problem_record.h"\n',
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
        '#include "simplex/primal/ratio.h"\n'
        '\n'
        '#include <vector>\n'
        '\n'
        '#include "lu/luparts.h"\n'
        '#include "problem/model/problem_record.h"\n'
        '#include "lu/lu.h"\n'
        '#include "problem/model/query.h"\n'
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
                         '#include "simplex/primal/ratio.h"\n'
                         '\n'
                         '#include <vector>\n'
                         '\n'
                         '#include "lu/lu.h"\n'
                         '#include "problem/model/problem_record.h"\n'
                         '#include "problem/model/query.h"\n'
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
        self.write('engine/problem/problem.h', '#pragma once\n#include "problem/model/problem_record.h"\n#include "lu/luparts.h"\n')
        rc, out = self.run_tool()
        self.assertEqual(rc, 1, out)
        self.assertIn('face cycle: lu/lu.h -> problem/problem.h -> lu/lu.h', out)
        self.assertIn('#include "problem/problem.h"', self.read('engine/lu/lu.h'))


MIP_LAYOUT = ('level mip mip/driver\nlevel mip/heur\nlevel mip/records ledger\nlevel gc\nlevel symmetry\n'
              'level lu\nscan engine\n')

MIP_TREE = {
    'engine/mip/mip.h': '#pragma once\n#include "mip/driver/optimize.h"\n#include "mip/records/pool.h"\n',
    'engine/mip/driver/optimize.h': '#pragma once\n',
    'engine/mip/records/pool.h': '#pragma once\n',
    'engine/mip/records/object.h': '#pragma once\n',
    'engine/mip/records/object_int.h': '#pragma once\n',
    # A header named after its folder is no face: the folders have none.
    'engine/mip/heur/heur.h': '#pragma once\n#include "mip/records/object.h"\n',
    'engine/gc/gc.h': '#pragma once\n#include "gc/kinds.h"\n',
    'engine/gc/kinds.h': '#pragma once\n',
    'engine/symmetry/symmetry.h': '#pragma once\n#include "symmetry/group.h"\n',
    'engine/symmetry/group.h': '#pragma once\n',
    'engine/lu/lu.h': '#pragma once\n',
    'engine/lu/luparts.h': '#pragma once\n',
    'engine/mip/heur/dive.cpp':
        '#include "mip/heur/heur.h"\n'
        '#include "mip/records/object.h"\n'
        '#include "mip/mip.h"\n'
        '#include "mip/records/object_int.h"\n'
        '#include "gc/kinds.h"\n'
        '#include "symmetry/group.h"\n'
        '#include "lu/luparts.h"\n',
    'engine/symmetry/group.cpp':
        '#include "symmetry/group.h"\n'
        '#include "mip/records/object.h"  // the MIP object\n'
        '#include "mip/heur/heur.h"\n'
        '#include "mip/mip.h"\n',
    'engine/lu/inside.cpp': '#include "mip/records/object_int.h"\n',
    # An area of the level of a folder includes the folder's headers directly.
    'engine/ledger/book.cpp': '#include "mip/records/pool.h"\n',
}


class FaceIncludesMip(unittest.TestCase):
    tree, layout = MIP_TREE, MIP_LAYOUT

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        for rel, text in self.tree.items():
            self.write(rel, text)
        self.write('tools/area-deps.txt', self.layout)

    def tearDown(self):
        self.tmp.cleanup()

    write = FaceIncludes.write
    read = FaceIncludes.read
    run_tool = FaceIncludes.run_tool

    def test_the_face_rule_inside_and_outside_the_mip_side(self):
        rc, out = self.run_tool('--check')
        self.assertEqual(rc, 1, out)
        for line in ('engine/mip/heur/dive.cpp:5: "gc/kinds.h" -> "gc/gc.h"',
                     'engine/mip/heur/dive.cpp:6: "symmetry/group.h" -> "symmetry/symmetry.h"',
                     'engine/mip/heur/dive.cpp:7: "lu/luparts.h" -> "lu/lu.h"',
                     'engine/symmetry/group.cpp:2: "mip/records/object.h" -> "mip/mip.h"',
                     'engine/symmetry/group.cpp:3: "mip/heur/heur.h" dropped (its face is included above)',
                     'engine/symmetry/group.cpp:4: "mip/mip.h" dropped (its face is included above)',
                     'engine/lu/inside.cpp:1: "mip/records/object_int.h" is the inside of area mip: not rewritten'):
            self.assertIn(line, out)
        self.assertIn('6 include lines to rewrite in 2 files; 1 inside includes; faces: gc/gc.h, lu/lu.h, '
                      'mip/mip.h, symmetry/symmetry.h.', out)
        # Nothing of the side is rewritten inside it, its inside included.
        for number in range(1, 5):
            self.assertNotIn('engine/mip/heur/dive.cpp:%d:' % number, out)
        self.assertNotIn('heur/heur.h:', out)
        self.assertNotIn('mip/mip.h:', out)
        self.assertNotIn('ledger', out)
        rc, out = self.run_tool()
        self.assertEqual(rc, 1, out)
        self.assertEqual(self.read('engine/symmetry/group.cpp'),
                         '#include "symmetry/group.h"\n#include "mip/mip.h"  // the MIP object\n')
        self.assertEqual(self.read('engine/mip/heur/dive.cpp'),
                         '#include "mip/heur/heur.h"\n'
                         '#include "mip/records/object.h"\n'
                         '#include "mip/mip.h"\n'
                         '#include "mip/records/object_int.h"\n'
                         '#include "gc/gc.h"\n'
                         '#include "symmetry/symmetry.h"\n'
                         '#include "lu/lu.h"\n')
        for rel in ('engine/mip/mip.h', 'engine/mip/heur/heur.h', 'engine/lu/inside.cpp', 'engine/ledger/book.cpp'):
            self.assertEqual(self.read(rel), MIP_TREE[rel], rel)


# Two sides split by role, and an area that holds a folder without being split.
SIDES_LAYOUT = ('level mip mip/driver\nlevel mip/records\nlevel presolve presolve/road\nlevel presolve/linear\n'
                'level presolve/records\nlevel lu\nscan engine\n')

SIDES_TREE = {
    'engine/mip/mip.h': '#pragma once\n#include "mip/records/pool.h"\n',
    'engine/mip/records/pool.h': '#pragma once\n',
    'engine/presolve/presolve.h': '#pragma once\n#include "presolve/road/road.h"\n',
    'engine/presolve/road/road.h': '#pragma once\n',
    'engine/presolve/linear/dual.h': '#pragma once\n',
    'engine/presolve/records/record.h': '#pragma once\n',
    'engine/presolve/records/record_int.h': '#pragma once\n',
    'engine/lu/lu.h': '#pragma once\n#include "lu/sub/kernel.h"\n',
    'engine/lu/sub/kernel.h': '#pragma once\n',
    # Inside its side a folder includes the other folders directly; the
    # other side and other areas through their faces.
    'engine/presolve/road/road.cpp':
        '#include "presolve/linear/dual.h"\n'
        '#include "presolve/records/record_int.h"\n'
        '#include "presolve/presolve.h"\n'
        '#include "mip/records/pool.h"\n'
        '#include "lu/sub/kernel.h"\n',
    'engine/mip/records/pool.cpp':
        '#include "mip/records/pool.h"\n'
        '#include "presolve/records/record.h"\n'
        '#include "presolve/linear/dual.h"\n',
    # A file of a folder of an area that is not split is a file of the area.
    'engine/lu/sub/kernel.cpp': '#include "lu/lu.h"\n#include "lu/sub/kernel.h"\n#include "presolve/road/road.h"\n',
}


class FaceIncludesTwoSides(unittest.TestCase):
    tree, layout = SIDES_TREE, SIDES_LAYOUT
    setUp = FaceIncludesMip.setUp
    tearDown = FaceIncludesMip.tearDown
    write = FaceIncludes.write
    read = FaceIncludes.read
    run_tool = FaceIncludes.run_tool

    def test_each_side_has_its_face(self):
        rc, out = self.run_tool('--check')
        self.assertEqual(rc, 1, out)
        for line in ('engine/presolve/road/road.cpp:4: "mip/records/pool.h" -> "mip/mip.h"',
                     'engine/presolve/road/road.cpp:5: "lu/sub/kernel.h" -> "lu/lu.h"',
                     'engine/mip/records/pool.cpp:2: "presolve/records/record.h" -> "presolve/presolve.h"',
                     'engine/mip/records/pool.cpp:3: "presolve/linear/dual.h" dropped (its face is included above)',
                     'engine/lu/sub/kernel.cpp:3: "presolve/road/road.h" -> "presolve/presolve.h"'):
            self.assertIn(line, out)
        self.assertIn('5 include lines to rewrite in 3 files; 0 inside includes; faces: lu/lu.h, mip/mip.h, '
                      'presolve/presolve.h.', out)
        for number in range(1, 4):
            self.assertNotIn('engine/presolve/road/road.cpp:%d:' % number, out)
        self.assertNotIn('engine/lu/sub/kernel.cpp:2:', out)
        # The inside of the second side is reported when another area includes it.
        self.write('engine/mip/records/inside.cpp', '#include "presolve/records/record_int.h"\n')
        rc, out = self.run_tool('--check')
        self.assertEqual(rc, 1, out)
        self.assertIn('engine/mip/records/inside.cpp:1: "presolve/records/record_int.h" is the inside of area '
                      'presolve: not rewritten', out)
        self.write('engine/mip/records/inside.cpp', '\n')
        rc, out = self.run_tool()
        rc, out = self.run_tool('--check')
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.read('engine/mip/records/pool.cpp'),
                         '#include "mip/records/pool.h"\n#include "presolve/presolve.h"\n')


if __name__ == '__main__':
    unittest.main()
