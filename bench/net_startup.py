#!/usr/bin/env python3
"""Start-up over a slow network: the shell, the bare engine window and Chromium `--app`, each
from exec to the chat page's `load` event, on first starts (empty profile) and second starts
(profile kept), with a `max-age` and an `ETag` chat page.

    net_startup.py --shell <vorix_release> --bare <bare_shell> [--image <Vorix.AppImage>]
                   [--rounds 11] [--rtt 40] [--resolve dns|hosts] [--memory] [--json out.json]
                   [--also NAME=PATH ...] [--only NAME ...]

Runs as root (or with the right to make namespaces): the script starts itself again in a
private mount and network namespace (`unshare`). There, loopback is brought up; the chat host
(`--host`, by default the product's own) resolves to 127.0.0.2 through a private /etc/hosts, or,
with `--resolve dns` (the default, which shows the look-up as a milestone), through a private
/etc/resolv.conf naming a DNS server of this script on 127.0.0.53 that answers after one round
trip. A test CA made here with openssl signs the server's certificate; the CA is trusted only
inside the namespace, by a private copy of the system bundle with it appended, and its key
stays in the script's temporary folder, removed at the end. Chromium trusts the server's key
through its SPKI flag. Nothing on the machine is changed, and the namespace goes with the
script.

The link: a proxy on 127.0.0.2:443 passes each chunk on after half the round trip in each
direction, and holds a connection's first bytes until one round trip after it was accepted, as
a TCP handshake would; behind it, a TLS server on 127.0.0.1:8443 serves bench/net/. Milestones
per start, ms after exec: the first DNS query for the host (sent), the first connection
accepted by the proxy (SYN), the TLS handshake done and the GET of /chat.html as the server
sees them, and the page's `load` event by the page's own clock (the report's own trip over the
link does not count). Rounds interleave every program, the order rotating each round; each
round makes first starts, then second starts, with the same profiles. With `--memory`, the
process tree's PSS is read 2 s after each first start's load. Every first start runs on 2 s
after its load, so the engine can write its cache, before it is ended.
"""

import argparse
import asyncio
import base64
import hashlib
import json
import os
import queue
import random
import shutil
import signal
import socket
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import tree, tree_memory  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "net")
WEB = os.path.join(os.path.dirname(HERE), "web")
LINK_ADDR = "127.0.0.2"
DNS_ADDR = "127.0.0.53"
SERVER_PORT = 8443
WAIT = 60  # seconds; a start that needs longer has failed
SETTLE = 2.0
SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt"
PAGE_MODES = ("max-age", "etag")


class Log:
    """Timed events of the DNS server, the proxy and the TLS server, in order."""

    def __init__(self):
        self.lock = threading.Lock()
        self.events = []

    def add(self, kind, **fields):
        with self.lock:
            self.events.append((time.monotonic(), kind, fields))

    def mark(self):
        with self.lock:
            return len(self.events)

    def since(self, mark):
        with self.lock:
            return list(self.events[mark:])


# ---------------------------------------------------------------------------------------------
# The slow link: a DNS server and a delaying proxy, on one event loop


class Dns(asyncio.DatagramProtocol):
    def __init__(self, host, delay, log):
        self.host, self.delay, self.log = host.lower(), delay, log

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        try:
            ident, _, count = struct.unpack("!HHH", data[:6])
            at, labels = 12, []
            while data[at]:
                labels.append(data[at + 1:at + 1 + data[at]].decode("ascii", "replace"))
                at += 1 + data[at]
            qtype, _ = struct.unpack("!HH", data[at + 1:at + 5])
            question = data[12:at + 5]
        except (IndexError, struct.error):
            return
        if count != 1:
            return
        name = ".".join(labels).lower()
        self.log.add("dns", name=name, qtype=qtype)
        ours = name == self.host
        answers = b""
        if ours and qtype == 1:
            answers = (b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 300, 4) +
                       socket.inet_aton(LINK_ADDR))
        flags = 0x8180 | (0 if ours else 3)
        reply = struct.pack("!HHHHHH", ident, flags, 1, 1 if answers else 0, 0, 0) + question
        asyncio.get_running_loop().call_later(self.delay, self.transport.sendto,
                                              reply + answers, addr)


