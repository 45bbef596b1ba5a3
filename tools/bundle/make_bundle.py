#!/usr/bin/env python3
"""Gathers the Vorix bundle (the AppImage's directory tree) and packs it with
the image runtime into the image file.

Usage: make_bundle.py --executable vorix_release --launcher AppRun.wrapped
         --runtime image_runtime --packaging packaging/ --appdir OUT.AppDir
         --output Vorix_0.1.0_amd64.AppImage
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pysupport"))
from vorix_support import MarkerError, elf_files, needed_in, patch_marker_file  # noqa: E402

MULTIARCH = "x86_64-linux-gnu"
HOST_LIB = "/usr/lib/" + MULTIARCH
BRIDGE_MODULE = "pane_web_extension.so"
EXECUTABLE_NAME = "vorix_release"
PRODUCT = "Vorix"
APP_ID = "com.tolvane.vorix"
MARKER_CODE = "APP"
XDG_OPEN_VERSION = "1.1.3"
# Paths of the engine's sandbox that stay the host's in the relocated engine.
SANDBOX_HOST_PATHS = [
    b"/usr/bin/bwrap", b"/usr/bin/xdg-dbus-proxy", b"/usr/share", b"/usr/local/share",
    b"/usr/lib", b"/usr/local/lib", b"/usr/lib/" + MULTIARCH.encode(), b"/usr/lib64",
    b"/usr/local/lib64", b"/usr/bin",
]
OWN_MARK = ".vorix-bundle"
# Starts run from the user's copy of the bundle, so the image is read through only once per build
# (and by the mount where no copy can be kept): large blocks at zstd's level 19 make the smallest
# image that still expands fastest (measured: 126.7 MiB and 1.5 s to extract, against 144.6 MiB
# and 1.6 s with 32 KiB blocks at the default level).
SQUASHFS_BLOCK = "1M"
SQUASHFS_LEVEL = 19

# The libraries the bundle ships in usr/lib, by SONAME, in their groups.
SHIPPED_LIBRARIES = {
    "web engine": ["libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0"],
    "toolkit and drawing": [
        "libgtk-3.so.0", "libgdk-3.so.0", "libgdk_pixbuf-2.0.so.0", "libcairo.so.2",
        "libcairo-gobject.so.2", "libpango-1.0.so.0", "libpangocairo-1.0.so.0",
        "libpangoft2-1.0.so.0", "libpixman-1.so.0", "libepoxy.so.0", "libgraphite2.so.3",
        "libharfbuzz-icu.so.0", "libthai.so.0", "libdatrie.so.1", "librsvg-2.so.2",
        "libcolord.so.2", "liblcms2.so.2", "libcups.so.2",
    ],
    "GLib family": [
        "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgio-2.0.so.0", "libgmodule-2.0.so.0",
        "libffi.so.8", "libpcre.so.3", "libpcre2-8.so.0", "libmount.so.1", "libblkid.so.1",
        "libselinux.so.1",
    ],
    "X11 client": [
        "libXau.so.6", "libXcomposite.so.1", "libXcursor.so.1", "libXdamage.so.1",
        "libXdmcp.so.6", "libXext.so.6", "libXfixes.so.3", "libXi.so.6", "libXinerama.so.1",
        "libXrandr.so.2", "libXrender.so.1",
    ],
    "Wayland client": ["libwayland-client.so.0", "libwayland-cursor.so.0", "libwayland-egl.so.1"],
    "accessibility": ["libatk-1.0.so.0", "libatk-bridge-2.0.so.0", "libatspi.so.0"],
    "Unicode": [
        "libicudata.so.70", "libicui18n.so.70", "libicuuc.so.70", "libunistring.so.2",
        "libidn2.so.0",
    ],
    "networking, TLS and authentication": [
        "libsoup-3.0.so.0", "libnghttp2.so.14", "libpsl.so.5", "libbrotlicommon.so.1",
        "libbrotlidec.so.1", "libgnutls.so.30", "libnettle.so.8", "libhogweed.so.6",
        "libtasn1.so.6", "libp11-kit.so.0", "libgcrypt.so.20", "libgssapi_krb5.so.2",
        "libkrb5.so.3", "libk5crypto.so.3", "libkrb5support.so.0", "libkeyutils.so.1",
        "libavahi-client.so.3", "libavahi-common.so.3", "libdbus-1.so.3",
    ],
    "media": [
        "libgstreamer-1.0.so.0", "libgstbase-1.0.so.0", "libgstapp-1.0.so.0",
        "libgstaudio-1.0.so.0", "libgstvideo-1.0.so.0", "libgstgl-1.0.so.0",
        "libgstpbutils-1.0.so.0", "libgsttag-1.0.so.0", "libgstfft-1.0.so.0",
        "libgstallocators-1.0.so.0", "liborc-0.4.so.0",
    ],
    "image formats": [
        "libpng16.so.16", "libjpeg.so.8", "libtiff.so.5", "libjbig.so.0", "libdeflate.so.0",
    ],
    "devices, spelling, storage and system": [
        "libenchant-2.so.2", "libhyphen.so.0", "libmanette-0.2.so.0", "libevdev.so.2",
        "libgudev-1.0.so.0", "libudev.so.1", "libsecret-1.so.0", "libsqlite3.so.0",
        "libseccomp.so.2", "libsystemd.so.0", "libunwind.so.8", "libatomic.so.1", "libcap.so.2",
        "libelf.so.1", "libdw.so.1",
    ],
    "compression and small utilities": [
        "libbz2.so.1.0", "liblzma.so.5", "liblz4.so.1", "libbsd.so.0", "libmd.so.0",
    ],
}

# The same libraries under the SONAMEs this build platform (Debian 12) gives
# them; the list above names another distribution's versions.
PLATFORM_SONAMES = {
    "libicudata.so.70": "libicudata.so.72",
    "libicui18n.so.70": "libicui18n.so.72",
    "libicuuc.so.70": "libicuuc.so.72",
    "libjpeg.so.8": "libjpeg.so.62",
    "libtiff.so.5": "libtiff.so.6",
}

# Needed but deliberately taken from the host.
HOST_LIBRARIES = {
    "libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libresolv.so.2", "libgcc_s.so.1",
    "libstdc++.so.6", "libGL.so.1", "libEGL.so.1", "libgbm.so.1", "libdrm.so.2", "libX11.so.6",
    "libX11-xcb.so.1", "libfontconfig.so.1", "libfreetype.so.6", "libharfbuzz.so.0",
    "libfribidi.so.0", "libcom_err.so.2", "libgmp.so.10", "libgpg-error.so.0",
}

# Parts of the C library that older programs still link by name; they come with it.
C_LIBRARY_PARTS = {"libdl.so.2", "libpthread.so.0", "librt.so.1", "libutil.so.1", "libanl.so.1"}

# Opened by name at run time (libepoxy opens GLES for the engine's EGL contexts), so no file
# lists them as needed.
OPENED_AT_RUN_TIME = ["libGLESv2.so.2"]

# GStreamer plugins the engine uses for audio and video playback. Optional
# ones are carried when the host has them.
GST_PLUGINS = [
    "coreelements", "typefindfunctions", "playback", "app", "autodetect", "audioconvert",
    "audioresample", "audioparsers", "audiomixer", "volume", "videoconvertscale", "videofilter",
    "deinterlace", "interleave", "pbtypes", "isomp4", "matroska", "ogg", "opus", "vorbis", "vpx",
    "libav", "id3demux", "wavparse", "subparse", "pulseaudio", "gio",
]
GST_OPTIONAL_PLUGINS = ["opengl", "alsa", "videoparsersbad", "dav1d"]


class BundleError(Exception):
    pass


STEP = [0]


def step(text):
    STEP[0] += 1
    print(f"[bundle {STEP[0]:2d}] {text}", flush=True)


def run(*argv, **kw):
    try:
        return subprocess.run(argv, check=True, text=True, capture_output=True, **kw).stdout
    except FileNotFoundError:
        raise BundleError(f"{argv[0]} is not installed")
    except subprocess.CalledProcessError as e:
        raise BundleError(f"{' '.join(argv)} failed:\n{e.stderr}")


def library_index():
    """SONAME -> path of the host's 64-bit libraries, from the loader cache."""
    index = {}
    # Normal users' PATH leaves out the system folders that hold ldconfig.
    ldconfig = shutil.which("ldconfig", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    for line in run(ldconfig or "ldconfig", "-p").splitlines()[1:]:
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and "x86-64" in m.group(2):
            index.setdefault(m.group(1), m.group(3))
    return index


def needed(path):
    return needed_in(run("readelf", "-d", "-W", path))


def copy_file(src, dst, mode=None):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    shutil.copymode(src, dst)
    if mode is not None:
        os.chmod(dst, mode)


def set_runpath(path, runpath):
    run("patchelf", "--set-rpath", runpath, path)


def prepare_appdir(appdir):
    if os.path.lexists(appdir):
        # Only ever remove a tree this tool made.
        if not os.path.isdir(appdir) or (os.listdir(appdir) and
                                         not os.path.exists(os.path.join(appdir, OWN_MARK))):
            raise BundleError(f"{appdir} exists and was not made by this tool; not touching it")
        shutil.rmtree(appdir)
    os.makedirs(appdir)
    open(os.path.join(appdir, OWN_MARK), "w").close()


def copy_bundle_files(appdir, args):
    pkg = args.packaging
    copy_file(os.path.join(pkg, "AppRun"), os.path.join(appdir, "AppRun"), 0o755)
    copy_file(os.path.join(pkg, "apprun-hooks", "gtk-environment.sh"),
              os.path.join(appdir, "apprun-hooks", "gtk-environment.sh"), 0o755)
    copy_file(args.launcher, os.path.join(appdir, "AppRun.wrapped"), 0o755)
    copy_file(os.path.join(pkg, "vorix.desktop"), os.path.join(appdir, "vorix.desktop"), 0o644)
    copy_file(os.path.join(pkg, "vorix.desktop"),
              os.path.join(appdir, "usr/share/applications/vorix.desktop"), 0o644)
    copy_file(os.path.join(pkg, APP_ID + ".metainfo.xml"),
              os.path.join(appdir, f"usr/share/metainfo/{APP_ID}.metainfo.xml"), 0o644)
    icon = args.icon or os.path.join(pkg, "vorix.png")
    if not os.path.isfile(icon):
        raise BundleError(f"application icon {icon} is missing")
    copy_file(icon, os.path.join(appdir, "vorix.png"), 0o644)
    copy_file(icon, os.path.join(appdir, "usr/share/icons/hicolor/256x256/apps/vorix.png"), 0o644)
    os.symlink("vorix.png", os.path.join(appdir, ".DirIcon"))


def patch_marker(path):
    try:
        patch_marker_file(path, MARKER_CODE)
    except MarkerError as e:
        raise BundleError(str(e)) from None


def copy_executable(appdir, args):
    dst = os.path.join(appdir, "usr/bin", EXECUTABLE_NAME)
    copy_file(args.executable, dst, 0o755)
    # The debug information stays with the build, beside the image; the shipped copy names it
    # by its debug link and build id, so a debugger on the build machine finds it.
    debug = args.debug_info or os.path.join(os.path.dirname(os.path.abspath(args.output)),
                                            EXECUTABLE_NAME + ".debug")
    run("objcopy", "--only-keep-debug", "--compress-debug-sections", args.executable, debug)
    run("objcopy", "--strip-debug", "--strip-unneeded", "--add-gnu-debuglink=" + debug, dst)
    print(f"            debug information kept in {debug}")
    set_runpath(dst, "$ORIGIN/../lib")
    patch_marker(dst)
    print(f"            bundle kind marker set to {MARKER_CODE}")


def copy_bridge_module(appdir, args):
    # The shell looks for its bridge module in lib/pane/web-extensions beside its bin folder;
    # the build keeps it in that folder of the build tree, some levels above the executable.
    up = os.path.dirname(os.path.abspath(args.executable))
    while up != os.path.dirname(up):
        up = os.path.dirname(up)
        src = os.path.join(up, "lib/pane/web-extensions", BRIDGE_MODULE)
        if os.path.isfile(src):
            dst = os.path.join(appdir, "usr/lib/pane/web-extensions", BRIDGE_MODULE)
            copy_file(src, dst, 0o644)
            set_runpath(dst, "$ORIGIN/../..")
            return
    raise BundleError(f"{BRIDGE_MODULE} is not in lib/pane/web-extensions near {args.executable}")


def copy_libraries(appdir, index):
    missing, shipped = [], []
    for group, names in SHIPPED_LIBRARIES.items():
        for listed in names:
            soname = PLATFORM_SONAMES.get(listed, listed)
            src = index.get(soname)
            if src is None:
                missing.append(f"{soname} ({group})")
                continue
            dst = os.path.join(appdir, "usr/lib", soname)
            copy_file(os.path.realpath(src), dst, 0o755)
            set_runpath(dst, "$ORIGIN")
            shipped.append(soname)
    if missing:
        raise BundleError("listed libraries not found on this machine:\n  " + "\n  ".join(missing))
    print(f"            {len(shipped)} libraries in usr/lib")
    return shipped


def relocate_engine(appdir):
    path = os.path.join(appdir, "usr/lib/libwebkit2gtk-4.1.so.0")
    with open(path, "rb") as f:
        data = f.read()
    # The engine's sandbox keeps the host's paths: its tools (the host's bwrap and bus proxy)
    # and the system folders it shows inside the sandbox, where the host's programs and
    # libraries must be found as on the host. The bundle itself is shown at its own path.
    kept = b"|".join(re.escape(p) for p in sorted(SANDBOX_HOST_PATHS, key=len, reverse=True))
    pattern = re.compile(b"(?<=\0)(" + kept + b")(?=\0)|/usr")
    count = 0

    def relocate(match):
        nonlocal count
        if match.group(1):
            return match.group(1)
        count += 1
        return b"././"

    with open(path, "wb") as f:
        f.write(pattern.sub(relocate, data))
    print(f"            {count} occurrences of /usr replaced; the sandbox's host paths kept")


def copy_engine_helpers(appdir):
    src = os.path.join(HOST_LIB, "webkit2gtk-4.1")
    dst = os.path.join(appdir, "usr/lib", MULTIARCH, "webkit2gtk-4.1")
    for name in ("WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess"):
        if os.path.exists(os.path.join(src, name)):
            copy_file(os.path.join(src, name), os.path.join(dst, name), 0o755)
            set_runpath(os.path.join(dst, name), "$ORIGIN/../..")
    bundle = "injected-bundle/libwebkit2gtkinjectedbundle.so"
    if not os.path.exists(os.path.join(src, bundle)):
        raise BundleError(f"{os.path.join(src, bundle)} is missing")
    copy_file(os.path.join(src, bundle), os.path.join(dst, bundle), 0o755)
    set_runpath(os.path.join(dst, bundle), "$ORIGIN/../../..")


def copy_modules(src_dir, dst_dir, pattern, runpath):
    files = sorted(glob.glob(os.path.join(src_dir, pattern)))
    for f in files:
        dst = os.path.join(dst_dir, os.path.basename(f))
        copy_file(f, dst, 0o755)
        set_runpath(dst, runpath)
    return [os.path.join(dst_dir, os.path.basename(f)) for f in files]


def relative_cache(text, appdir):
    # Module paths relative to usr/, the folder the launcher starts the
    # program in, so the cache holds wherever the bundle is mounted.
    return text.replace(os.path.join(appdir, "usr") + "/", "")


def modules_with_cache(appdir, folder, modules, tool, tool_fallback, cache, what):
    """Copies a loader folder's modules and regenerates its cache for the bundle's paths."""
    dst = os.path.join(appdir, "usr/lib", MULTIARCH, folder)
    copied = copy_modules(os.path.join(HOST_LIB, folder, modules), os.path.join(dst, modules),
                          "*.so", "$ORIGIN/../../../..")
    text = run(shutil.which(tool) or os.path.join(HOST_LIB, tool_fallback), *copied)
    with open(os.path.join(dst, cache), "w") as f:
        f.write(relative_cache(text, appdir))
    print(f"            {len(copied)} {what}")


def gtk_input_methods(appdir):
    modules_with_cache(appdir, "gtk-3.0/3.0.0", "immodules", "gtk-query-immodules-3.0",
                       "libgtk-3-0/gtk-query-immodules-3.0", "immodules.cache",
                       "input-method modules")


def pixbuf_loaders(appdir):
    modules_with_cache(appdir, "gdk-pixbuf-2.0/2.10.0", "loaders", "gdk-pixbuf-query-loaders",
                       "gdk-pixbuf-2.0/gdk-pixbuf-query-loaders", "loaders.cache",
                       "image loaders")


def gio_modules(appdir):
    dst = os.path.join(appdir, "usr/lib", MULTIARCH, "gio/modules")
    modules = copy_modules(os.path.join(HOST_LIB, "gio/modules"), dst, "*.so", "$ORIGIN/../../..")
    if not os.path.exists(os.path.join(dst, "libgiognutls.so")):
        raise BundleError("the GIO TLS module libgiognutls.so (glib-networking) is missing")
    run("gio-querymodules", dst)
    print(f"            {len(modules)} GIO modules: " +
          ", ".join(os.path.basename(m) for m in modules))


def gstreamer(appdir):
    src = os.path.join(HOST_LIB, "gstreamer-1.0")
    dst = os.path.join(appdir, "usr/lib/gstreamer-1.0")
    missing = []
    count = 0
    for name in GST_PLUGINS + GST_OPTIONAL_PLUGINS:
        f = os.path.join(src, f"libgst{name}.so")
        if not os.path.exists(f):
            if name in GST_PLUGINS:
                missing.append(name)
            continue
        copy_file(f, os.path.join(dst, os.path.basename(f)), 0o755)
        set_runpath(os.path.join(dst, os.path.basename(f)), "$ORIGIN/..")
        count += 1
    if missing:
        raise BundleError("GStreamer plugins not found: " + ", ".join(missing))
    scanner = os.path.join(HOST_LIB, "gstreamer1.0/gstreamer-1.0/gst-plugin-scanner")
    if os.path.exists(scanner):
        dst_scanner = os.path.join(appdir, "usr/libexec/gstreamer-1.0/gst-plugin-scanner")
        copy_file(scanner, dst_scanner, 0o755)
        set_runpath(dst_scanner, "$ORIGIN/../../lib")
    print(f"            {count} GStreamer plugins")


def schemas_and_data(appdir):
    schemas = os.path.join(appdir, "usr/share/glib-2.0/schemas")
    os.makedirs(schemas, exist_ok=True)
    for f in glob.glob("/usr/share/glib-2.0/schemas/*.xml") + \
            glob.glob("/usr/share/glib-2.0/schemas/*.override"):
        copy_file(f, os.path.join(schemas, os.path.basename(f)), 0o644)
    run("glib-compile-schemas", schemas)
    if os.path.isdir("/usr/share/mime"):
        # The compiled database is what the toolkit reads; the XML it was compiled from is not.
        shutil.copytree("/usr/share/mime", os.path.join(appdir, "usr/share/mime"),
                        dirs_exist_ok=True, ignore=lambda folder, names:
                        ["packages"] if folder == "/usr/share/mime" else [])
    theme = "/usr/share/icons/hicolor/index.theme"
    if os.path.exists(theme):
        copy_file(theme, os.path.join(appdir, "usr/share/icons/hicolor/index.theme"), 0o644)


def xdg_open(appdir, path):
    version = run(path, "--version").strip()
    if version != f"xdg-open {XDG_OPEN_VERSION}":
        raise BundleError(f"{path} is '{version}', not xdg-open {XDG_OPEN_VERSION}")
    copy_file(path, os.path.join(appdir, "usr/bin/xdg-open"), 0o755)


def found_on_runpath(host_file, name):
    """name in the folders of host_file's own search path (private libraries that the loader
    cache does not list)."""
    if host_file is None:
        return None
    m = re.search(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[([^\]]*)\]",
                  run("readelf", "-d", "-W", host_file))
    for folder in (m.group(1).split(":") if m else []):
        candidate = os.path.join(folder.replace("$ORIGIN", os.path.dirname(host_file)), name)
        if os.path.isfile(candidate):
            return candidate
    return None


