#!/usr/bin/env python3
"""What a user might write instead of veldrim: the same marks with numpy.

    numpy_marks.py [LIST_FILE [TARGET_FILE]]     (default: white.dat and doom.wad)

It loads the positions of the list, the first of each record's two comma-separated values, maps
the target and stores 04h at every position, counted from 1, then flushes the mapping, which
writes the changed pages to the disk before it ends. It reads only the plain decimal lists that
generate_list writes, and needs a target at least as long as its highest position.
"""

import sys

import numpy


def main():
    list_path = sys.argv[1] if len(sys.argv) > 1 else "white.dat"
    target_path = sys.argv[2] if len(sys.argv) > 2 else "doom.wad"
    positions = numpy.loadtxt(list_path, delimiter=",", usecols=0, dtype=numpy.int64, ndmin=1)
    target = numpy.memmap(target_path, dtype=numpy.uint8, mode="r+")
    target[positions - 1] = 4
    target.flush()


if __name__ == "__main__":
    main()