class Link:
    def __init__(self, rtt, log):
        self.rtt, self.log = rtt, log

    async def pump(self, reader, writer, due_of):
        chunks = asyncio.Queue()

        async def send():
            while True:
                due, data = await chunks.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    break
                writer.write(data)
                await writer.drain()
            if writer.can_write_eof():
                writer.write_eof()

        sender = asyncio.create_task(send())
        try:
            while True:
                data = await reader.read(65536)
                await chunks.put((due_of(time.monotonic()), data))
                if not data:
                    break
        except OSError:
            await chunks.put((0, b""))
        try:
            await sender
        except OSError:
            pass

    async def handle(self, reader, writer):
        accepted = time.monotonic()
        self.log.add("connect")
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", SERVER_PORT)
        except OSError:
            writer.close()
            return
        half = self.rtt / 2
        # The client's first bytes leave after its handshake, one round trip after the SYN.
        await asyncio.gather(
            self.pump(reader, up_writer, lambda now: max(now, accepted + self.rtt) + half),
            self.pump(up_reader, writer, lambda now: now + half))
        for w in (writer, up_writer):
            w.close()


def start_link(host, rtt, log, resolve):
    loop = asyncio.new_event_loop()
    ready = threading.Event()
    failure = []

    async def serve():
        try:
            if resolve == "dns":
                await loop.create_datagram_endpoint(lambda: Dns(host, rtt, log),
                                                    local_addr=(DNS_ADDR, 53))
            await asyncio.start_server(Link(rtt, log).handle, LINK_ADDR, 443)
        except OSError as e:
            failure.append(e)
        ready.set()

    def run():
        asyncio.set_event_loop(loop)
        loop.create_task(serve())
        loop.run_forever()

    threading.Thread(target=run, daemon=True).start()
    ready.wait()
    if failure:
        sys.exit(f"net_startup.py: cannot start the link: {failure[0]}")


# ---------------------------------------------------------------------------------------------
# The chat server


