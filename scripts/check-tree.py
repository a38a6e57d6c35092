#!/usr/bin/env python3
"""Structure checks over the tree and a release build of it.

  check-tree.py [--build DIR] [--rebaseline]
                [layering|includes|symbols|errno|goto|registers|length|standins|rooms ...]

  layering  every declared DEPENDS edge and every #include in lib/, drivers/,
            platform/ and app/ points to the same tier or a lower one
            (cmake/tiers.txt), and the declared graph has no cycle
  includes  the directory allow-lists of INCLUDE_RULES: a hardware driver's
            base/ layer includes only its own directory, the runtime's
            register and delay helpers and a few C library headers; the SoC
            hardware layers (drivers/bus/zeda/base, drivers/bus/kyrmc/{mc,
            qbman,dpio}) only their own directories and the runtime
  symbols   every symbol the framework archives of DIR export is
            ovx_-prefixed, in namespace ovx, a C++ runtime artefact, or
            allowed by scripts/lint/symbols.allow (by name, or by component
            directory and name pattern) or scripts/lint/symbols.baseline;
            the release lane runs it on the -O2 build, the asan lane on its
            -O1 build (--build build/asan symbols), where inlining keeps
            other weak instantiations
  errno     no errno value is written as a number literal outside the sites
            recorded in scripts/lint/errno.baseline
  goto      no goto outside the sites recorded in scripts/lint/goto.baseline
            (cleanup belongs to the owners and scope guards of ovx_cxx.h)
  registers no register constant (a hex constant with a register-style name)
            or dump row over a raw offset outside its family's register
            header: a hardware driver's base/, a model's *_model*_regs.h;
            numbers that are no register are allowed by file in
            scripts/lint/registers.allow, the rest waits in registers.baseline
  length    no function over 100 lines outside scripts/lint/length.baseline;
            prints the baseline
  standins  every "STAND-IN: <what>" marker of code that stands in for a
            feature not built yet is in scripts/lint/standins.baseline;
            prints the list
  rooms     the README's layout table: each room's tier is the one
            cmake/tiers.txt gives its directories, its include column what
            INCLUDE_RULES (or its tier) allows, its fixture and layout test
            exist, and every include rule has a room

With no check named, all of them run. Each violation is printed as
"file:line: reason"; the exit status is non-zero if there is any.
--rebaseline rewrites every baseline (symbols, errno, goto, registers,
length, standins) from the tree (after a merge has removed sites, so the baselines only ever
shrink).
"""

import argparse
import collections
import fnmatch
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINT = os.path.join(ROOT, 'scripts', 'lint')
TIERS = os.path.join(ROOT, 'cmake', 'tiers.txt')
SOURCE_DIRS = ('lib', 'drivers', 'platform', 'app')
SOURCE_EXT = ('.c', '.cc', '.cpp', '.h', '.hpp')
ARCHIVES = ('libkova.a', 'libkova_platform.a')


def rel(path):
    return os.path.relpath(path, ROOT)


def exempt_source(path):
    """Tests, fuzz targets, test fixtures and benchmarks sit above the tiers."""
    parts = path.split('/')
    return ('tests' in parts or parts[0] == 'bench'
            or os.path.basename(path).startswith('fuzz_'))


def tree_sources():
    for top in SOURCE_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
            dirnames[:] = sorted(d for d in dirnames if d != 'tests')
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT):
                    path = rel(os.path.join(dirpath, f))
                    if not exempt_source(path):
                        yield path


def read_lines(path):
    with open(os.path.join(ROOT, path), encoding='utf-8', errors='replace') as f:
        return f.read().splitlines()


# ---------------------------------------------------------------- layering

