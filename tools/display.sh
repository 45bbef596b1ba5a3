# Sourced by the test scripts: when no display is set, starts a private Xvfb for the run and
# stops it when the script exits.
display_pid=""
stop_display() { [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null || true; }
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local fifo display_number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  display_pid=$!
  trap stop_display EXIT
  read -r display_number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display_number"
  echo "started Xvfb on $DISPLAY"
}
