#! /usr/bin/env bash
# Sourced by AppRun: sets up GTK so that it takes its modules, caches, schemas
# and data from the bundle.

# Keeps each variable's value from before the bundle changes it ("=value", or empty when it
# was unset), once, for the programs the shell starts for the user.
keep_prelaunch_values() {
  local name record
  for name in "$@"; do
    record="PANE_PRELAUNCH_$name"
    [[ -v "$record" ]] && continue
    if [[ -v "$name" ]]; then export "$record==${!name}"; else export "$record="; fi
  done
}
keep_prelaunch_values APPDIR GTK_DATA_PREFIX GTK_THEME GDK_BACKEND XDG_DATA_DIRS \
  GSETTINGS_SCHEMA_DIR GTK_EXE_PREFIX GTK_PATH GTK_IM_MODULE_FILE GDK_PIXBUF_MODULE_FILE \
  GIO_EXTRA_MODULES
unset -f keep_prelaunch_values

# No gsettings, or one that fails, means a light theme.
gtk_theme_name="$(gsettings get org.gnome.desktop.interface gtk-theme 2>/dev/null || true)"
if [[ "${gtk_theme_name,,}" == *dark* ]]; then
  GTK_THEME_VARIANT="dark"
else
  GTK_THEME_VARIANT="light"
fi

# Allow user to override theme (discouraged)
APPIMAGE_GTK_THEME="${APPIMAGE_GTK_THEME:-"Adwaita:$GTK_THEME_VARIANT"}"

# Workaround to run extracted AppImage
export APPDIR="${APPDIR:-"$(dirname "$(readlink -f "$0")")"}"

export GTK_DATA_PREFIX="$APPDIR"
# Custom themes are broken
export GTK_THEME="$APPIMAGE_GTK_THEME"
# Crash with Wayland backend on Wayland
export GDK_BACKEND=x11
# g_get_system_data_dirs() from GLib
export XDG_DATA_DIRS="$APPDIR/usr/share:/usr/share:$XDG_DATA_DIRS"
export GSETTINGS_SCHEMA_DIR="$APPDIR//usr/share/glib-2.0/schemas"
export GTK_EXE_PREFIX="$APPDIR//usr"
export GTK_PATH="$APPDIR//usr/lib/x86_64-linux-gnu/gtk-3.0:/usr/lib64/gtk-3.0:/usr/lib/x86_64-linux-gnu/gtk-3.0"
export GTK_IM_MODULE_FILE="$APPDIR//usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules.cache"
export GDK_PIXBUF_MODULE_FILE="$APPDIR//usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache"
export GIO_EXTRA_MODULES="$APPDIR/usr/lib/x86_64-linux-gnu/gio/modules"
