# Sourced after scripts/run.sh: a virtual X display of the run's own, for
# the plugin's message box. Xvfb picks a free display number itself, a cookie
# in the run's scratch keeps other users out, and the run's cleanup stops
# it. (xvfb-run breaks on a TMPDIR with a space and leaves its Xvfb behind
# when it is killed.)
# Gives: start_display (in the background), wait_display (sets DISPLAY).

start_display() {
  display_cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  xauth -f "$scratch/xauth-server" add :0 . "$display_cookie" >/dev/null 2>&1
  Xvfb -displayfd 3 -auth "$scratch/xauth-server" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$scratch/display" </dev/null >/dev/null 2>&1 &
  display_pid=$!
  # The worker that starts it ends before the cleanup looks for it.
  own_process "$display_pid"
}

wait_display() {
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    [ -s "$scratch/display" ] && break
    running "$display_pid" || break
    sleep 0.01
  done
  [ -s "$scratch/display" ] || return 1
  DISPLAY=:$(tr -d '\n' <"$scratch/display")
  XAUTHORITY=$scratch/xauth
  xauth -f "$XAUTHORITY" add "$DISPLAY" . "$display_cookie" >/dev/null 2>&1
  export DISPLAY XAUTHORITY
}
