#!/usr/bin/env python3
"""Lists the weak stand-ins still live in a static archive and their strong twins.

A service that is not built yet has a weak stand-in (a definition marked
__attribute__((weak)), nm class W or V); the owner's strong definition (class
T, D, B, R, G or S) replaces it at link time. A weak definition that has a
strong definition in another object of the same archive is a stand-in left
beside its owner's definition: dead code that hides which one runs. The
inline functions and template instances the compiler emits as weak COMDAT
copies (each in a section of its own, named after the symbol) are no
stand-ins and are not listed; a strong twin of one of them is reported all
the same.

Exit status: 0 when no weak definition has a strong twin (or with
--report-only), 1 when one has, 2 when nm fails.

Usage: weak-symbols.py [--nm NM] [--report-only] ARCHIVE
"""

import argparse
import collections
import re
import subprocess
import sys

WEAK = 'WV'
STRONG = 'TDBRGS'
MEMBER = re.compile(r'^Symbols from .*\[(.*)\]:\s*$')


def read_symbols(nm, archive, demangle):
    """(object, name, class, section) of every defined symbol, in nm's order."""
    cmd = [nm, '--format=sysv', '--defined-only'] + (['--demangle'] if demangle else []) + [archive]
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


def analyse(symbols, shown):
    """(live, twins): live stand-ins as (name, object) and weak definitions with
    a strong twin as (name, weak objects, strong objects); names as shown."""
    weak = collections.defaultdict(list)
    strong = collections.defaultdict(list)
    comdat = set()
    for (member, name, cls, section) in symbols:
        if cls in WEAK:
            weak[name].append(member)
            if is_comdat(name, section):
                comdat.add(name)
        elif cls in STRONG:
            strong[name].append(member)
    live, twins = [], []
    for name in sorted(weak, key=lambda n: shown.get(n, n)):
        if name in strong:
            others = [m for m in strong[name] if m not in weak[name]] or strong[name]
            twins.append((shown.get(name, name), weak[name], others))
        elif name not in comdat:
            live.extend((shown.get(name, name), m) for m in weak[name])
    return live, twins


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--nm', default='nm', help='the nm program (default: nm)')
    parser.add_argument('--report-only', action='store_true',
                        help='print the strong twins but exit 0 (the tree still has some)')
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
    live, twins = analyse(symbols, shown)
    print('Weak stand-ins live in %s (%d):' % (args.archive, len(live)))
    for name, member in live:
        print('  %-40s %s' % (member, name))
    if twins:
        print('Weak definitions with a strong twin (%d):' % len(twins))
        for name, weak_in, strong_in in twins:
            print('  %s: weak in %s, strong in %s' % (name, ', '.join(weak_in), ', '.join(strong_in)))
        if args.report_only:
            print('%d weak definitions with a strong twin (reported only).' % len(twins))
            return 0
        print('FAIL: %d weak definitions with a strong twin.' % len(twins))
        return 1
    print('No weak definition has a strong twin.')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
