"""tools/weak-symbols.py on a small archive built here: a weak stand-in alone
is listed live, one beside a strong definition in another object is reported
as a twin and fails the check (unless --report-only), and inline functions
(weak COMDAT copies) are neither listed nor twins. A stand-in also fails when
a strong function of its name takes other parameters, when two objects define
it weak, when no other object calls it, and when it is not in a neutral file.
The compiler, archiver and nm come from VIRNO_CXX, VIRNO_AR and VIRNO_NM
(else c++, ar, nm)."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'weak-symbols.py')
CXX = os.environ.get('VIRNO_CXX') or 'c++'
AR = os.environ.get('VIRNO_AR') or 'ar'
NM = os.environ.get('VIRNO_NM') or 'nm'

SOURCES = {
    # A service not built yet: its stand-in only.
    'neutral.cpp': '__attribute__((weak)) int svc_missing(int x) { return -x; }\n'
                   '__attribute__((weak)) int svc_built(int x) { return 0; }\n'
                   'inline int shared_inline(int x) { return x + 1; }\n'
                   'int use_neutral(int x) { return shared_inline(x); }\n',
    # The owner of svc_built, beside whose definition the stand-in was left.
    'owner.cpp': 'int svc_built(int x) { return 2 * x; }\n'
                 'inline int shared_inline(int x) { return x + 1; }\n'
                 'int use_owner(int x) { return shared_inline(x); }\n',
    # The callers of both services.
    'caller.cpp': 'int svc_missing(int x);\nint svc_built(int x);\n'
                  'int call_both(int x) { return svc_missing(x) + svc_built(x); }\n',
}


def build(directory, sources):
    objects = []
    for name, text in sources.items():
        src = os.path.join(directory, name)
        with open(src, 'w') as f:
            f.write(text)
        obj = src + '.o'
        subprocess.run([CXX, '-O0', '-c', src, '-o', obj], check=True)
        objects.append(obj)
    archive = os.path.join(directory, 'libfixture.a')
    subprocess.run([AR, 'rcs', archive] + objects, check=True)
    return archive


def check(archive, *extra):
    p = subprocess.run([sys.executable, SCRIPT, '--nm', NM] + list(extra) + [archive],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    return p.returncode, p.stdout + p.stderr


class WeakSymbols(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_stand_in_beside_its_owner_fails(self):
        archive = build(self.tmp.name, SOURCES)
        rc, out = check(archive)
        self.assertEqual(rc, 1, out)
        self.assertIn('Weak stand-ins live in %s (1):' % archive, out)
        self.assertRegex(out, r'\n  neutral\.cpp\.o +svc_missing\(int\)\n')
        self.assertIn('Weak definitions with a strong twin (1):\n'
                      '  svc_built(int): weak in neutral.cpp.o, strong in owner.cpp.o\n', out)
        self.assertNotIn('shared_inline', out)
        self.assertIn('FAIL: 1 weak definitions with a strong twin.', out)

    def test_report_only_prints_the_twins_and_passes(self):
        archive = build(self.tmp.name, SOURCES)
        rc, out = check(archive, '--report-only')
        self.assertEqual(rc, 0, out)
        self.assertIn('svc_built(int): weak in neutral.cpp.o, strong in owner.cpp.o', out)
        self.assertIn('1 weak definitions with a strong twin (reported only).', out)

    def test_live_stand_ins_alone_pass(self):
        sources = dict(SOURCES)
        sources['owner.cpp'] = 'inline int shared_inline(int x) { return x + 1; }\n' \
                               'int use_owner(int x) { return shared_inline(x); }\n'
        archive = build(self.tmp.name, sources)
        rc, out = check(archive)
        self.assertEqual(rc, 0, out)
        self.assertIn('Weak stand-ins live in %s (2):' % archive, out)
        self.assertIn('svc_built(int)', out)
        self.assertIn('No weak definition has a strong twin.', out)

    def test_each_misplaced_or_dead_stand_in_fails(self):
        # One fixture per fault, each beside a caller that keeps the others
        # live, so that exactly the one finding fails the check.
        weak = '__attribute__((weak)) '
        cases = [
            ('another signature',
             {'a_neutral.cpp': weak + 'int svc_order(int n) { return -n; }\n',
              'order.cpp': 'int svc_order(int n, int *out) { *out = n; return 0; }\n',
              'user.cpp': 'int svc_order(int n);\nint use(int n) { return svc_order(n); }\n'},
             'Weak stand-ins with a strong twin under another signature (1):\n'
             '  svc_order(int) in a_neutral.cpp.o: strong svc_order(int, int*)\n'),
            ('defined twice',
             {'a_neutral.cpp': weak + 'void svc_free(int *p) { *p = 0; }\n',
              'b_neutral.cpp': weak + 'void svc_free(int *p) { *p = 0; }\n',
              'user.cpp': 'void svc_free(int *p);\nvoid use(int *p) { svc_free(p); }\n'},
             'Weak stand-ins defined in more than one object (1):\n'
             '  svc_free(int*): weak in a_neutral.cpp.o, b_neutral.cpp.o\n'),
            ('uncalled',
             {'a_neutral.cpp': weak + 'int svc_used(int n) { return n; }\n' +
                               weak + 'int svc_dead(int n) { return svc_used(n); }\n',
              'user.cpp': 'int svc_used(int n);\nint use(int n) { return svc_used(n); }\n'},
             'Weak stand-ins that no other object calls (1):\n'),
            ('outside a neutral file',
             {'pool.cpp': weak + 'int svc_pool(int n) { return n; }\n',
              'user.cpp': 'int svc_pool(int n);\nint use(int n) { return svc_pool(n); }\n'},
             'Weak stand-ins outside a neutral file (1):\n'),
        ]
        for label, sources, expected in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as d:
                archive = build(d, sources)
                rc, out = check(archive)
                self.assertEqual(rc, 1, out)
                self.assertIn(expected, out)
                self.assertIn('FAIL: 1 findings.', out)
                self.assertIn('No weak definition has a strong twin.', out)
                rc, out = check(archive, '--report-only')
                self.assertEqual(rc, 0, out)
                self.assertIn(expected, out)
        # The uncalled stand-in is the one named, not its callee.
        with tempfile.TemporaryDirectory() as d:
            rc, out = check(build(d, cases[2][1]))
            self.assertRegex(out, r'no other object calls \(1\):\n  a_neutral\.cpp\.o +svc_dead\(int\)\n')

    def test_stand_ins_called_once_each_in_neutral_files_pass(self):
        weak = '__attribute__((weak)) '
        sources = {
            'a_neutral.cpp': weak + 'int svc_one(int n) { return n; }\n' +
                             weak + 'int svc_two(int n, int m) { return n + m; }\n',
            'neutral.cpp': weak + 'void svc_three(int *p) { *p = 0; }\n',
            'user.cpp': 'int svc_one(int);\nint svc_two(int, int);\nvoid svc_three(int *);\n'
                        'int use(int n) { svc_three(&n); return svc_one(n) + svc_two(n, n); }\n'
                        'int svc_four(int n) { return n; }\nint svc_four(double x) { return (int)x; }\n',
        }
        archive = build(self.tmp.name, sources)
        rc, out = check(archive)
        self.assertEqual(rc, 0, out)
        self.assertIn('Weak stand-ins live in %s (3):' % archive, out)
        self.assertIn('Every stand-in is called, defined once and kept in a neutral file.', out)
        self.assertNotIn('svc_four', out)

    def test_an_unreadable_archive_is_an_error(self):
        rc, out = check(os.path.join(self.tmp.name, 'missing.a'))
        self.assertEqual(rc, 2, out)


if __name__ == '__main__':
    unittest.main()