def host_side(index):
    """The host's libraries with what they need themselves: a host that has libX11 has the
    libxcb it links to, so the bundle leaves that to the host as well."""
    side, todo = set(HOST_LIBRARIES) | C_LIBRARY_PARTS, sorted(HOST_LIBRARIES)
    while todo:
        src = index.get(todo.pop())
        for name in needed(src) if src else []:
            if name not in side:
                side.add(name)
                todo.append(name)
    return side


def ship_dependencies(appdir, index, shipped):
    """Ships whatever the bundled files need beyond the list and the host's share, so that a
    machine with only the host's share runs every part of the bundle."""
    have = set(shipped) | host_side(index) | {"linux-vdso.so.1"}
    added, missing, todo = [], {}, list(elf_files(appdir))
    # A stand-in that needs what is opened at run time, so those are shipped like the rest.
    todo.append(None)
    # bundled copy -> the host file it came from, for its own search path
    source = {os.path.join(appdir, "usr/lib", n): os.path.realpath(index[n]) for n in shipped}
    while todo:
        path = todo.pop()
        for name in needed(path) if path else OPENED_AT_RUN_TIME:
            if name in have:
                continue
            have.add(name)
            src = index.get(name) or found_on_runpath(source.get(path), name)
            if src is None:
                missing[name] = os.path.relpath(path, appdir) if path else "opened at run time"
                continue
            dst = os.path.join(appdir, "usr/lib", name)
            copy_file(os.path.realpath(src), dst, 0o755)
            set_runpath(dst, "$ORIGIN")
            added.append(name)
            source[dst] = os.path.realpath(src)
            todo.append(dst)
    if missing:
        raise BundleError("libraries the bundle needs are not on this machine:\n  " +
                          "\n  ".join(f"{n} (for {by})" for n, by in sorted(missing.items())))
    print(f"            {len(added)} further libraries that the bundled files need: "
          + " ".join(sorted(added)))
    return added