class Tiers:
    def __init__(self, path):
        self.rank = {}
        self.reaches = {}
        self.patterns = []
        for n, line in enumerate(open(path), 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            if words[0] == 'tier':
                name = words[1]
                self.rank[name] = len(self.rank)
                if len(words) > 2:
                    if words[2] != 'reaches':
                        sys.exit(f'{rel(path)}:{n}: expected "reaches"')
                    self.reaches[name] = set(words[3:])
            elif len(words) == 2:
                if words[1] not in self.rank:
                    sys.exit(f'{rel(path)}:{n}: unknown tier {words[1]}')
                self.patterns.append((words[0].split('/'), words[1]))
            else:
                sys.exit(f'{rel(path)}:{n}: expected "<pattern> <tier>"')

    def of(self, path):
        parts = path.split('/')
        for pattern, tier in self.patterns:
            if len(parts) >= len(pattern) and all(
                    fnmatch.fnmatchcase(p, q) for p, q in zip(parts, pattern)):
                return tier
        return None

    def refuses(self, lower, upper):
        """Why tier `lower` may not reach tier `upper`, or None."""
        if lower in self.reaches:
            if upper not in self.reaches[lower]:
                return f'{lower} reaches only {", ".join(sorted(self.reaches[lower]))}'
            return None
        if self.rank[upper] > self.rank[lower]:
            return f'{upper} is above {lower}'
        return None


def read_graph(build):
    """target -> (dir, [dependency targets], [include dirs]) from configure."""
    path = os.path.join(build, 'ovx_components.txt')
    if not os.path.exists(path):
        sys.exit(f'{path}: missing (configure the build first)')
    graph = {}
    for line in open(path):
        fields = line.rstrip('\n').split('|')
        if len(fields) < 3:
            continue
        incs = fields[3].split() if len(fields) > 3 else []
        graph[fields[0]] = (fields[1], ['ovx_' + d for d in fields[2].split()], incs)
    return graph


def depends_line(cdir, dep):
    """Where a component's CMakeLists.txt names a dependency."""
    lists = os.path.join(cdir, 'CMakeLists.txt')
    name = dep[len('ovx_'):]
    try:
        lines = read_lines(lists)
    except OSError:
        return f'{lists}:1'
    for n, text in enumerate(lines, 1):
        if 'DEPENDS' in text and re.search(rf'\b{re.escape(name)}\b', text.split('DEPENDS', 1)[1]):
            return f'{lists}:{n}'
    return f'{lists}:1'


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def check_layering(args, tiers):
    graph = read_graph(args.build)
    bad = []

    for target, (cdir, deps, _) in sorted(graph.items()):
        tier = tiers.of(cdir)
        if tier is None:
            bad.append(f'{cdir}/CMakeLists.txt:1: {target} is in no tier of cmake/tiers.txt')
            continue
        for dep in deps:
            if dep not in graph:
                bad.append(f'{depends_line(cdir, dep)}: {target} depends on unknown component {dep}')
                continue
            dtier = tiers.of(graph[dep][0])
            why = dtier and tiers.refuses(tier, dtier)
            if why:
                bad.append(f'{depends_line(cdir, dep)}: {target} ({tier}) depends on {dep} ({dtier}): {why}')

    # Cycles: a depth-first walk; a back edge closes one.
    state = {}
    def walk(node, stack):
        state[node] = 1
        stack.append(node)
        for dep in graph[node][1]:
            if dep not in graph:
                continue
            if state.get(dep) == 1:
                cycle = stack[stack.index(dep):] + [dep]
                bad.append(f'{depends_line(graph[node][0], dep)}: dependency cycle {" -> ".join(cycle)}')
            elif dep not in state:
                walk(dep, stack)
        stack.pop()
        state[node] = 2
    for node in sorted(graph):
        if node not in state:
            walk(node, [])

    # Where each header can come from: the includer's directory, its own
    # component (private include dirs are its own business), then the
    # include/, internal/ and declared include dirs of the components, those
    # it depends on first.
    dirs = sorted(((d, t) for t, (d, _, _) in graph.items()), key=lambda x: -len(x[0]))
    def component_of(path):
        for d, t in dirs:
            if path == d or path.startswith(d + '/'):
                return t
        return None
    closure = {}
    def deps_of(t):
        if t not in closure:
            closure[t] = set()
            for d in graph[t][1]:
                if d in graph:
                    closure[t] |= {d} | deps_of(d)
        return closure[t]
    public = []
    for target, (cdir, _, incs) in sorted(graph.items()):
        for sub in ['include', 'internal'] + incs:
            p = os.path.normpath(os.path.join(cdir, sub))
            if os.path.isdir(os.path.join(ROOT, p)):
                public.append((p, target))
    files = collections.defaultdict(list)
    for target, (cdir, _, _) in graph.items():
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, cdir)):
            dirnames[:] = [d for d in dirnames if d != 'tests']
            for f in filenames:
                files[target].append(rel(os.path.join(dirpath, f)))

    def resolve(src, header):
        local = os.path.normpath(os.path.join(os.path.dirname(src), header))
        if os.path.isfile(os.path.join(ROOT, local)):
            return local
        own = component_of(src)
        if own:
            for f in files[own]:
                if f.endswith('/' + header):
                    return f
        found = [(os.path.join(p, header), t) for p, t in public
                 if os.path.isfile(os.path.join(ROOT, p, header))]
        if not found:
            return None  # the system's or the toolchain's
        seen = deps_of(own) if own else set()
        found.sort(key=lambda c: c[1] not in seen)
        return found[0][0]

    for src in tree_sources():
        tier = tiers.of(src)
        if tier is None:
            continue
        for n, text in enumerate(read_lines(src), 1):
            m = INCLUDE.match(text)
            if not m:
                continue
            target = resolve(src, m.group(1))
            if target is None:
                continue
            htier = tiers.of(target)
            why = htier and tiers.refuses(tier, htier)
            if why:
                bad.append(f'{src}:{n}: includes {target} ({htier}) from {tier}: {why}')
    return bad


# ---------------------------------------------------------------- includes

