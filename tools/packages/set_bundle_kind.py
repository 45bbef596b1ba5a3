#!/usr/bin/env python3
"""Writes a bundle-kind code into the marker of a shell executable.

    set_bundle_kind.py FILE CODE        CODE: DEB, RPM, APP, MSI or NSS

The marker is the framework's 24-byte prefix, a three-letter code and a NUL. The prefix must
occur exactly once in FILE: none means FILE is not a shell, more than one means we cannot tell
which copy the program reads, and in both cases the file is left as it was.
"""

import os
import re
import sys
import tempfile

PREFIX = b"PANE_BUNDLE_KIND_MARKER:"
CODES = ("DEB", "RPM", "APP", "MSI", "NSS")


class MarkerError(Exception):
    pass


def set_code(data, code):
    """Returns data with the marker's code replaced, and the code it had before."""
    if code not in CODES:
        raise MarkerError(f"unknown bundle kind code {code!r}; expected one of {', '.join(CODES)}")
    found = [m.start() for m in re.finditer(re.escape(PREFIX), data)]
    if not found:
        raise MarkerError("no bundle kind marker found")
    if len(found) > 1:
        raise MarkerError(f"the marker prefix occurs {len(found)} times, at offsets "
                          + ", ".join(hex(at) for at in found))
    at = found[0] + len(PREFIX)
    old = data[at:at + 4]
    if not re.fullmatch(rb"[A-Z]{3}\0", old):
        raise MarkerError(f"the marker at offset {hex(found[0])} is not followed by a "
                          f"three-letter code and a NUL: {bytes(old)!r}")
    out = bytearray(data)
    out[at:at + 3] = code.encode()
    return bytes(out), old[:3].decode()


def patch_file(path, code):
    with open(path, "rb") as f:
        data = f.read()
    try:
        patched, old = set_code(data, code)
    except MarkerError as e:
        raise MarkerError(f"{path}: {e}") from None
    # Written beside the file and moved over it, so a failure never leaves half a program.
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".marker-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(patched)
        os.chmod(tmp, os.stat(path).st_mode & 0o7777)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    return old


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