class ChatServer:
    def __init__(self, context, log):
        self.loaded = queue.Queue()
        self.mode = PAGE_MODES[0]
        outer = self
        files = {}
        for name, kind in (("chat.html", "text/html; charset=utf-8"),
                           ("chat.js", "text/javascript")):
            with open(os.path.join(PAGES, name), "rb") as f:
                body = f.read()
            files["/" + name] = (body, kind, '"' + hashlib.sha256(body).hexdigest()[:16] + '"')

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                self.request.do_handshake()
                log.add("tls")
                super().setup()

            def _reply(self, status, body=b"", headers=()):
                self.send_response(status)
                for k, v in headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path not in files:
                    log.add("request", path=path, status=404)
                    return self._reply(404, b"not found", [("Content-Type", "text/plain")])
                body, kind, tag = files[path]
                if outer.mode == "max-age":
                    headers = [("Cache-Control", "max-age=86400")]
                else:
                    headers = [("Cache-Control", "no-cache"), ("ETag", tag)]
                if outer.mode == "etag" and self.headers.get("If-None-Match") == tag:
                    log.add("request", path=path, status=304)
                    return self._reply(304, b"", headers)
                log.add("request", path=path, status=200)
                self._reply(200, body, headers + [("Content-Type", kind)])

            def do_POST(self):
                arrived = time.monotonic()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                if self.path == "/loaded":
                    try:
                        outer.loaded.put((arrived, json.loads(body)))
                    except ValueError:
                        pass
                self._reply(204, b"", [("Cache-Control", "no-store")])

        class Server(ThreadingHTTPServer):
            daemon_threads = True

            def get_request(self):
                sock, addr = self.socket.accept()
                return context.wrap_socket(sock, server_side=True,
                                           do_handshake_on_connect=False), addr

            def handle_error(self, request, client_address):
                pass  # a client that gives up on a connection is no fault of the server

        self.httpd = Server(("127.0.0.1", SERVER_PORT), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def drain(self):
        while not self.loaded.empty():
            self.loaded.get_nowait()


# ---------------------------------------------------------------------------------------------
# The namespace's own trust, names and display


def sh(argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, **kw)


def make_certificates(scratch, host):
    """A test CA and a server certificate for the host; returns the server's SPKI hash."""
    ca_key, ca, key, csr, cert = (os.path.join(scratch, n) for n in
                                  ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ext = os.path.join(scratch, "server.ext")
    with open(ext, "w") as f:
        f.write(f"subjectAltName=DNS:{host}\nbasicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    sh(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=network start-up bench test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    sh(["openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", f"/CN={host}"])
    sh(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext])
    public = sh(["openssl", "x509", "-in", cert, "-pubkey", "-noout"]).stdout
    der = sh(["openssl", "pkey", "-pubin", "-outform", "der"], input=public).stdout
    return ca, cert, key, base64.b64encode(hashlib.sha256(der).digest()).decode()


def private_files(scratch, host, ca, resolve):
    """Binds this namespace's own hosts, resolver and CA bundle over the machine's."""
    hosts = os.path.join(scratch, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        if resolve == "hosts":
            f.write(f"{LINK_ADDR} {host}\n")
    binds = [(hosts, "/etc/hosts")]
    if resolve == "dns":
        resolv = os.path.join(scratch, "resolv.conf")
        with open(resolv, "w") as f:
            f.write(f"nameserver {DNS_ADDR}\noptions timeout:2 attempts:1\n")
        binds.append((resolv, "/etc/resolv.conf"))
    bundle = os.path.join(scratch, "ca-certificates.crt")
    with open(bundle, "wb") as out:
        for source in (SYSTEM_CAS, ca):
            with open(source, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
    binds.append((bundle, SYSTEM_CAS))
    for source, target in binds:
        sh(["mount", "--bind", source, target])


def start_display():
    """An Xvfb of this namespace's own: its socket folder is private, so no other display's
    server or clean-up can take the socket away."""
    sh(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"])
    for number in random.sample(range(6000, 7000), 50):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and xvfb.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return xvfb, f":{number}"
            time.sleep(0.05)
        xvfb.terminate()
        xvfb.wait()
    sys.exit("net_startup.py: Xvfb did not start")


# ---------------------------------------------------------------------------------------------
# Programs and their starts


class Program:
    def __init__(self, name, argv, keep_cache=False):
        self.name, self.argv, self.keep_cache = name, argv, keep_cache


def programs(args, chat, content, spki):
    bare = [args.bare, "--no-compositing"]
    out = [Program("vorix", [args.shell])]
    for also in args.also or []:
        name, _, path = also.partition("=")
        out.append(Program(name, [path]))
    if args.image:
        # The image's copy of its bundle stays in its cache folder from run to run, as on a
        # user's machine; its engine data and HTTP cache are in the data folder, made anew.
        out.append(Program("vorix image", [args.image], keep_cache=True))
    out += [Program("bare, sandboxed", bare + ["--sandbox", "url", chat]),
            Program("bare", bare + ["url", chat]),
            Program("bare, sandboxed, start page",
                    bare + ["--sandbox", "assets", content, "index.html"]),
            Program("bare, sandboxed, start page, DNS prefetch",
                    bare + ["--sandbox", "--prefetch-dns", args.host, "assets", content,
                            "index.html"]),
            Program("bare, sandboxed, start page, preconnect view",
                    bare + ["--sandbox", "--preconnect", chat, "assets", content,
                            "index.html"])]
    chromium = shutil.which("chromium")
    if chromium:
        flags = ["--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic",
                 "--password-store=basic", f"--ignore-certificate-errors-spki-list={spki}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        # The profile folder is appended per start.
        out.append(Program("Chromium --app", [chromium, f"--app={chat}"] + flags))
    if args.only:
        out = [p for p in out if p.name in args.only]
    return out


class Bench:
    def __init__(self, args, scratch, display, bus, log, server):
        self.args, self.scratch, self.display, self.bus = args, scratch, display, bus
        self.log, self.server = log, server
        self.image_cache = os.path.join(scratch, "image-cache")
        os.makedirs(self.image_cache, exist_ok=True)
        self.logs = os.path.join(scratch, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.count = 0

    def env(self, program, home):
        env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "USER", "TERM")}
        cache = self.image_cache if program.keep_cache else os.path.join(home, "cache")
        env.update({"HOME": home, "TMPDIR": self.scratch, "DISPLAY": self.display,
                    "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                    "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                    "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_CACHE_HOME": cache,
                    "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
                    "DBUS_SESSION_BUS_ADDRESS": self.bus})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

    def start(self, program, home, mode, memory=False, keep=False):
        self.server.mode = mode
        self.server.drain()
        argv = list(program.argv)
        if program.name.startswith("Chromium"):
            argv.append("--user-data-dir=" + os.path.join(home, "chromium"))
        self.count += 1
        log_path = os.path.join(self.logs, f"{self.count}.log")
        mark = self.log.mark()
        with open(log_path, "wb") as out:
            wall, began = time.time(), time.monotonic()
            proc = subprocess.Popen(argv, env=self.env(program, home), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out, start_new_session=True)
            try:
                try:
                    arrived, report = self.server.loaded.get(timeout=WAIT)
                except queue.Empty:
                    with open(log_path, "rb") as f:
                        tail = f.read()[-3000:].decode("utf-8", "replace")
                    raise RuntimeError(f"{program.name}: no load report within {WAIT} s; "
                                       f"its output:\n{tail}") from None
                record = {"load_ms": report["load"] - wall * 1000,
                          "report_ms": (arrived - began) * 1000,
                          "timing": report.get("timing", {})}
                if memory or keep:
                    # As a user would, the program runs on a while, so the engine can write
                    # what it caches before it is ended.
                    time.sleep(SETTLE)
                if memory:
                    pss, parts = tree_memory(proc.pid, "Pss")
                    record["pss_mb"] = pss / 1024
                    record["pss_parts_mb"] = {k: v / 1024 for k, v in parts.items()}
            finally:
                stop(proc)
        for at, kind, fields in self.log.since(mark):
            ms = (at - began) * 1000
            if kind == "dns" and fields["name"] == self.args.host:
                record.setdefault("dns_ms", ms)
            elif kind in ("connect", "tls"):
                record.setdefault(kind + "_ms", ms)
            elif kind == "request" and fields["path"] == "/chat.html":
                record.setdefault("request_ms", ms)
                record.setdefault("status", fields["status"])
                record["chat_gets"] = record.get("chat_gets", 0) + 1
            if kind == "connect":
                record["connections"] = record.get("connections", 0) + 1
        return record


def stop(proc):
    pids = tree(proc.pid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        # Descendants that left the group are still this start's.
        for pid in pids[1:]:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            proc.wait(timeout=5)
            break
        except subprocess.TimeoutExpired:
            continue


# ---------------------------------------------------------------------------------------------
# Report


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, unit=""):
    return "–" if value is None else f"{value:.0f}{unit}"


def report(samples, names, rounds, args):
    lines = []
    peers = [n for n in ("bare, sandboxed", "Chromium --app") if n in names]
    for start in ("first", "second"):
        for mode in PAGE_MODES:
            key = f"{start}/{mode}"
            lines.append(f"\n{start} start, `{mode}` chat page: median ms after exec "
                         f"({rounds} rounds)\n")
            lines.append("| program | load | DNS query | connect | TLS done | GET /chat.html "
                         "(status) | GETs, most | " + " | ".join(f"paired vs {p}" for p in peers)
                         + " |")
            lines.append("|---|---:|---:|---:|---:|---:|---:|" + "---:|" * len(peers))
            for name in names:
                runs = samples[name][key]
                if not runs:
                    continue
                requests = [r.get("request_ms") for r in runs]
                statuses = sorted({str(r.get("status", "cache")) for r in runs})
                gets = max(r.get("chat_gets", 0) for r in runs)
                cells = [fmt(med([r["load_ms"] for r in runs])),
                         fmt(med([r.get("dns_ms") for r in runs])),
                         fmt(med([r.get("connect_ms") for r in runs])),
                         fmt(med([r.get("tls_ms") for r in runs])),
                         fmt(med(requests)) + f" ({'/'.join(statuses)})", str(gets)]
                for peer in peers:
                    pairs = [a["load_ms"] / b["load_ms"]
                             for a, b in zip(runs, samples[peer][key])]
                    cells.append(f"{med(pairs):.2f}×")
                lines.append(f"| {name} | " + " | ".join(cells) + " |")
    if any(samples[n]["first/max-age"] and "pss_mb" in samples[n]["first/max-age"][0]
           for n in names):
        lines.append("\nmemory, process tree PSS 2 s after the first start's load (median MB)\n")
        lines.append("| program | PSS | paired vs bare, sandboxed |")
        lines.append("|---|---:|---:|")
        for name in names:
            runs = [r for key in (f"first/{m}" for m in PAGE_MODES) for r in samples[name][key]]
            base = [r for key in (f"first/{m}" for m in PAGE_MODES)
                    for r in samples["bare, sandboxed"][key]]
            if not runs or "pss_mb" not in runs[0]:
                continue
            pairs = [a["pss_mb"] / b["pss_mb"] for a, b in zip(runs, base)]
            lines.append(f"| {name} | {med([r['pss_mb'] for r in runs]):.1f} | "
                         f"{med(pairs):.2f}× |")
    return "\n".join(lines)


def inside(args):
    sh(["ip", "link", "set", "lo", "up"])
    # An address other than 127.0.0.1 and a default route, or the resolver (asked for
    # configured address families only) and the desktop's network monitor see no network.
    sh(["ip", "addr", "add", "192.0.2.1/32", "dev", "lo"])
    sh(["ip", "route", "add", "default", "dev", "lo"])
    scratch = tempfile.mkdtemp(prefix="net-startup-")
    xvfb = bus = None
    try:
        ca, cert, key, spki = make_certificates(scratch, args.host)
        private_files(scratch, args.host, ca, args.resolve)
        log = Log()
        start_link(args.host, args.rtt / 1000, log, args.resolve)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        server = ChatServer(context, log)
        xvfb, display = start_display()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        address = bus.stdout.readline().decode().strip()
        content = os.path.join(scratch, "content")
        os.makedirs(content)
        chat = f"https://{args.host}/chat.html"
        with open(os.path.join(WEB, "index.html")) as f:
            page = f.read().replace("@VORIX_CHAT_URL@", chat)
        with open(os.path.join(content, "index.html"), "w") as f:
            f.write(page)
        progs = programs(args, chat, content, spki)
        bench = Bench(args, scratch, display, address, log, server)
        names = [p.name for p in progs]
        samples = {n: {f"{s}/{m}": [] for s in ("first", "second") for m in PAGE_MODES}
                   for n in names}
        began = time.monotonic()
        # One untimed start of each, so every program finds its files in the page cache and
        # the image has its copy made.
        for p in progs:
            home = tempfile.mkdtemp(prefix="home-", dir=scratch)
            bench.start(p, home, PAGE_MODES[0])
            shutil.rmtree(home, ignore_errors=True)
        for r in range(args.rounds):
            for mode in PAGE_MODES:
                k = r % len(progs)
                order = progs[k:] + progs[:k]
                homes = {p.name: tempfile.mkdtemp(prefix="home-", dir=scratch) for p in order}
                for start in ("first", "second"):
                    for p in order:
                        samples[p.name][f"{start}/{mode}"].append(
                            bench.start(p, homes[p.name], mode,
                                        memory=args.memory and start == "first",
                                        keep=start == "first"))
                for home in homes.values():
                    shutil.rmtree(home, ignore_errors=True)
            print(f"round {r + 1}/{args.rounds} done ({time.monotonic() - began:.0f} s)",
                  file=sys.stderr, flush=True)
        text = report(samples, names, args.rounds, args)
        print(f"round trip {args.rtt:g} ms, names through {args.resolve}, host {args.host}")
        print(text)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"date": time.strftime("%Y-%m-%d"), "rtt_ms": args.rtt,
                           "resolve": args.resolve, "rounds": args.rounds,
                           "samples": samples}, f, indent=1)
    finally:
        for proc in (bus, xvfb):
            if proc is not None:
                proc.terminate()
                proc.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--shell", required=True, help="the shell's executable")
    ap.add_argument("--bare", required=True, help="bench/bare's bare_shell")
    ap.add_argument("--image", help="the shell's image, measured too when given")
    ap.add_argument("--host", default="vorix.tolvane.com",
                    help="the chat page's host, as the programs have it compiled in")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--rtt", type=float, default=40.0, help="round trip in ms")
    ap.add_argument("--resolve", choices=("dns", "hosts"), default="dns")
    ap.add_argument("--memory", action="store_true")
    ap.add_argument("--also", action="append", metavar="NAME=PATH",
                    help="another build of the shell, measured as the shell is (repeatable)")
    ap.add_argument("--only", action="append", help="measure only this program (repeatable)")
    ap.add_argument("--json")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    for also in args.also or []:
        if "=" not in also:
            sys.exit(f"net_startup.py: --also wants NAME=PATH, not {also}")
    for path in (args.shell, args.bare, args.image,
                 *(a.partition("=")[2] for a in args.also or [])):
        if path and not os.access(path, os.X_OK):
            sys.exit(f"net_startup.py: {path} is not an executable file")
    if args.rtt < 0 or args.rounds < 1:
        sys.exit("net_startup.py: --rtt must be >= 0 and --rounds >= 1")
    if args.inside:
        return inside(args)
    for tool in ("unshare", "ip", "openssl", "mount", "Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            sys.exit(f"net_startup.py: needs {tool}")
    argv = [sys.executable, os.path.abspath(__file__), "--inside"] + sys.argv[1:]
    try:
        sys.exit(subprocess.call(["unshare", "--mount", "--net", "--propagation", "private",
                                  "--"] + argv))
    except KeyboardInterrupt:
        sys.exit(130)


if __name__ == "__main__":
    main()