def check_layout(appdir):
    if os.path.exists(os.path.join(appdir, "usr/lib", PRODUCT)):
        raise BundleError(f"usr/lib/{PRODUCT} must not be shipped")
    desktops = [n for n in os.listdir(appdir) if n.endswith(".desktop")]
    if len(desktops) != 1:
        raise BundleError(f"the bundle root must hold exactly one desktop entry: {desktops}")


def pack(appdir, runtime, output, level=SQUASHFS_LEVEL):
    sqfs = output + ".squashfs"
    if os.path.exists(sqfs):
        os.remove(sqfs)
    # -e takes every argument after it as a name to leave out, so it comes last.
    run("mksquashfs", appdir, sqfs, "-root-owned", "-noappend", "-quiet", "-no-progress",
        "-comp", "zstd", "-Xcompression-level", str(level), "-b", SQUASHFS_BLOCK,
        "-e", OWN_MARK)
    tmp = output + ".part"
    with open(tmp, "wb") as out:
        for part in (runtime, sqfs):
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out)
    os.chmod(tmp, 0o755)
    os.replace(tmp, output)
    os.remove(sqfs)
    print(f"            {output} ({os.path.getsize(output) // (1024 * 1024)} MiB)")


def main():
    p = argparse.ArgumentParser(description="Builds the Vorix bundle and image.")
    p.add_argument("--executable", required=True)
    p.add_argument("--launcher", required=True)
    p.add_argument("--runtime", required=True)
    p.add_argument("--packaging", required=True)
    p.add_argument("--appdir", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("--icon")
    p.add_argument("--compression-level", type=int, default=SQUASHFS_LEVEL,
                   help="zstd level of the image (tests take a quick one)")
    p.add_argument("--debug-info", help="where the executable's debug information goes "
                   "(default: vorix_release.debug beside the image)")
    p.add_argument("--xdg-open", default="/usr/bin/xdg-open")
    args = p.parse_args()
    appdir = os.path.abspath(args.appdir)
    output = os.path.abspath(args.output)
    for what in ("executable", "launcher", "runtime"):
        if not os.path.isfile(getattr(args, what)):
            raise BundleError(f"{what} {getattr(args, what)} does not exist")

    step(f"fresh bundle folder {appdir}")
    prepare_appdir(appdir)
    step("entry script, hook, launcher, desktop entry, metainfo, icon")
    copy_bundle_files(appdir, args)
    step(f"executable usr/bin/{EXECUTABLE_NAME}")
    copy_executable(appdir, args)
    copy_bridge_module(appdir, args)
    step("shipped libraries")
    index = library_index()
    shipped = copy_libraries(appdir, index)
    step("web engine helpers and injected bundle")
    copy_engine_helpers(appdir)
    step("relocating the web engine")
    relocate_engine(appdir)
    step("GTK input-method modules and cache")
    gtk_input_methods(appdir)
    step("GDK-Pixbuf loaders and cache")
    pixbuf_loaders(appdir)
    step("GIO modules")
    gio_modules(appdir)
    step("GStreamer plugins")
    gstreamer(appdir)
    step("settings schemas and shared data")
    schemas_and_data(appdir)
    step(f"xdg-open {XDG_OPEN_VERSION}")
    xdg_open(appdir, args.xdg_open)
    step("libraries the bundled files need beyond the list")
    ship_dependencies(appdir, index, shipped)
    step("checking the layout")
    check_layout(appdir)
    step("packing the image")
    pack(appdir, args.runtime, output, args.compression_level)


if __name__ == "__main__":
    try:
        main()
    except BundleError as e:
        print(f"bundle: error: {e}", file=sys.stderr)
        sys.exit(1)