# A hardware layer stays portable to the next family and testable on a
# plain register window only while it sees nothing of the runtime but the
# register and delay helpers: (directory pattern, allowed quoted headers
# besides the directory's own, allowed system headers).
C_LIBRARY = {'stdbool.h', 'stddef.h', 'stdint.h', 'string.h', 'limits.h'}
# The SoC hardware layers drive their portals from user space, so they may
# use the runtime (RUNTIME: any header of lib/libovx_eal) and the system's
# headers (ANY), but never the bus glue, a class or a model above them.
RUNTIME = 'runtime'
ANY = 'any'
ZEDA_BASE = ('drivers/bus/zeda/base/qbman', 'drivers/bus/zeda/base/fman')
INCLUDE_RULES = [
    # (directory pattern, sibling directories it may include, allowed quoted
    # headers besides those, allowed system headers)
    ('drivers/net/*/base', (), {'ovx_io.h', 'ovx_cycles.h'}, C_LIBRARY),
    ('drivers/bus/kyrmc/mc', (), {'ovx_io.h', 'ovx_cycles.h', 'ovx_spinlock.h'}, C_LIBRARY | {'errno.h'}),
    ('drivers/bus/kyrmc/qbman', (), {'ovx_io.h', 'ovx_cache.h', 'ovx_atomic.h'},
     C_LIBRARY | {'errno.h', 'stdio.h', 'stdlib.h'}),
    # The portal objects command the firmware through mc/, drive the software
    # portal of qbman/ and keep the bus's private record; a buffer pool
    # object sizes packet buffers.
    ('drivers/bus/kyrmc/dpio', ('drivers/bus/kyrmc/mc', 'drivers/bus/kyrmc/qbman', 'drivers/bus/kyrmc/internal',
                                'drivers/bus/kyrmc/include'), {RUNTIME, 'ovx_mbuf.h'}, ANY),
    ('drivers/bus/zeda/base/*', ZEDA_BASE, {RUNTIME, 'ovx_eventdev.h', 'ovx_ethdev_types.h'}, ANY),
]


def runtime_header(header):
    return any(os.path.isfile(os.path.join(ROOT, 'lib/libovx_eal', sub, header))
               for sub in ('include', 'internal'))


def check_includes(args):
    bad = []
    for src in tree_sources():
        d = os.path.dirname(src)
        for pattern, siblings, quoted, system in INCLUDE_RULES:
            if not fnmatch.fnmatchcase(d, pattern):
                continue
            for n, text in enumerate(read_lines(src), 1):
                m = re.match(r'^\s*#\s*include\s*([<"])([^">]+)[">]', text)
                if not m:
                    continue
                header = m.group(2)
                if m.group(1) == '"':
                    local = os.path.normpath(os.path.join(d, header))
                    if os.path.dirname(local) == d and os.path.isfile(os.path.join(ROOT, local)):
                        continue
                    if any(os.path.isfile(os.path.join(ROOT, sd, header)) for sd in siblings):
                        continue
                    if header in quoted or (RUNTIME in quoted and runtime_header(header)):
                        continue
                elif system == ANY or header in system:
                    continue
                sees = ', '.join(sorted(q for q in quoted if q != RUNTIME) +
                                 (['the runtime\'s headers'] if RUNTIME in quoted else []) +
                                 list(siblings))
                libc = ('any system header' if system == ANY
                        else '<' + '>, <'.join(sorted(system)) + '>')
                bad.append(f'{src}:{n}: {pattern} includes only its own directory, {sees} '
                           f'and {libc}: {text.strip()}')
    return bad


# ----------------------------------------------------------------- symbols

# Compiler and C++ runtime artefacts that name an owner: the owner is judged.
OWNED = re.compile(r'^(vtable|VTT|typeinfo|typeinfo name|construction vtable|'
                   r'guard variable|reference temporary #\d+|TLS init function|'
                   r'TLS wrapper function|transaction clone) for (.*?)(?: in .*)?$')
# Merged instantiations of the standard library belong to no component:
# every program that uses them carries a copy and the linker keeps one.
STD = re.compile(r'^_Z(?:T[ISV])?[NZK]*(St|NSt|NKSt|9__gnu_cxx|N9__gnu_cxx|NK9__gnu_cxx|ZNSt|ZNKSt|ZSt)')
# AddressSanitizer's one-definition indicator of a global: the global is judged.
ODR_ASAN = '__odr_asan.'
# A name in namespace ovx (or an artefact or local of one), told from its
# mangling: the demangled form of a function template instantiation starts
# with its return type, which may lie outside the namespace.
OVX_MANGLED = re.compile(r'^_Z(?:T[VTISHW]|GV|GR|TC)?Z?N[rVKRO]*3ovx')



def note_fixed(name, count):
    if count:
        print(f'{name}: {count} entries no longer occur (--rebaseline drops them)',
              file=sys.stderr)


def list_allowed(name, keyed=None):
    """name -> reason from a "symbol  # reason" file; lines of the form
    "<component dir> <name pattern>  # reason" go to `keyed` as
    (dir, pattern, reason)."""
    out = {}
    path = os.path.join(LINT, name)
    if not os.path.exists(path):
        return out
    for n, line in enumerate(open(path), 1):
        line = line.rstrip('\n')
        if not line.strip() or line.startswith('#'):
            continue
        sym, _, why = line.partition(' # ')
        words = sym.split()
        if len(words) == 2 and keyed is not None:
            if not os.path.isdir(os.path.join(ROOT, words[0])):
                sys.exit(f'scripts/lint/{name}:{n}: {words[0]}: no such component directory')
            keyed.append((words[0].rstrip('/'), words[1], why.strip()))
            continue
        out[sym.strip()] = why.strip()
    return out


_SOURCE_BY_NAME = None


def source_of(where):
    """The tree path a symbol is defined in: nm's line information, or the
    source its archive member was compiled from."""
    path = where.rsplit(':', 1)[0] if ':' in where.rsplit('/', 1)[-1] else where
    m = re.match(r'^lib\w+\.a\((.*)\.o\)$', path)
    if not m:
        return path
    global _SOURCE_BY_NAME
    if _SOURCE_BY_NAME is None:
        found = collections.defaultdict(list)
        for src in tree_sources():
            found[os.path.basename(src)].append(src)
        _SOURCE_BY_NAME = found
    hits = _SOURCE_BY_NAME.get(m.group(1), [])
    return hits[0] if len(hits) == 1 else path


