#!/usr/bin/env python3
"""Writes a bundle-kind code into the marker of a shell executable.

    set_bundle_kind.py FILE CODE        CODE: DEB, RPM, APP, MSI or NSS

The marker is the framework's 24-byte prefix, a three-letter code and a NUL. The prefix must
occur exactly once in FILE: none means FILE is not a shell, more than one means we cannot tell
which copy the program reads, and in both cases the file is left as it was.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pysupport"))
from vorix_support import (MARKER_CODES as CODES, MARKER_PREFIX as PREFIX,  # noqa: E402,F401
                           MarkerError, patch_marker_file as patch_file,
                           set_marker_code as set_code)


def main(argv):
    if len(argv) != 3:
        print("usage: set_bundle_kind.py FILE CODE", file=sys.stderr)
        return 2
    try:
        old = patch_file(argv[1], argv[2])
    except (MarkerError, OSError) as e:
        print(f"set_bundle_kind: error: {e}", file=sys.stderr)
        return 1
    print(f"{argv[1]}: bundle kind marker {old} -> {argv[2]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
