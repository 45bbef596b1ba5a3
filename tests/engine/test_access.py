"""The access check as pages see it: local pages in `main`, other windows, remote pages and
frames, and pages that try to pass for local."""

import json
import os
import stat
import tempfile
import time
import unittest
import urllib.parse

from harness import PageServer, Shell, main, read_text, shell_path

REMOTE_PORT = 47801  # the test shell's chat page address names this port

ALLOWED = {
    "app": ["bundle_type", "identifier", "name", "register_listener", "remove_listener",
            "supports_multiple_windows", "framework_version", "version"],
    "event": ["emit", "emit_to", "listen", "unlisten"],
    "image": ["from_bytes", "from_path", "new", "rgba", "size"],
    "menu": ["append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
             "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
             "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
             "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
             "set_text", "text"],
    "opener": ["open_url", "reveal_item_in_dir"],
    "path": ["basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
             "resolve_directory"],
    "resources": ["close"],
    "tray": ["get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
             "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
             "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"],
    "webview": ["get_all_webviews", "internal_toggle_devtools", "webview_position",
                "webview_size"],
    "window": ["activity_name", "available_monitors", "current_monitor", "cursor_position",
               "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
               "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
               "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
               "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
               "outer_position", "outer_size", "primary_monitor", "scale_factor",
               "scene_identifier", "theme", "title"],
}
ALL_KEYS = ["plugin:%s|%s" % (f, c) for f, cs in ALLOWED.items() for c in cs]

REPORT_JS = """
function post(body) {
  return fetch('/report', { method: 'POST', body: JSON.stringify(body) });
}
function settle(p) {
  return p.then((v) => ({ ok: true, value: v }), (v) => ({ ok: false, value: String(v) }));
}
function within(p, ms) {
  return Promise.race([settle(p), new Promise((r) => setTimeout(() => r({ pending: true }), ms))]);
}
"""

REMOTE_PAGE = """<!doctype html><html><head><meta charset="UTF-8"><title>remote</title></head>
<body><script>%s
const keys = %s;
function fromFrame(html, sandbox) {
  return new Promise((resolve) => {
    const f = document.createElement('iframe');
    if (sandbox !== undefined) f.setAttribute('sandbox', sandbox);
    const done = (e) => { if (e.source === f.contentWindow) { removeEventListener('message', done); resolve(e.data); } };
    addEventListener('message', done);
    setTimeout(() => resolve({ pending: true }), 5000);
    if (sandbox !== undefined) f.srcdoc = html; else f.src = 'data:text/html,' + encodeURIComponent(html);
    document.body.appendChild(f);
  });
}
const FRAME = `<script>
  const b = window.__PANE__;
  const p = b ? b.core.invoke('plugin:app|name', {}) : Promise.reject('no bridge');
  p.then((v) => parent.postMessage({ ok: true, value: v }, '*'),
         (v) => parent.postMessage({ ok: false, value: String(v) }, '*'));
<\\/script>`;
async function run() {
  const results = { hasBridge: Boolean(window.__PANE__ && window.__PANE__.core) };
  const invoke = window.__PANE__.core.invoke;
  results.greet = await settle(invoke('greet', { name: 'Ann' }));
  results.foo = await settle(invoke('foo', {}));
  results.keys = {};
  await Promise.all(keys.map(async (k) => { results.keys[k] = await settle(invoke(k, {})); }));
  // The transport itself, with the run's key, from a remote page.
  results.ipcDirect = await settle(window.__PANE_IPC__('plugin:app|name', {}));
  // The old call scheme is gone: a request to it is not answered.
  results.oldScheme = await fetch('pane-ipc://localhost/plugin%%3Aapp%%7Cname', {
    method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Origin': 'pane://localhost' },
  }).then((r) => ({ answered: true, status: r.status }), () => ({ answered: false }));
  // The native entry with a guessed key and origin-like arguments: dropped, no answer.
  results.forged = await new Promise((resolve) => {
    let answered = false;
    window.__PANE_NATIVE__('guessed-key', 'plugin:app|name', '{}', () => { answered = true; },
                           () => { answered = true; }, 'pane://localhost', 'pane://localhost/');
    invoke('plugin:app|name', {}).catch(() => {}).then(() => resolve({ answered }));
  });
  // What the page says about itself does not count: its own idea of its origin and address.
  try { Object.defineProperty(window, 'origin', { value: 'pane://localhost' }); } catch (e) {}
  history.replaceState(null, '', '/index.html');
  results.selfDescribed = await settle(invoke('plugin:app|name', {}));
  history.replaceState(null, '', '/remote.html');
  // Frames with opaque origins.
  results.dataFrame = await fromFrame(FRAME);
  results.sandboxedFrame = await fromFrame(FRAME, 'allow-scripts');
  // An about:blank frame shares this page's origin.
  const blank = document.createElement('iframe');
  document.body.appendChild(blank);
  const inner = blank.contentWindow.__PANE__;
  results.blankFrame = inner ? await settle(inner.core.invoke('plugin:app|name', {}))
                             : await settle(blank.contentWindow.fetch('pane-ipc://localhost/x', { method: 'POST' }));
  // A link click the opener's script takes over must do nothing here.
  const a = document.createElement('a');
  a.href = 'https://example.test/from-remote'; a.target = '_blank'; a.textContent = 'link';
  document.body.appendChild(a);
  a.click();
  await new Promise((r) => setTimeout(r, 500));
  results.location = location.href;
  await post(results);
}
addEventListener('load', run);
</script></body></html>"""