def keyed_allowed(keyed, key, where):
    src = source_of(where)
    for d, pattern, _ in keyed:
        if (src == d or src.startswith(d + '/')) and fnmatch.fnmatchcase(key, pattern):
            return True
    return False


def unprefixed(sym):
    """The name an AddressSanitizer indicator stands for, else the name."""
    return sym[len(ODR_ASAN):] if sym.startswith(ODR_ASAN) else sym


def tree_path(where):
    """nm's file:line as a path of this tree. A shared compiler cache may hand
    out objects compiled in another checkout of the tree, whose line
    information names that checkout: the path below it is the same here."""
    path, sep, line = where.rpartition(':')
    if not sep or not line.isdigit():
        path, sep, line = where, '', ''
    path = os.path.normpath(path)
    if path.startswith(ROOT + '/'):
        path = rel(path)
    else:
        m = re.match(r'^/.*?/((?:' + '|'.join(SOURCE_DIRS) + r')/.*)$', path)
        if m and os.path.isfile(os.path.join(ROOT, m.group(1))):
            path = m.group(1)
    return path + sep + line


def exported_symbols(build):
    """(symbol, demangled, kind, where) for every exported definition."""
    out = []
    for archive in ARCHIVES:
        path = os.path.join(build, archive)
        if not os.path.exists(path):
            sys.exit(f'{path}: missing (build the release lane first)')
        text = subprocess.run(['nm', '-g', '--defined-only', '-l', path],
                              capture_output=True, text=True, check=True).stdout
        member = archive
        rows = []
        for line in text.splitlines():
            if line.endswith(':') and ' ' not in line:
                member = f'{archive}({line[:-1]})'
                continue
            fields = line.split('\t')
            head = fields[0].split()
            if len(head) != 3:
                continue
            where = member
            if len(fields) > 1 and fields[1]:
                where = tree_path(fields[1])
            rows.append((head[2], head[1], where))
        # c++filt leaves a prefixed name such as AddressSanitizer's indicator
        # mangled: it demangles the name of the global it stands for.
        names = subprocess.run(['c++filt'], input='\n'.join(unprefixed(r[0]) for r in rows),
                               capture_output=True, text=True, check=True).stdout.splitlines()
        out += [(r[0], d, r[1], r[2]) for r, d in zip(rows, names)]
    return out


def symbol_key(demangled):
    """A C++ name without parameter lists and ABI tags, so that overloads
    and signature edits keep their allowlist or baseline line."""
    out, depth, i = [], 0, 0
    while i < len(demangled):
        c = demangled[i]
        if demangled.startswith('operator()', i) and depth == 0:
            out.append('operator()')
            i += len('operator()')
            continue
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif depth == 0:
            out.append(c)
        i += 1
    key = re.sub(r'\[abi:[^]]*\]', '', ''.join(out))
    return re.sub(r' const$', '', key)


def prefixed(name):
    return re.match(r'^_*(ovx|OVX)_', name) is not None


def refused_symbols(build):
    """Exported symbols no rule accounts for: (key, kind, where)."""
    seen = {}
    for sym, demangled, kind, where in exported_symbols(build):
        if sym.startswith('DW.ref.'):   # the personality routine's pointer
            continue
        sym = unprefixed(sym)
        if STD.match(sym):
            continue
        if sym.startswith('_Z'):
            if OVX_MANGLED.match(sym):
                continue
            owner = demangled
            m = OWNED.match(demangled)
            if m:
                owner = m.group(2)
            if owner.startswith('ovx::'):
                continue
            key = symbol_key(demangled)
        else:
            if prefixed(sym):
                continue
            key = sym
        seen.setdefault(key, (key, kind, where))
    return sorted(seen.values())


def check_symbols(args):
    keyed = []
    allowed = list_allowed('symbols.allow', keyed)
    baseline = list_allowed('symbols.baseline')
    bad = []
    refused = refused_symbols(args.build)
    note_fixed('symbols.baseline', len(set(baseline) - {k for k, _, _ in refused}))
    for key, kind, where in refused:
        if key in allowed or key in baseline or keyed_allowed(keyed, key, where):
            continue
        if ':' not in where.rsplit('/', 1)[-1]:
            where += ':1'
        bad.append(f'{where}: exported symbol "{key}" ({kind}) has no ovx_ prefix and is '
                   f'not in namespace ovx (make it file-local or move it into ovx::<component>)')
    return bad


# ------------------------------------------------------------------- errno

# A negative errno value written as a number where it is returned, assigned,
# compared or chosen, and ovx_errno set to a number.
ERRNO_VALUES = '2|5|8|9|11|12|13|14|16|17|19|22|24|28|32|34|36|38|61|71|75|84|90|95|105|110|114|115|125'
ERRNO = re.compile(rf'(return|=|\?|:) *-({ERRNO_VALUES})\b|ovx_errno *= *[1-9][0-9]*')


def errno_sites():
    for src in tree_sources():
        for n, text in enumerate(read_lines(src), 1):
            if ERRNO.search(text):
                yield src, n, text.strip()


