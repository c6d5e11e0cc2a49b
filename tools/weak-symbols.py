#!/usr/bin/env python3
"""Lists the weak stand-ins still live in a static archive and checks them.

A service whose owner is not built yet has a stand-in: a weak definition (nm
class W or V; the sources mark it NEUTRAL, from runtime/neutral.h) in the one
neutral file of its owner's area (<area>_neutral.cpp). The owner's strong
definition (class T, D, B, R, G or S) replaces it at link time. The inline
functions and template instances the compiler emits as weak COMDAT copies
(each in a section of its own, named after the symbol) are no stand-ins and
are not listed; a strong twin of one of them is reported all the same.

The check fails on a weak definition
  - with a strong twin: a strong definition of the same name in another
    object of the archive (the stand-in is dead code that hides which one
    runs);
  - with a strong twin under another signature: a strong function of the same
    name with other parameters (the stand-in answers a call nobody makes);
  - defined weak twice, in two objects (which one runs depends on the order
    in which the objects are linked);
  - that nothing calls: no other object of the archive refers to it (one that
    only its own file calls counts as uncalled: a neutral answer has no
    business calling another);
  - outside a neutral file: in an object whose source is not named
    neutral.<ext> or <name>_neutral.<ext>.

Exit status: 0 when no weak definition fails (or with --report-only), 1 when
one does, 2 when nm fails.

Usage: weak-symbols.py [--nm NM] [--report-only] ARCHIVE
"""

import argparse
import collections
import re
import subprocess
import sys

WEAK = 'WV'
STRONG = 'TDBRGS'
REFERENCE = 'Uwv'
MEMBER = re.compile(r'^Symbols from .*\[(.*)\]:\s*$')
NEUTRAL_FILE = re.compile(r'(^|[/_])neutral\.[A-Za-z]+(\.o|\.obj)?$')


def read_symbols(nm, archive, demangle):
    """(object, name, class, section) of every symbol, defined or referred to,
    in nm's order."""
    cmd = [nm, '--format=sysv'] + (['--demangle'] if demangle else []) + [archive]
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         universal_newlines=True).stdout
    symbols, member = [], None
    for line in out.splitlines():
        m = MEMBER.match(line)
        if m:
            member = m.group(1)
            continue
        fields = line.split('|')
        if member is None or len(fields) < 7:
            continue
        # A demangled name may hold '|' itself (operator|): the six columns
        # after it are counted from the right.
        name = '|'.join(fields[:-6]).strip()
        cls, section = fields[-5].strip(), fields[-1].strip()
        if name and len(cls) == 1:
            symbols.append((member, name, cls, section))
    return symbols


def is_comdat(name, section):
    """Whether a weak definition is a compiler-emitted copy in a section group
    (.text._ZN..., .rodata._ZTS..., a constructor under its base variant's
    section) rather than a hand-written stand-in in the object's plain section."""
    return section.endswith('.' + name) or '._Z' in section


def base_name(shown):
    """The function name of a demangled symbol without its parameter list, or
    None for a symbol that shows none (data, C names)."""
    if '(' not in shown:
        return None
    return shown[:shown.index('(')]


class Findings:
    def __init__(self):
        self.live = []            # (shown name, object) of every stand-in
        self.twins = []           # (shown name, weak objects, strong objects)
        self.signature = []       # (shown name, weak object, strong shown names)
        self.twice = []           # (shown name, weak objects)
        self.uncalled = []        # (shown name, object)
        self.misplaced = []       # (shown name, object)

    def failures(self):
        return len(self.twins) + len(self.signature) + len(self.twice) + len(self.uncalled) + len(self.misplaced)


def analyse(symbols, shown):
    """The findings over the archive's symbols; names as shown (demangled when
    shown maps them)."""
    weak = collections.defaultdict(list)
    strong = collections.defaultdict(list)
    referred = collections.defaultdict(set)
    comdat = set()
    for (member, name, cls, section) in symbols:
        if cls in WEAK:
            weak[name].append(member)
            if is_comdat(name, section):
                comdat.add(name)
        elif cls in STRONG:
            strong[name].append(member)
        elif cls in REFERENCE:
            referred[name].add(member)
    strong_by_base = collections.defaultdict(list)
    for name in strong:
        b = base_name(shown.get(name, name))
        if b:
            strong_by_base[b].append(shown.get(name, name))
    found = Findings()
    for name in sorted(weak, key=lambda n: shown.get(n, n)):
        label = shown.get(name, name)
        if name in strong:
            others = [m for m in strong[name] if m not in weak[name]] or strong[name]
            found.twins.append((label, weak[name], others))
            continue
        if name in comdat:
            continue
        found.live.extend((label, m) for m in weak[name])
        if len(weak[name]) > 1:
            found.twice.append((label, weak[name]))
        b = base_name(label)
        if b and b in strong_by_base:
            found.signature.append((label, weak[name][0], sorted(strong_by_base[b])))
        if not referred[name] - set(weak[name]):
            found.uncalled.extend((label, m) for m in weak[name])
        found.misplaced.extend((label, m) for m in weak[name] if not NEUTRAL_FILE.search(m))
    return found


def report(found, archive):
    """Prints the findings."""
    print('Weak stand-ins live in %s (%d):' % (archive, len(found.live)))
    for name, member in found.live:
        print('  %-40s %s' % (member, name))
    if found.twins:
        print('Weak definitions with a strong twin (%d):' % len(found.twins))
        for name, weak_in, strong_in in found.twins:
            print('  %s: weak in %s, strong in %s' % (name, ', '.join(weak_in), ', '.join(strong_in)))
    if found.signature:
        print('Weak stand-ins with a strong twin under another signature (%d):' % len(found.signature))
        for name, member, others in found.signature:
            print('  %s in %s: strong %s' % (name, member, ', '.join(others)))
    if found.twice:
        print('Weak stand-ins defined in more than one object (%d):' % len(found.twice))
        for name, members in found.twice:
            print('  %s: weak in %s' % (name, ', '.join(members)))
    if found.uncalled:
        print('Weak stand-ins that no other object calls (%d):' % len(found.uncalled))
        for name, member in found.uncalled:
            print('  %-40s %s' % (member, name))
    if found.misplaced:
        print('Weak stand-ins outside a neutral file (%d):' % len(found.misplaced))
        for name, member in found.misplaced:
            print('  %-40s %s' % (member, name))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--nm', default='nm', help='the nm program (default: nm)')
    parser.add_argument('--report-only', action='store_true',
                        help='print the findings but exit 0')
    parser.add_argument('archive')
    args = parser.parse_args(argv)
    try:
        symbols = read_symbols(args.nm, args.archive, False)
    except (OSError, subprocess.CalledProcessError) as e:
        print('weak-symbols: %s' % e, file=sys.stderr)
        return 2
    shown = {}
    try:
        demangled = read_symbols(args.nm, args.archive, True)
        if len(demangled) == len(symbols):
            shown = {s[1]: d[1] for s, d in zip(symbols, demangled)}
    except (OSError, subprocess.CalledProcessError):
        pass
    found = analyse(symbols, shown)
    report(found, args.archive)
    if not found.twins:
        print('No weak definition has a strong twin.')
    failures = found.failures()
    if not failures:
        print('Every stand-in is called, defined once and kept in a neutral file.')
        return 0
    if args.report_only:
        if found.twins:
            print('%d weak definitions with a strong twin (reported only).' % len(found.twins))
        print('%d findings (reported only).' % failures)
        return 0
    if found.twins:
        print('FAIL: %d weak definitions with a strong twin.' % len(found.twins))
    print('FAIL: %d findings.' % failures)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
