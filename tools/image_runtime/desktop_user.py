"""Runs programs as a desktop user runs them: not as root, with /dev/fuse open to the user and
the setuid fusermount3 doing the mounting, or with FUSE unavailable.

As root, a test user is made once (useradd) and each kind of run happens in a private mount
namespace of its own: one where /dev/fuse is a device node open to everyone, as desktops set it
up, and one where it is a null device. Nothing outside the namespaces changes. As a normal user,
programs run as that user; FUSE is what the machine gives, and is hidden through a user
namespace where the machine allows one: one that maps the user to root there, which may mount,
and inside it one more that maps the user back, so the program runs as the user again.

Run as a script, it says whether both kinds of run can be set up here, and exits 77 (a skip
to CTest) naming the reason when one cannot."""

import os
import pwd
import shutil
import stat
import subprocess

USER = "vorix-test"
FUSERMOUNT = shutil.which("fusermount3") or "/usr/bin/fusermount3"

# Holds a mount namespace open; "$1" is an empty folder for the device node, "$2" the test's
# process, whose end ends the holder too (a test that is killed cannot close it).
_FUSE_OPEN = ('mount -t tmpfs -o mode=755 none "$1" && mknod "$1/fuse" c 10 229 && '
              'chmod 666 "$1/fuse" && mount --bind "$1/fuse" /dev/fuse')
_FUSE_HIDDEN = "mount --bind /dev/null /dev/fuse"
_HOLD = ' && echo ready && while kill -0 "$2" 2>/dev/null; do sleep 1; done'


def _test_user():
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        pass
    # Another test may be making it at the same moment; either way it exists afterwards.
    subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir",
                    "/nonexistent", "--shell", "/usr/sbin/nologin", USER],
                   capture_output=True)
    return pwd.getpwnam(USER)


def _setuid_fusermount():
    try:
        st = os.stat(FUSERMOUNT)
    except OSError:
        return False
    return st.st_uid == 0 and bool(st.st_mode & stat.S_ISUID)


class Desktop:
    """`prefix(fuse)` is the command prefix for a run with FUSE usable (True) or hidden (False);
    `mounts(fuse)` lists the mounts that run's processes see; `give(path)` hands a folder the
    test made to the user."""

    def __init__(self, work):
        self.work = work
        self.root = os.geteuid() == 0
        self.holders = {}
        if self.root:
            user = _test_user()
            self.uid, self.gid, self.name = user.pw_uid, user.pw_gid, user.pw_name
            self.fuse_usable = _setuid_fusermount() and os.path.exists("/dev/fuse")
            self.can_hide_fuse, self.hide_failure = True, None
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
            self.name = pwd.getpwuid(self.uid).pw_name
            self.fuse_usable = (_setuid_fusermount() and
                                os.access("/dev/fuse", os.R_OK | os.W_OK))
            self.hide_failure = self._user_namespaces_fail() if self.fuse_usable else None
            self.can_hide_fuse = self.hide_failure is None

    def _user_namespaces_fail(self):
        """Why FUSE cannot be hidden from the user's programs here, or None."""
        try:
            probe = subprocess.run(self._hide_in_user_namespace() + ["id", "-u"],
                                   capture_output=True, text=True, timeout=60)
        except OSError as e:
            return str(e)
        if probe.returncode != 0:
            return "no user namespace that can mount: " + (probe.stderr.strip() or "unshare failed")
        if probe.stdout.strip() != str(self.uid):
            return "the user namespace runs programs as %s, not as the user" % probe.stdout.strip()
        return None

    def _hide_in_user_namespace(self):
        return ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                _FUSE_HIDDEN + ' && u=$1 g=$2 && shift 2 && '
                'exec unshare --user --map-user="$u" --map-group="$g" "$@"',
                "sh", str(self.uid), str(self.gid)]

    def _holder(self, fuse):
        if fuse not in self.holders:
            node = os.path.join(self.work, ".fuse-node")
            os.makedirs(node, exist_ok=True)
            holder = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                 (_FUSE_OPEN if fuse else _FUSE_HIDDEN) + _HOLD, "sh", node, str(os.getpid())],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if holder.stdout.readline().strip() != "ready":
                holder.wait()
                raise RuntimeError("cannot set up a mount namespace: " + holder.stderr.read())
            self.holders[fuse] = holder
        return self.holders[fuse]

    def prefix(self, fuse, cwd):
        """Runs the rest of the command line as the user, in `cwd`."""
        if self.root:
            holder = self._holder(fuse)
            return ["nsenter", f"--mount=/proc/{holder.pid}/ns/mnt", f"--wd={cwd}", "--",
                    "setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
                    "--"]
        if fuse or not self.fuse_usable:
            return []
        return self._hide_in_user_namespace()

    def env(self, env):
        return {**env, "USER": self.name, "LOGNAME": self.name}

    def mounts(self, fuse):
        pid = self.holders[fuse].pid if self.root and fuse in self.holders else "self"
        with open(f"/proc/{pid}/mounts") as f:
            return f.read().splitlines()

    def mounts_under(self, fuse, folder):
        return [m for m in self.mounts(fuse) if folder in m]

    def give(self, *paths):
        """Makes folders the test created the user's, so it can write there."""
        if not self.root:
            return
        for path in paths:
            for top, dirs, files in os.walk(path):
                for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.lchown(name, self.uid, self.gid)

    def run_as_user(self, argv, fuse=True, **kw):
        """Runs a small command as the user in the given FUSE setting (unmounting, say)."""
        cwd = kw.pop("cwd", self.work)
        return subprocess.run(self.prefix(fuse, cwd) + list(argv), cwd=cwd, **kw)

    def close(self):
        for holder in self.holders.values():
            holder.kill()
            holder.wait()
            holder.stdout.close()
            holder.stderr.close()
        self.holders.clear()


def _fuse_device(prefix):
    """Whether a program run after `prefix` sees /dev/fuse as the FUSE device it may open."""
    probe = subprocess.run(prefix + ["sh", "-c", 'stat -L -c "%t:%T" /dev/fuse && '
                                     'test -r /dev/fuse -a -w /dev/fuse'],
                           capture_output=True, text=True, timeout=60, cwd="/")
    return probe.returncode == 0 and probe.stdout.strip() == "a:e5"


def main():
    import sys
    import tempfile
    with tempfile.TemporaryDirectory(prefix="fuse-modes-") as work:
        os.chmod(work, 0o755)
        desktop = Desktop(work)
        try:
            print("runs as %s (uid %d)" % (desktop.name, desktop.uid))
            skipped = []
            if desktop.fuse_usable:
                if not _fuse_device(desktop.prefix(True, work)):
                    print("FAIL: FUSE is usable, yet the user's programs cannot open it")
                    return 1
                print("from a mount: FUSE is open to the user")
            else:
                skipped.append("from a mount: FUSE is not usable here (needs /dev/fuse open to "
                               "the user and a setuid %s)" % FUSERMOUNT)
            if desktop.can_hide_fuse and desktop.fuse_usable:
                if _fuse_device(desktop.prefix(False, work)):
                    print("FAIL: FUSE is still usable where it is to be hidden")
                    return 1
                print("extracted: FUSE is hidden from the user's programs")
            elif not desktop.can_hide_fuse:
                skipped.append("extracted with FUSE hidden: " + desktop.hide_failure)
            else:
                print("extracted: FUSE is missing here anyway")
            for reason in skipped:
                print("SKIPPED " + reason)
            sys.stdout.flush()
            return 77 if skipped else 0
        finally:
            desktop.close()


if __name__ == "__main__":
    raise SystemExit(main())
