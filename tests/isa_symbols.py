#!/usr/bin/python3
"""Checks that no code built for one instruction set can be picked by the
linker for another.

The kernel files of an instruction set (*_mmx.cpp, *_sse2.cpp, *_avx2.cpp)
are built with that set's flags. A function that such a file and another
object both define (an inline function or template that was not inlined)
leaves the linker free to keep either copy for the whole program: plain code
could then run MMX, SSE2 or AVX2 instructions on a processor that lacks
them. Every function a kernel file defines must therefore be its own.

    isa_symbols.py NM LIBRARY...
Prints each shared function with the objects that define it; exits 1 when
there is one.
"""
import collections
import re
import subprocess
import sys

ISA_OBJECT = re.compile(r"_(mmx|sse2|avx2)\.cpp\.(o|obj)$")


def definitions(nm, library):
    """(object, symbol) for every function the library's objects define."""
    out = subprocess.run([nm, "-A", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        # "library:object:address type name"
        fields = line.split()
        if len(fields) != 3 or fields[1] not in ("T", "W"):
            continue
        where = fields[0].split(":")
        if len(where) < 3:
            continue
        yield where[-2], fields[2]


def main():
    nm, libraries = sys.argv[1], sys.argv[2:]
    defined = collections.defaultdict(set)
    for library in libraries:
        for obj, symbol in definitions(nm, library):
            defined[symbol].add(obj)
    shared = {s: objs for s, objs in defined.items()
              if len(objs) > 1 and any(ISA_OBJECT.search(o) for o in objs)}
    for symbol, objs in sorted(shared.items()):
        print("%s: %s" % (symbol, ", ".join(sorted(objs))))
    if shared:
        print("%d functions of instruction-set files are defined elsewhere too" % len(shared))
        return 1
    print("no function of an instruction-set file is defined elsewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