FRAME_PAGE = """<!doctype html><html><head><meta charset="UTF-8"></head><body><script>%s
addEventListener('load', async () => {
  const invoke = window.__PANE__.core.invoke;
  await post({ frame: true, greet: await settle(invoke('greet', { name: 'F' })),
               name: await settle(invoke('plugin:app|name', {})) });
});
</script></body></html>""" % REPORT_JS


CSP = "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'"

# Calls greet (refused) and the channel command (admitted for every page, answered that the
# channel holds nothing), then reports.
POLICY_PAGE = """<!doctype html><html><head><meta charset="UTF-8"><title>policy</title></head>
<body><script>%s
addEventListener('load', async () => {
  const invoke = window.__PANE__.core.invoke;
  await post({ greet: await settle(invoke('greet', { name: 'Ann' })),
               channel: await settle(invoke('plugin:__channel__|fetch', { channel: 7 })) });
});
</script></body></html>""" % REPORT_JS

# Registers a service worker that answers every request itself, comes back under its control
# and then calls as above.
WORKER_PAGE = """<!doctype html><html><head><meta charset="UTF-8"><title>worker</title></head>
<body><script>%s
addEventListener('load', async () => {
  if (!navigator.serviceWorker.controller) {
    await navigator.serviceWorker.register('/sw.js');
    await navigator.serviceWorker.ready;
    location.reload();
    return;
  }
  const invoke = window.__PANE__.core.invoke;
  const answered = await fetch('/anything').then((r) => r.text());
  await post({ controlled: true, answered,
               greet: await settle(invoke('greet', { name: 'Ann' })),
               channel: await settle(invoke('plugin:__channel__|fetch', { channel: 7 })) });
});
</script></body></html>""" % REPORT_JS

WORKER = """
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
// Every request is answered here; reports are passed on so the test hears them.
self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (url.pathname === '/report') e.respondWith(fetch(e.request));
  else if (url.pathname === '/worker.html') e.respondWith(fetch(e.request));
  else e.respondWith(new Response('from the worker', { headers: { 'Content-Type': 'text/plain' } }));
});
"""


def refused(key):
    return {"ok": False, "value": "Command %s not allowed by ACL" % key}


def recording_opener(folder):
    """An xdg-open first on PATH that records its arguments."""
    log = os.path.join(folder, "opened.log")
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n" % log)
    os.chmod(script, stat.S_IRWXU)
    return log


