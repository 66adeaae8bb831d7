#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Loads the library with Python's ctypes, registers with whichever trace facility its call was
bound to, and prints the answer as register.c does; with an expectation, also checks it.

    load_ctypes.py LIBRARY [standin|host]

LIBRARY is a path, or a name for the loader's search (libpomel_avl.so.1). "standin" expects the
stand-in's answer (status 0, the module id left at 0), "host" that of tests/consumer/host_trace.c
(status 42, module id 7), preloaded or otherwise loaded before."""
import ctypes
import sys

EXPECTED = {"standin": "status=0 module_id=0", "host": "status=42 module_id=7"}


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] not in EXPECTED):
        print(__doc__, file=sys.stderr)
        return 2
    lib = ctypes.CDLL(sys.argv[1])
    lib.pomel_avl_trace_init.restype = ctypes.c_int
    lib.pomel_avl_trace_init.argtypes = []
    status = lib.pomel_avl_trace_init()
    module_id = ctypes.c_uint16.in_dll(lib, "g_pomel_avl_trace_module_id").value
    answer = f"status={status} module_id={module_id}"
    print(answer)
    if len(sys.argv) == 3 and answer != EXPECTED[sys.argv[2]]:
        print(f"load_ctypes: expected {EXPECTED[sys.argv[2]]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
