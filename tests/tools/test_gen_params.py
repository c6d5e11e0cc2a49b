"""autosrc/gen_params.py on the tree's parameter table and on small tables made
here: the role names of the hidden parameters reach the engine's header only,
never the public header or the name indexes, and a table whose hidden row lacks
a role name, shares one, or spells its field otherwise is refused."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

AUTOSRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'autosrc')
SCRIPT = os.path.join(AUTOSRC, 'gen_params.py')
TABLE = os.path.join(AUTOSRC, 'params.tsv')

HEAD = '# number\tname\thier_name\ttype\tblock\tfield\tdefault\tminimum\tmaximum\tflags\n'
PUBLIC = '1001\tVRN_PARAM_ADVIND\tVRNPARAM_Advance\tint\tlp\tadvind\t1\t0\t2\t-\n'


def rows(path):
    out = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.strip() and not line.startswith('#'):
                out.append(line.rstrip('\n').split('\t'))
    return out


class GenParams(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.out = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def generate(self, table):
        p = subprocess.run([sys.executable, SCRIPT, table, self.out],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        return p.returncode, p.stderr

    def read(self, rel):
        with open(os.path.join(self.out, rel), encoding='utf-8') as f:
            return f.read()

    def small_table(self, *hidden_rows):
        path = os.path.join(self.out, 'small.tsv')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(HEAD + PUBLIC + ''.join(hidden_rows))
        return path

    def test_roles_reach_the_engine_header_only(self):
        rc, err = self.generate(TABLE)
        self.assertEqual(rc, 0, err)
        table = rows(TABLE)
        hidden = [r for r in table if 'hidden' in r[9].split(',')]
        public = [r for r in table if r not in hidden]
        self.assertTrue(hidden and public)
        blocks = self.read('include/param_blocks.h')
        header = self.read('include/virnolib_params.h')
        source = self.read('param_table.cpp')
        for r in hidden:
            with self.subTest(number=r[0]):
                # one constant per role, holding the row's number
                found = re.findall(r'constexpr int %s\s*= (\d+);' % r[1], blocks)
                self.assertEqual(found, [r[0]])
                # the role is the engine's: no public define, no name in the table or its indexes
                self.assertNotIn(r[1], header)
                self.assertNotIn('"%s"' % r[1], source)
                self.assertRegex(source, r'\{%s, 0x[0-9a-f]+, PRM_BLOCK_\w+, offsetof\(\w+, %s\), nullptr, nullptr,'
                                 % (r[0], r[5]))
        # the public header defines exactly the public names and hierarchical names
        defined = set(re.findall(r'#define (VRN\w+)\s+\d+', header))
        self.assertEqual(defined, {r[1] for r in public} | {r[2] for r in public})
        self.assertNotIn('PRM_', header)

    def test_refused_tables(self):
        good = '1004\tPRM_SNAPSHOT\t-\tlong\tlp\tsnapshot\t0\t0\t10\thidden\n'
        cases = {
            'no role': '1004\t-\t-\tlong\tlp\tsnapshot\t0\t0\t10\thidden\n',
            'public prefix': '1004\tVRN_PARAM_SNAPSHOT\t-\tlong\tlp\tsnapshot\t0\t0\t10\thidden\n',
            'lower case': '1004\tPRM_Snapshot\t-\tlong\tlp\tsnapshot\t0\t0\t10\thidden\n',
            'hierarchical name': '1004\tPRM_SNAPSHOT\tVRNPARAM_Snapshot\tlong\tlp\tsnapshot\t0\t0\t10\thidden\n',
            'field apart': '1004\tPRM_SNAPSHOT\t-\tlong\tlp\tsnapshot_every\t0\t0\t10\thidden\n',
        }
        rc, err = self.generate(self.small_table(good))
        self.assertEqual(rc, 0, err)
        for what, row in cases.items():
            with self.subTest(what):
                rc, err = self.generate(self.small_table(row))
                self.assertEqual(rc, 1)
                self.assertIn('line 3', err)
        twice = '1005\tPRM_SNAPSHOT\t-\tint\tmip\tsnapshot\t0\t0\t1\thidden\n'
        rc, err = self.generate(self.small_table(good, twice))
        self.assertEqual(rc, 1)
        self.assertIn('duplicate role name', err)

    def test_value_meanings_reach_the_help_table(self):
        rc, err = self.generate(TABLE)
        self.assertEqual(rc, 0, err)
        help_table = self.read('param_help.h')
        table = rows(TABLE)
        public = [r for r in table if 'hidden' not in r[9].split(',')]
        # one row per public parameter, both names in it
        self.assertEqual(len(re.findall(r'^    \{\d+, "VRN_PARAM_', help_table, re.M)), len(public))
        for r in public:
            with self.subTest(number=r[0]):
                line = re.search(r'^    \{%s, "%s", "%s", "%s", (.*)\},$' % (r[0], r[1], r[2], r[3]), help_table, re.M)
                self.assertIsNotNone(line)
                if len(r) == 11 and r[10] != '-':
                    for item in r[10].split(';'):
                        value, _, text = item.partition('=')
                        self.assertIn('%s: %s\\012' % (value, text), line.group(1))
                else:
                    self.assertTrue(line.group(1).endswith('NULL'))
        # a meaning needs VALUE=TEXT, and a hidden parameter has none
        for row in (PUBLIC.rstrip('\n') + '\t0=off;on\n',
                    '1004\tPRM_SNAPSHOT\t-\tlong\tlp\tsnapshot\t0\t0\t10\thidden\t0=never\n'):
            path = os.path.join(self.out, 'meanings.tsv')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(HEAD + row)
            rc, err = self.generate(path)
            self.assertEqual(rc, 1, row)
            self.assertIn('line 2', err)


if __name__ == '__main__':
    unittest.main()