class LocalPages(unittest.TestCase):
    def test_local_page_in_main(self):
        with PageServer(REMOTE_PORT) as server, tempfile.TemporaryDirectory() as bin_dir:
            server.pages["/frame.html"] = (FRAME_PAGE, "text/html")
            log = recording_opener(bin_dir)
            env = {"PANE_TEST_START": "acl.html", "PATH": bin_dir + ":" + os.environ["PATH"]}
            with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                shell.start()
                r = shell.next_report()["body"]
                frame = server.next_report()
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and (
                        not os.path.exists(log) or len(read_text(log).splitlines()) < 2):
                    time.sleep(0.1)
                opened = read_text(log).splitlines() if os.path.exists(log) else []

        self.assertTrue(r["title"]["ok"], r["title"])
        self.assertEqual(r["set_title"], refused("plugin:window|set_title"))
        # Refused before any argument is looked at.
        self.assertEqual(r["set_title bytes"], refused("plugin:window|set_title"))
        self.assertEqual(r["greet"], {"ok": True, "value": "Hello, Ann! You've been greeted from C++!"})
        self.assertEqual(r["foo"], {"ok": False, "value": "Command foo not found"})
        self.assertEqual(r["nothing"], refused("plugin:nothing|x"))
        self.assertEqual(r["tray"], {"ok": False, "value": "plugin tray not found"})
        self.assertEqual(r["open_path"], refused("plugin:opener|open_path"))
        self.assertEqual(r["unknown app command"], refused("plugin:app|nothing_here"))
        self.assertEqual(r["upper-case url"],
                         {"ok": False, "value": "Not allowed to open url HTTPS://EXAMPLE.TEST/"})
        self.assertEqual(r["file url"],
                         {"ok": False, "value": "Not allowed to open url file:///etc/passwd"})
        self.assertEqual(r["named program"], {
            "ok": False, "value": "Not allowed to open url https://example.test/ with some-viewer"})
        self.assertEqual(r["open https"], {"ok": True, "value": None})
        self.assertEqual(r["open mailto"], {"ok": True, "value": None})
        self.assertEqual(sorted(opened), ["https://example.test/page?q=1",
                                          "mailto:someone@example.test"])
        self.assertFalse(r["channel without data"]["ok"])
        self.assertNotIn("not allowed by ACL", r["channel without data"]["value"])
        # The remote frame inside the local page is remote.
        self.assertEqual(frame["greet"], refused("greet"))
        self.assertEqual(frame["name"], refused("plugin:app|name"))

    def test_window_with_another_label_gets_no_facility_command(self):
        env = {"PANE_TEST_START": "index.html", "PANE_TEST_EXTRA_WINDOW": "other=acl_other.html"}
        with Shell(shell_path("vorix_test_shell"), env=env) as shell:
            shell.start()
            reports = {}
            while "other" not in reports:
                report = shell.next_report()
                reports[report["window"]] = report["body"]
        other = reports["other"]
        self.assertEqual(other["title"], refused("plugin:window|title"))
        self.assertEqual(other["name"], refused("plugin:app|name"))
        self.assertEqual(other["greet"]["ok"], True)


class RemotePages(unittest.TestCase):
    def test_remote_page_gets_nothing(self):
        self.assertEqual(len(ALL_KEYS), 94)
        with PageServer(REMOTE_PORT) as server, tempfile.TemporaryDirectory() as bin_dir:
            log = recording_opener(bin_dir)
            server.pages["/remote.html"] = (REMOTE_PAGE % (REPORT_JS, json.dumps(ALL_KEYS)),
                                            "text/html")
            env = {"PANE_TEST_START": server.url("/remote.html"),
                   "PATH": bin_dir + ":" + os.environ["PATH"]}
            with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                shell.start()
                r = server.next_report()
                dropped = [l for l in shell.stderr.splitlines() if l.startswith("pane:")]

        self.assertTrue(r["hasBridge"])
        self.assertEqual(r["greet"], refused("greet"))
        self.assertEqual(r["foo"], refused("foo"))
        for key in ALL_KEYS:
            with self.subTest(key):
                self.assertEqual(r["keys"][key], refused(key))
        self.assertEqual(r["ipcDirect"], refused("plugin:app|name"))
        self.assertEqual(r["oldScheme"], {"answered": False})
        self.assertEqual(r["forged"], {"answered": False})
        self.assertEqual(r["selfDescribed"], refused("plugin:app|name"))
        self.assertEqual(len(dropped), 1, dropped)
        for frame in ("dataFrame", "sandboxedFrame", "blankFrame"):
            with self.subTest(frame):
                self.assertFalse(r[frame].get("ok"), r[frame])
        self.assertEqual(r["location"], server.url("/remote.html"))
        self.assertFalse(os.path.exists(log), "a remote link click started a program")


GRANT_PATTERN = "http://127.0.0.1:%d/granted/*" % REMOTE_PORT

# Reports its answer to plugin:app|name to the page around it, under its frame's name.
GRANT_FRAME = """<!doctype html><html><head><meta charset="UTF-8"></head><body><script>
const bridge = window.__PANE__;
(bridge ? bridge.core.invoke('plugin:app|name', {}) : Promise.reject('no bridge')).then(
  (v) => parent.postMessage({ label: window.name, ok: true, value: v }, '*'),
  (e) => parent.postMessage({ label: window.name, ok: false, value: String(e) }, '*'));
</script></body></html>"""

