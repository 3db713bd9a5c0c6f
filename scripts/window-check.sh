# The window check the cross and Windows tests share, sourced after they have started
# the program with --display=window on a virtual X server ($DISPLAY):
#   check_window PID TRIES    the program's window shows the scene at 4:3, Esc
#                             brings the exit screen into it and a key closes it,
#                             and PID ends with 0; each step is tried TRIES times,
#                             0.2 s apart. The caller's fail ends the script, and
#                             $work holds the pictures and window.err. Afterwards
#                             $width and $height are the window's size.

# Waits for a check to pass, trying it $tries times.
wait_for() {
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
  return 1
}
# The program's window (its title says the frame, or how to close the exit screen).
window_titled() { window=$(xdotool search --name "^Umbralux$1" 2>/dev/null | head -n 1) && [[ -n "$window" ]]; }
# The demo's backdrop purple and floor blue in the window's picture, at 4:3.
scene_shown() {
  import -window "$window" "$work/window.png" 2>/dev/null || return 1
  read -r width height < <(identify -format '%w %h' "$work/window.png")
  [[ $((width * 3)) -eq $((height * 4)) ]] || return 1
  colours=$(convert "$work/window.png" -unique-colors txt:-)
  grep -q 'srgb(60,0,60)' <<<"$colours" && grep -q 'srgb(0,0,121)' <<<"$colours"
}
text_shown() {
  import -window "$window" "$work/text.png" 2>/dev/null || return 1
  ! convert "$work/text.png" -unique-colors txt:- | grep -q 'srgb(60,0,60)'
}

check_window() {
  local program=$1 code
  tries=$2
  wait_for window_titled "" || fail "no window appeared: $(cat "$work/window.err")"
  wait_for scene_shown || fail "the window does not show the scene at 4:3 (last picture ${width:-?}x${height:-?})"
  xdotool key --window "$window" Escape
  wait_for window_titled " - press a key or click to close" || fail "Esc did not bring the exit screen into the window"
  wait_for text_shown || fail "the window does not show the exit screen"
  # The window goes with the key's press, so sending its release may fail.
  xdotool key --window "$window" space 2>/dev/null || true
  set +e
  wait "$program"
  code=$?
  set -e
  [[ $code -eq 0 ]] || fail "the window run ended with $code: $(cat "$work/window.err")"
}
