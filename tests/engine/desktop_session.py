"""A desktop session for engine tests: a private session bus with a stand-in notification
service, and a home whose user-dirs configuration names its own Download folder.

    with DesktopSession() as session:
        shell = Shell(exe, home=session.home, env=session.env())
"""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from harness import DEFAULT_TIMEOUT

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

HERE = os.path.dirname(os.path.abspath(__file__))
# The service needs the system's D-Bus bindings (python3-dbus, python3-gi), which another
# Python on the path may lack.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class NotificationService:
    """The stand-in service as a child process: `calls` are what the shell asked of it."""

    def __init__(self, env, capabilities=()):
        self.proc = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "notification_service.py"), *capabilities], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        self.records = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._next(DEFAULT_TIMEOUT)
        if not first.get("ready"):
            raise AssertionError("the notification service did not start: %s" % first)

    def _read(self):
        for line in self.proc.stdout:
            if line.strip():
                self.records.put(json.loads(line))
        self.records.put(None)

    def _next(self, timeout):
        try:
            record = self.records.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("the notification service got no call in time")
        if record is None:
            raise AssertionError("the notification service ended: " + self.proc.stderr.read())
        return record

    def next_call(self, name=None, timeout=DEFAULT_TIMEOUT):
        """The next recorded call (of that name, skipping others)."""
        deadline = time.monotonic() + timeout
        while True:
            record = self._next(max(0.1, deadline - time.monotonic()))
            if name is None or record.get("call") == name:
                return record

    def click(self, nid, action="default"):
        self._send({"invoke": nid, "action": action})

    def dismiss(self, nid, reason=2):
        self._send({"close": nid, "reason": reason})

    def _send(self, order):
        self.proc.stdin.write(json.dumps(order) + "\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()


class Portal:
    """The stand-in desktop portal (portal_service.py) on a session bus, with its colour scheme
    at `value` (0 no preference, 1 dark, 2 light)."""

    def __init__(self, address, value):
        self.proc = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "portal_service.py"), str(value)],
            env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": address}, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        if not self._answer().get("ready"):
            self.close()
            raise AssertionError("the portal did not start")

    def _answer(self):
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the portal ended: " + self.proc.stderr.read())
        return json.loads(line)

    def set(self, value):
        """Changes the colour scheme; returns once the bus has taken the signal."""
        self._order({"set": value})

    def imposter(self, value):
        """The same signal from a connection that is not the portal."""
        self._order({"imposter": value})

    def _order(self, order):
        self.proc.stdin.write(json.dumps(order) + "\n")
        self.proc.stdin.flush()
        self._answer()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class DesktopSession:
    """Own home, own session bus, optional notification service, own Download folder. The
    service's capabilities, when given, replace its default ones."""

    def __init__(self, notifications=True, download_dir="Fetched", capabilities=()):
        self.root = tempfile.mkdtemp(prefix="pane-desktop-")
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.home, ".config")
        os.makedirs(self.config_home)
        # The folder itself is left for the shell to make.
        self.download_dir = os.path.join(self.home, download_dir)
        with open(os.path.join(self.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/%s"\n' % download_dir)
        socket = os.path.join(self.root, "bus")
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket))
        self.service = None
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        try:
            self.address = self.bus.stdout.readline().strip()
            if not self.address:
                raise AssertionError("the session bus did not start")
            if notifications:
                self.service = NotificationService({**os.environ, **self.env()}, capabilities)
        except BaseException:
            self.close()
            raise

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "HOME": self.home,
                "XDG_CONFIG_HOME": self.config_home}

    def close(self):
        if self.service:
            self.service.close()
        if self.bus.poll() is None:
            self.bus.kill()
        self.bus.wait()
        self.bus.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