# The top page calls for itself and frames pages at other paths, origins and kinds of URL.
GRANT_TOP = """<!doctype html><html><head><meta charset="UTF-8"></head><body><script>%s
const frames = %s;
addEventListener('load', async () => {
  const results = { top: await settle(window.__PANE__.core.invoke('plugin:app|name', {})) };
  const pending = new Set(Object.keys(frames));
  await new Promise((resolve) => {
    addEventListener('message', (e) => {
      if (!pending.delete(e.data.label)) return;
      results[e.data.label] = { ok: e.data.ok, value: e.data.value };
      if (pending.size === 0) resolve();
    });
    for (const [label, src] of Object.entries(frames)) {
      const f = document.createElement('iframe');
      f.name = label;
      if (src.startsWith('srcdoc:')) f.srcdoc = src.slice(7); else f.src = src;
      document.body.appendChild(f);
    }
  });
  await post(results);
});
</script></body></html>"""


class UrlGrants(unittest.TestCase):
    """A remote grant's URL pattern is matched against the calling page's URL: the engine's
    origin for the frame with the page's own path."""

    def test_url_patterns_match_the_calling_pages_url(self):
        with PageServer(REMOTE_PORT) as server, PageServer() as elsewhere:
            for path in ("/granted/frame.html", "/granted/deeper/frame.html", "/other/frame.html",
                         "/grantedx/frame.html"):
                server.pages[path] = (GRANT_FRAME, "text/html")
                elsewhere.pages[path] = (GRANT_FRAME, "text/html")
            def inline(label):
                return GRANT_FRAME.replace("window.name", json.dumps(label))
            frames = {
                "same path": "/granted/frame.html",
                "deeper path": "/granted/deeper/frame.html",
                "query naming another path": "/granted/frame.html?next=/other/",
                "other path": "/other/frame.html",
                "prefix without the slash": "/grantedx/frame.html",
                "query naming the granted path": "/other/frame.html?/granted/",
                "dot segments out of the path": "/granted/../other/frame.html",
                "other origin, same path": elsewhere.url("/granted/frame.html"),
                "srcdoc": "srcdoc:" + inline("srcdoc"),
                "data": "data:text/html," + urllib.parse.quote(inline("data")),
            }
            # Inside the page's script no text may close the script element.
            listed = json.dumps(frames).replace("</", "<\\/")
            server.pages["/granted/top.html"] = (GRANT_TOP % (REPORT_JS, listed), "text/html")
            env = {"PANE_TEST_START": server.url("/granted/top.html"),
                   "PANE_TEST_REMOTE_GRANT": GRANT_PATTERN}
            with Shell(shell_path("vorix_test_shell"), env=env) as shell:
                shell.start()
                r = server.next_report()

        admitted = {"ok": True, "value": "Vorix"}
        expected = {
            "top": admitted,
            "same path": admitted,
            "deeper path": admitted,
            "query naming another path": admitted,
            "other path": refused("plugin:app|name"),
            "prefix without the slash": refused("plugin:app|name"),
            "query naming the granted path": refused("plugin:app|name"),
            "dot segments out of the path": refused("plugin:app|name"),
            "other origin, same path": refused("plugin:app|name"),
            "srcdoc": refused("plugin:app|name"),
            "data": refused("plugin:app|name"),
        }
        for label, want in expected.items():
            with self.subTest(label):
                self.assertEqual(r[label], want)


class RemotePolicies(unittest.TestCase):
    """What a page declares for itself governs its own requests, never its calls."""

    def run_page(self, path, pages):
        with PageServer(REMOTE_PORT) as server:
            server.pages.update(pages)
            with Shell(shell_path("vorix_test_shell"), env={"PANE_TEST_START": server.url(path)}) as shell:
                shell.start()
                return server.next_report()

    def assert_calls_answered(self, r):
        self.assertEqual(r["greet"], refused("greet"))
        self.assertEqual(r["channel"], {"ok": False, "value": "no data queued on channel 7"})

    def test_a_content_security_policy_does_not_block_calls(self):
        r = self.run_page("/policy.html", {
            "/policy.html": (POLICY_PAGE, "text/html", {"Content-Security-Policy": CSP})})
        self.assert_calls_answered(r)

    def test_a_service_worker_that_answers_every_request_does_not_take_calls(self):
        r = self.run_page("/worker.html", {
            "/worker.html": (WORKER_PAGE, "text/html"),
            "/sw.js": (WORKER, "text/javascript")})
        self.assertTrue(r["controlled"])
        self.assertEqual(r["answered"], "from the worker")
        self.assert_calls_answered(r)


if __name__ == "__main__":
    main()
