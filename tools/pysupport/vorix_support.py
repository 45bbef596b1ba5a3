"""Helpers shared by the tests, tools and benchmarks: the process tree from /proc, a private
X display, a private home with its XDG folders, ELF files' dynamic sections, the start page's
colours in a screenshot, and the bundle-kind marker. Scripts import it by path:

    sys.path.insert(0, os.path.join(<root>, "tools", "pysupport"))
"""

import os
import random
import re
import subprocess
import tempfile
import time


def children_by_parent():
    """Every process's children, by parent id, as /proc shows them now."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("ascii", "replace")
        except OSError:
            continue
        # The name in parentheses may hold spaces and parentheses; the parent's id follows
        # the state.
        try:
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
        except (ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    return children


def descendants(pid):
    """The processes below `pid`, at any depth (not `pid` itself)."""
    children = children_by_parent()
    found, todo = [], list(children.get(pid, []))
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def own_display(size="1280x1024"):
    """An Xvfb of our own with one screen of `size`, on a random high number that has no lock
    or socket yet: a server sharing our number from another network namespace would remove
    our socket as it ends. Returns the server's process and its display name."""
    for _ in range(50):
        number = random.randrange(3300, 6000)
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{size}x24",
                                 "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}") or xvfb.poll() is not None:
                break
            time.sleep(0.1)
        if xvfb.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return xvfb, f":{number}"
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("cannot start Xvfb")


def stop_display(xvfb):
    xvfb.terminate()
    try:
        xvfb.wait(timeout=30)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


def private_environment(base):
    """HOME, TMPDIR and the XDG folders inside `base` (made here), for tools that would
    otherwise write to the user's own: rpm's database, a spelling checker's word lists, a
    linter's temporary files."""
    env = {
        "HOME": os.path.join(base, "home"),
        "TMPDIR": os.path.join(base, "tmp"),
        "XDG_CONFIG_HOME": os.path.join(base, "home", ".config"),
        "XDG_DATA_HOME": os.path.join(base, "home", ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(base, "home", ".cache"),
        "XDG_STATE_HOME": os.path.join(base, "home", ".local", "state"),
    }
    for path in env.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    return env


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def elf_files(top):
    """The ELF files below `top` (links left out), in a stable order."""
    for root, _, files in os.walk(top):
        for name in sorted(files):
            path = os.path.join(root, name)
            if not os.path.islink(path) and is_elf(path):
                yield path


def readelf_dynamic(path, check=True):
    """The dynamic section as `readelf -d -W` prints it."""
    return subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True,
                          check=check).stdout


def needed_in(dynamic):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def soname_in(dynamic):
    m = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", dynamic)
    return m.group(1) if m else None


def runpath_in(dynamic):
    m = re.search(r"\(RUNPATH\)\s+Library runpath: \[([^\]]*)\]", dynamic)
    return m.group(1) if m else None


# The start page's #e8c45a text, drawn at 85% opacity over black.
START_PAGE_GOLD = tuple(round(c * 0.85) for c in (0xE8, 0xC4, 0x5A))


def start_page_colours(path):
    """In a binary PPM screenshot: the share of black pixels, the count of the start page's
    gold ones, and the most common colour."""
    with open(path, "rb") as f:
        magic, size, maxval, pixels = f.read().split(b"\n", 3)
    width, height = map(int, size.split())
    assert magic == b"P6" and maxval == b"255"
    gold_r, gold_g, gold_b = START_PAGE_GOLD
    black = gold = 0
    counts = {}
    for i in range(0, width * height * 3, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
        if r < 8 and g < 8 and b < 8:
            black += 1
        elif abs(r - gold_r) < 16 and abs(g - gold_g) < 16 and abs(b - gold_b) < 16:
            gold += 1
    return black / (width * height), gold, max(counts, key=counts.get)


# The bundle-kind marker: the framework's prefix, a three-letter code and a NUL, once in a
# shell executable. A file with more than one copy of the prefix is refused rather than every
# copy patched: which copy the program reads cannot be told, and a copy that is not the
# marker (a string that quotes it, say) must not change.
MARKER_PREFIX = b"PANE_BUNDLE_KIND_MARKER:"
MARKER_CODES = ("DEB", "RPM", "APP", "MSI", "NSS")


class MarkerError(Exception):
    pass


def set_marker_code(data, code):
    """Returns data with the marker's code replaced, and the code it had before."""
    if code not in MARKER_CODES:
        raise MarkerError(f"unknown bundle kind code {code!r}; expected one of "
                          f"{', '.join(MARKER_CODES)}")
    found = [m.start() for m in re.finditer(re.escape(MARKER_PREFIX), data)]
    if not found:
        raise MarkerError("no bundle kind marker found")
    if len(found) > 1:
        raise MarkerError(f"the marker prefix occurs {len(found)} times, at offsets "
                          + ", ".join(hex(at) for at in found))
    at = found[0] + len(MARKER_PREFIX)
    old = data[at:at + 4]
    if not re.fullmatch(rb"[A-Z]{3}\0", old):
        raise MarkerError(f"the marker at offset {hex(found[0])} is not followed by a "
                          f"three-letter code and a NUL: {bytes(old)!r}")
    out = bytearray(data)
    out[at:at + 3] = code.encode()
    return bytes(out), old[:3].decode()


def patch_marker_file(path, code):
    """Sets the marker's code in the file at `path`; returns the code it had before."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        patched, old = set_marker_code(data, code)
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
