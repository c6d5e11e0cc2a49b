"""tools/weak-symbols.py on a small archive built here: a weak stand-in alone
is listed live, one beside a strong definition in another object is reported
as a twin and fails the check (unless --report-only), and inline functions
(weak COMDAT copies) are neither listed nor twins. The compiler, archiver and
nm come from VIRNO_CXX, VIRNO_AR and VIRNO_NM (else c++, ar, nm)."""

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

    def test_an_unreadable_archive_is_an_error(self):
        rc, out = check(os.path.join(self.tmp.name, 'missing.a'))
        self.assertEqual(rc, 2, out)


if __name__ == '__main__':
    unittest.main()
