"""Helpers shared by the tests, tools and benchmarks: the process tree from /proc, a private
X display, and a private home with its XDG folders. Scripts import it by path:

    sys.path.insert(0, os.path.join(<root>, "tools", "pysupport"))
"""

import os
import random
import subprocess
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