def read_baseline(name):
    """(file, text) -> count from a "file: text" baseline."""
    counts = collections.Counter()
    path = os.path.join(LINT, name)
    if os.path.exists(path):
        for line in open(path):
            line = line.rstrip('\n')
            if line and not line.startswith('#'):
                src, _, text = line.partition(': ')
                counts[(src, text)] += 1
    return counts


def check_errno(args):
    left = read_baseline('errno.baseline')
    bad = []
    for src, n, text in errno_sites():
        # Keyed by file and text, so a site survives edits elsewhere in its
        # file; each baseline line pays for one site.
        if left[(src, text)] > 0:
            left[(src, text)] -= 1
            continue
        bad.append(f'{src}:{n}: errno value written as a number, name it: {text}')
    note_fixed('errno.baseline', sum(left.values()))
    return bad


# -------------------------------------------------------------------- goto

GOTO = re.compile(r'\bgoto\s+\w+\s*;')


def goto_sites():
    for src in tree_sources():
        for n, text in enumerate(read_lines(src), 1):
            if GOTO.search(text.split('//', 1)[0]):
                yield src, n, text.strip()


def check_goto(args):
    left = read_baseline('goto.baseline')
    bad = []
    for src, n, text in goto_sites():
        if left[(src, text)] > 0:
            left[(src, text)] -= 1
            continue
        bad.append(f'{src}:{n}: goto: release on every path with an owner or '
                   f'ovx::scope_exit (ovx_cxx.h) instead: {text}')
    note_fixed('goto.baseline', sum(left.values()))
    return bad



# --------------------------------------------------------------- registers

# One reading of the hardware per side: a hardware driver's offsets and bits
# live in its base/ layer, a model's in its <family>_model*_regs.h, so one
# misread bit cannot pass on both sides. Outside them a hex constant with a
# register-style name, or a dump row that starts with a raw offset, is
# refused unless registers.allow shows it a number the controller's
# documentation gives that is no register (an ether type, an offload mask)
# or registers.baseline still waits for it to move. Descriptor formats are
# a reading of their own, in their *_desc headers.
REG_DEF = re.compile(r'^\s*(?:static\s+)?(?:inline\s+)?constexpr\s+(?:const\s+)?[\w:]+\s+[A-Z][A-Z0-9_]*\s*'
                     r'(?:=\s*\(?\s*0[xX][0-9A-Fa-f]|\([^)]*\)\s*\{\s*return\s+\(?0[xX][0-9A-Fa-f])'
                     r'|^\s*#\s*define\s+[A-Z][A-Z0-9_]*(?:\([^)]*\))?\s+\(?\s*0[xX][0-9A-Fa-f]')
REG_NAMES = re.compile(r'\b([A-Z][A-Z0-9_]*)\s*(?:=\s*\(?\s*0[xX]|\([^)]*\)\s*\{\s*return\s+\(?0[xX]|(?:\([^)]*\))?\s+\(?\s*0[xX])')
DUMP_ROW = re.compile(r'\{\s*0[xX][0-9A-Fa-f]+\s*,[^{}]*"[^"]*"\s*\}')


def register_rooms():
    """(directory, test of the files that hold its register reading) of each
    hardware family: a network driver with a base/ layer, and the model of
    the same name under platform/."""
    rooms = []
    net = os.path.join(ROOT, 'drivers', 'net')
    for name in sorted(os.listdir(net)):
        if not os.path.isdir(os.path.join(net, name, 'base')):
            continue
        d = f'drivers/net/{name}'
        rooms.append((d, lambda p, d=d: p.startswith(d + '/base/')))
        if os.path.isdir(os.path.join(ROOT, 'platform', name)):
            rooms.append((f'platform/{name}',
                          lambda p: fnmatch.fnmatchcase(os.path.basename(p), '*_model*_regs.h')))
    return rooms


def register_sites():
    """(file, line, key, text) of every register constant and raw dump row
    outside its family's register header."""
    rooms = register_rooms()
    for src in tree_sources():
        for d, is_header in rooms:
            if src.startswith(d + '/'):
                break
        else:
            continue
        base = os.path.basename(src)
        if is_header(src) or re.search(r'_desc\.(h|cpp)$', base):
            continue
        for n, text in enumerate(read_lines(src), 1):
            code = text.split('//', 1)[0]
            if REG_DEF.search(code):
                for name in REG_NAMES.findall(code):
                    yield src, n, name, text.strip()
            elif DUMP_ROW.search(code):
                yield src, n, 'dump row', text.strip()


def read_allow_by_file(name):
    """[(file, name pattern)] from "<file> <pattern>  # reason" lines."""
    out = []
    path = os.path.join(LINT, name)
    if os.path.exists(path):
        for n, line in enumerate(open(path), 1):
            line = line.split(' # ', 1)[0].strip()
            if not line or line.startswith('#'):
                continue
            words = line.split()
            if len(words) != 2 or not os.path.isfile(os.path.join(ROOT, words[0])):
                sys.exit(f'scripts/lint/{name}:{n}: expected "<file> <name pattern>  # reason"')
            out.append((words[0], words[1]))
    return out


