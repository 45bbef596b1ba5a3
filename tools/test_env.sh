# Sourced by the test scripts after tools/display.sh's ensure_display.
#
# private_test_env <build-dir>: the run gets a home and XDG folders of its own in the build
# tree and a TMPDIR of its own, and what the user's home and /tmp hold now is noted.
# check_leftovers: names what the run left in the user's home, in /tmp or in its TMPDIR, and
# fails if anything; VORIX_TEST_LEFTOVERS=ignore skips that (a desktop session writing to the
# home meanwhile, or a /tmp shared with other runs), VORIX_TEST_LEFTOVERS=warn names them and
# goes on.
#
# The TMPDIR is a folder in /tmp, not in the build tree: as root, the tests run programs as an
# unprivileged user, who must be able to reach and read it wherever the checkout is.
leftover_home="$HOME"
leftover_state=""
leftover_tmp=""
leftover_skip=""

leftover_listing() {
  local owner=()
  # Other users' files in /tmp are not this run's; as root, the tests' own user makes some.
  [ "$(id -u)" -ne 0 ] && owner=(-user "$(id -u)")
  # Folders of other users that cannot be read are not this run's either.
  { find "$leftover_home" /tmp -xdev \( -path "$leftover_skip" -o -path "$leftover_tmp" \) \
    -prune -o "${owner[@]}" -print 2>/dev/null || true; } | LC_ALL=C sort
}

private_test_env() {
  # The scripts run from the checkout; its build/ holds every build tree.
  leftover_skip="$(pwd)/build"
  leftover_state="$(cd "$1" && pwd)/test-env"
  rm -rf "$leftover_state"
  mkdir -p "$leftover_state/home"
  chmod 700 "$leftover_state/home"
  leftover_tmp="$(mktemp -d /tmp/vorix-tests.XXXXXX)"
  chmod 755 "$leftover_tmp"
  trap 'stop_display; [ -n "$leftover_tmp" ] && rm -rf "$leftover_tmp"' EXIT
  touch "$leftover_state/stamp"
  [ "${VORIX_TEST_LEFTOVERS:-}" = ignore ] || leftover_listing >"$leftover_state/before"
  export HOME="$leftover_state/home" TMPDIR="$leftover_tmp"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
  unset XDG_RUNTIME_DIR
  # Nor compiled Python beside the scripts in the checkout.
  export PYTHONDONTWRITEBYTECODE=1
  echo "test env: HOME=$HOME TMPDIR=$TMPDIR"
}

check_leftovers() {
  [ "${VORIX_TEST_LEFTOVERS:-}" = ignore ] && return 0
  local new changed inside
  new="$(leftover_listing | LC_ALL=C comm -13 "$leftover_state/before" -)"
  changed="$({ find "$leftover_home" /tmp -xdev \( -path "$leftover_skip" -o \
    -path "$leftover_tmp" \) -prune -o ! -type d -newer "$leftover_state/stamp" -print \
    2>/dev/null || true; } | LC_ALL=C sort | LC_ALL=C comm -12 "$leftover_state/before" -)"
  inside="$(find "$leftover_tmp" -mindepth 1 -maxdepth 1 2>/dev/null || true)"
  if [ -z "$new$changed$inside" ]; then
    echo "test env: nothing left in $leftover_home, /tmp or the run's TMPDIR"
    return 0
  fi
  echo "test env: the run left these behind (VORIX_TEST_LEFTOVERS=ignore skips this check):" >&2
  [ -z "$new" ] || sed 's/^/  new: /' <<<"$new" >&2
  [ -z "$changed" ] || sed 's/^/  changed: /' <<<"$changed" >&2
  [ -z "$inside" ] || sed 's/^/  in TMPDIR: /' <<<"$inside" >&2
  [ "${VORIX_TEST_LEFTOVERS:-}" = warn ] && return 0
  return 1
}