def check_registers(args):
    allowed = read_allow_by_file('registers.allow')
    left = read_baseline('registers.baseline')
    bad = []
    for src, n, key, text in register_sites():
        if any(src == f and fnmatch.fnmatchcase(key, pat) for f, pat in allowed):
            continue
        if left[(src, key)] > 0:
            left[(src, key)] -= 1
            continue
        what = ('a dump row over a raw offset' if key == 'dump row'
                else f'register constant {key}')
        bad.append(f'{src}:{n}: {what} outside the family\'s register header (a driver\'s '
                   f'base/, a model\'s *_model_regs.h); a number that is no register goes '
                   f'to scripts/lint/registers.allow with its reason: {text}')
    note_fixed('registers.baseline', sum(left.values()))
    return bad


# ------------------------------------------------------------------ length

# A function fits on a screen: no new one over LENGTH_LIMIT lines (from its
# first line to its closing brace); those in length.baseline may stay until
# they are split, and the list only shrinks.
LENGTH_LIMIT = 100

def code_only(text):
    """The text with comments, preprocessor lines and the contents of string
    and character literals blanked, newlines kept, so braces and lines
    count as the compiler sees them."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in ' \t':
            out.append(c); i += 1; continue
        if line_start and c == '#':
            # a directive, with its continuation lines
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append(' \n'); i += 2; continue
                out.append(' '); i += 1
            continue
        line_start = False
        if c == '\n':
            out.append(c); i += 1; line_start = True; continue
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j; continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j])); i = j; continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 24]) if c in 'uULR' else None
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            end = text.find(')' + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:end])); i = end; continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1; continue
        out.append(c); i += 1
    return ''.join(out)

FUNC_TAIL = re.compile(r'\)\s*(?:(?:const|noexcept|override|final|mutable|volatile|&&?)\s*|noexcept\s*\([^)]*\)\s*|->\s*[\w:<>,\s*&]+?\s*)*$')
CONTROL = {'if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'decltype', 'alignof'}

def split_parens(head):
    """(text before the last top-level parenthesis group, its index) or None."""
    depth = 0
    for k in range(len(head) - 1, -1, -1):
        ch = head[k]
        if ch == ')':
            depth += 1
        elif ch == '(':
            depth -= 1
            if depth == 0:
                return k
    return None

def classify(head):
    h = head.strip()
    if re.search(r'\bnamespace\b', h) or re.fullmatch(r'extern\s*""', h):
        return 'scope', None
    init = re.search(r'\)\s*(?:const\s*|noexcept\s*)*:(?!:)', h)
    sig = h[:init.start() + 1] if init else h
    if init and not FUNC_TAIL.search(h):
        return 'init', None
    if FUNC_TAIL.search(sig) or (init and FUNC_TAIL.search(h)):
        tail = FUNC_TAIL.search(sig)
        k = split_parens(sig[:tail.start() + 1])
        if k is None:
            return 'other', None
        before = sig[:k].rstrip()
        # a lambda: the name is the variable it initialises
        lam = re.search(r'(\w+)\s*(?:\[[^\]]*\])?\s*=\s*(?:\[[^\]]*\]\s*)$', before)
        if lam:
            return 'func', lam.group(1)
        m = re.search(r'(operator\s*(?:\(\)|[^\s(]+)|~?\w+(?:\s*<[^()]*>)?)\s*$', before)
        if not m:
            return 'other', None
        name = m.group(1)
        if name in CONTROL or '=' in re.sub(r'operator\s*\S+', '', before.split('(')[0]):
            return 'other', None
        qual = re.search(r'((?:\w+(?:<[^()]*>)?::)*)' + re.escape(name) + r'\s*$', before)
        return 'func', (qual.group(1) if qual else '') + name
    if re.search(r'\b(class|struct|union|enum)\b', h) and '=' not in h:
        return 'scope', None
    return 'other', None

def functions(text):
    """(name, first line, last line) of every function body in a C++ text."""
    code = code_only(text)
    line_of = [0] * (len(code) + 1)
    ln = 1
    for k, ch in enumerate(code):
        line_of[k] = ln
        if ch == '\n':
            ln += 1
    stack = []       # (kind, name, start offset, head start to restore)
    head = 0
    out = []
    for k, ch in enumerate(code):
        if ch == '{':
            if stack and stack[-1][0] not in ('scope',):
                stack.append(('inner', None, k, head))
                continue
            kind, name = classify(code[head:k])
            stack.append((kind, name, k, head))
            if kind in ('scope', 'func'):
                head = k + 1
        elif ch == '}':
            if not stack:
                head = k + 1
                continue
            kind, name, start, saved = stack.pop()
            if kind == 'func':
                out.append((name, line_of[start], line_of[k]))
            if kind in ('scope', 'func'):
                head = k + 1
        elif ch == ';' and (not stack or stack[-1][0] == 'scope'):
            head = k + 1
    return out



def long_functions():
    for src in tree_sources():
        text = '\n'.join(read_lines(src))
        for name, first, last in functions(text):
            if last - first + 1 > LENGTH_LIMIT:
                yield src, first, name, last - first + 1


def check_length(args):
    left = read_baseline('length.baseline')
    bad, kept = [], []
    for src, n, name, lines in long_functions():
        if left[(src, name)] > 0:
            left[(src, name)] -= 1
            kept.append((lines, src, n, name))
            continue
        bad.append(f'{src}:{n}: {name} is {lines} lines, over {LENGTH_LIMIT}: split it by concern')
    print(f'length: {len(kept)} functions over {LENGTH_LIMIT} lines wait in length.baseline:',
          file=sys.stderr)
    for lines, src, n, name in sorted(kept, reverse=True):
        print(f'  {lines:4} {src}:{n} {name}', file=sys.stderr)
    note_fixed('length.baseline', sum(left.values()))
    return bad


# ---------------------------------------------------------------- stand-ins

# Code that stands in for a feature not built yet says so on a line of its
# own, "STAND-IN: <what it stands for>", so the list of what is missing is
# one grep away; standins.baseline holds the list, which only shrinks.
STANDIN = re.compile(r'STAND-IN:\s*(.*?)\s*(?:\*/)?$')


def standin_sites():
    for src in tree_sources():
        for n, text in enumerate(read_lines(src), 1):
            m = STANDIN.search(text)
            if m:
                yield src, n, m.group(1)


def check_standins(args):
    left = read_baseline('standins.baseline')
    bad, kept = [], []
    for src, n, what in standin_sites():
        if left[(src, what)] > 0:
            left[(src, what)] -= 1
            kept.append(f'  {src}:{n}: {what}')
            continue
        bad.append(f'{src}:{n}: a new stand-in (the list in standins.baseline only shrinks: '
                   f'build the feature instead): {what}')
    print(f'standins: {len(kept)} stand-ins for features not built yet:', file=sys.stderr)
    for k in kept:
        print(k, file=sys.stderr)
    note_fixed('standins.baseline', sum(left.values()))
    return bad


# ------------------------------------------------------------------- rooms

# The README's layout table is the map of the tree: its tier column must be
# the tier cmake/tiers.txt gives every directory of the room, its include
# column what the room's include rule allows (or, without one, what its
# tier reaches), and its fixtures and layout tests must exist. Every
# include rule has its room.
README = os.path.join(ROOT, 'README.md')
ROOM_HEADER = ['room', 'purpose', 'tier', 'may include', 'fixture', 'layout test']


def room_rows():
    """(line, [cells]) of the layout table."""
    rows, inside = [], False
    for n, line in enumerate(read_lines('README.md'), 1):
        if line.startswith('## '):
            inside = line.strip() == '## Layout'
            continue
        if not inside or not line.startswith('|'):
            continue
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if cells == ROOM_HEADER or set(line) <= set('|-: '):
            continue
        rows.append((n, cells))
    return rows


def room_patterns(room):
    """Shell patterns of a room: <placeholders> are one path segment, {a,b}
    lists alternatives."""
    room = re.sub(r'<[^>]+>', '*', room)
    m = re.search(r'\{([^}]*)\}', room)
    if m:
        return [p for alt in m.group(1).split(',')
                for p in room_patterns(room[:m.start()] + alt + room[m.end():])]
    return [room]


def tree_dirs():
    out = []
    for dirpath, dirnames, _ in os.walk(ROOT):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith('.') and d != 'build'
                             and d != 'tests' or dirpath == ROOT)
        out.append(rel(dirpath))
    return out


def segments_match(path, pattern):
    a, b = path.split('/'), pattern.split('/')
    return len(a) == len(b) and all(fnmatch.fnmatchcase(x, y) for x, y in zip(a, b))


def specificity(pattern):
    return (pattern.count('/'), -pattern.count('*'), len(pattern))


def expected_reach(tiers, tier):
    if tier in tiers.reaches:
        return ' and '.join(sorted(tiers.reaches[tier], key=tiers.rank.get))
    order = sorted(tiers.rank, key=tiers.rank.get)
    if tier == order[0]:
        return tier
    if tier == order[-1]:
        return 'every tier'
    return f'{tier} and below'


def check_rooms(args, tiers):
    bad = []
    rows = room_rows()
    if not rows:
        return ['README.md:1: no layout table under "## Layout" (' + ' | '.join(ROOM_HEADER) + ')']
    dirs = tree_dirs()
    claims = []  # (pattern, row line)
    for n, cells in rows:
        if len(cells) != len(ROOM_HEADER):
            bad.append(f'README.md:{n}: a room row has {len(ROOM_HEADER)} cells, this one {len(cells)}')
            continue
        m = re.match(r'^`([^`]+)`$', cells[0])
        if not m:
            bad.append(f'README.md:{n}: a room is one path in backticks: {cells[0]}')
            continue
        claims += [(p, n) for p in room_patterns(m.group(1))]
    by_line = {n: cells for n, cells in rows}
    matched = collections.defaultdict(list)
    for d in dirs:
        hits = [(p, n) for p, n in claims if segments_match(d, p)]
        if hits:
            p, n = max(hits, key=lambda h: specificity(h[0]))
            matched[n].append(d)
    rules = {pattern: (siblings, quoted) for pattern, siblings, quoted, _ in INCLUDE_RULES}
    for n, cells in rows:
        if len(cells) != len(ROOM_HEADER) or not re.match(r'^`[^`]+`$', cells[0]):
            continue
        room = cells[0].strip('`')
        if not matched[n]:
            bad.append(f'README.md:{n}: room {room} is no directory of the tree')
            continue
        want = cells[2]
        for d in matched[n]:
            tier = tiers.of(d) or ''
            if tier != want:
                bad.append(f'README.md:{n}: room {room} says tier "{want}", cmake/tiers.txt puts {d} '
                           f'in "{tier}"')
                break
        names = set(re.findall(r'`([^`]+)`', cells[3]))
        pats = room_patterns(room)
        rule = next((rules[p] for p in pats if p in rules), None)
        if rule is not None:
            siblings, quoted = rule
            allowed = set(siblings) | {q for q in quoted if q != RUNTIME}
            if names != allowed or (RUNTIME in quoted) != ('the runtime' in cells[3]):
                what = sorted(allowed) + (['the runtime'] if RUNTIME in quoted else [])
                bad.append(f'README.md:{n}: room {room} may include {", ".join(what)} '
                           f'(INCLUDE_RULES), the table says: {cells[3]}')
        elif want and cells[3] != expected_reach(tiers, want):
            bad.append(f'README.md:{n}: room {room} of tier {want} may include '
                       f'"{expected_reach(tiers, want)}", the table says: {cells[3]}')
        for col in (4, 5):
            for path in re.findall(r'`([^`]+)`', cells[col]):
                if not os.path.exists(os.path.join(ROOT, path)):
                    bad.append(f'README.md:{n}: room {room}: {ROOM_HEADER[col]} {path} does not exist')
    for pattern, *_ in INCLUDE_RULES:
        if not any(p == pattern for p, _ in claims):
            bad.append(f'README.md:1: the include rule of {pattern} has no room in the layout table')
    return bad


# -------------------------------------------------------------- baselines

def write_baseline(name, header, lines):
    path = os.path.join(LINT, name)
    old = collections.Counter()
    if os.path.exists(path):
        old.update(l.rstrip('\n') for l in open(path) if l.strip() and not l.startswith('#'))
    new = collections.Counter(lines)
    with open(path, 'w') as f:
        f.write(header)
        f.writelines(l + '\n' for l in lines)
    # Growth is worth a look before it is committed: it should come only
    # from a rule that changed, never from new code.
    for l in sorted((new - old).elements()):
        print(f'{name}: added {l}')
    print(f'{name}: {len(lines)} entries ({sum((old - new).values())} removed, '
          f'{sum((new - old).values())} added)')


def rebaseline(args):
    keyed = []
    allowed = list_allowed('symbols.allow', keyed)
    syms = sorted({k for k, _, w in refused_symbols(args.build)
                   if k not in allowed and not keyed_allowed(keyed, k, w)})
    write_baseline('symbols.baseline',
                   '# Exported symbols waiting to move into namespace ovx::<component> or to\n'
                   '# lose external linkage; rewritten by scripts/check-tree.py --rebaseline.\n',
                   syms)
    write_baseline('errno.baseline',
                   '# errno values written as numbers, waiting for their names ("file: line\n'
                   '# text"); rewritten by scripts/check-tree.py --rebaseline.\n',
                   [f'{src}: {text}' for src, _, text in sorted(errno_sites())])
    write_baseline('goto.baseline',
                   '# goto statements waiting for an owner or a scope guard ("file: line\n'
                   '# text"); rewritten by scripts/check-tree.py --rebaseline.\n',
                   [f'{src}: {text}' for src, _, text in sorted(goto_sites())])
    allowed = read_allow_by_file('registers.allow')
    write_baseline('registers.baseline',
                   '# Register constants and raw dump rows outside their family\'s register\n'
                   '# header, waiting to move there ("file: name"); rewritten by\n'
                   '# scripts/check-tree.py --rebaseline.\n',
                   sorted(f'{src}: {key}' for src, _, key, _ in register_sites()
                          if not any(src == f and fnmatch.fnmatchcase(key, p) for f, p in allowed)))
    write_baseline('length.baseline',
                   f'# Functions over {LENGTH_LIMIT} lines waiting to be split ("file: name");\n'
                   '# rewritten by scripts/check-tree.py --rebaseline.\n',
                   sorted(f'{src}: {name}' for src, _, name, _ in long_functions()))
    write_baseline('standins.baseline',
                   '# Stand-ins for features not built yet ("file: what"); rewritten by\n'
                   '# scripts/check-tree.py --rebaseline.\n',
                   sorted(f'{src}: {what}' for src, _, what in standin_sites()))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build', 'release'))
    ap.add_argument('--rebaseline', action='store_true')
    ap.add_argument('checks', nargs='*', metavar='layering|includes|symbols|errno|goto|registers|length|standins|rooms')
    args = ap.parse_args()
    if args.rebaseline:
        rebaseline(args)
        return 0
    tiers = Tiers(TIERS)
    checks = {
        'layering': lambda: check_layering(args, tiers),
        'includes': lambda: check_includes(args),
        'symbols': lambda: check_symbols(args),
        'errno': lambda: check_errno(args),
        'goto': lambda: check_goto(args),
        'registers': lambda: check_registers(args),
        'length': lambda: check_length(args),
        'standins': lambda: check_standins(args),
        'rooms': lambda: check_rooms(args, tiers),
    }
    status = 0
    for name in args.checks or list(checks):
        if name not in checks:
            ap.error(f'unknown check {name}')
        bad = checks[name]()
        for b in bad:
            print(b)
        print(f'{name}: {"ok" if not bad else f"{len(bad)} violation(s)"}', file=sys.stderr)
        status |= bool(bad)
    return status


if __name__ == '__main__':
    sys.exit(main())
