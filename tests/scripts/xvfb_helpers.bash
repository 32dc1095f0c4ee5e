# Shared by the window tests (sourced, not a test itself): a private Xvfb, the intro window, pixel checks.

skip() {
  echo "SKIP: $*"
  exit 0
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need_tools() {
  local t
  for t in "$@"; do command -v "$t" >/dev/null 2>&1 || skip "$t is not installed"; done
}

# A fresh folder with the show's data files (when the build made them), as the current folder;
# the window's remembered volume is kept in it too, not in the user's own state folder.
enter_show_folder() {
  work=$(mktemp -d)
  export XDG_STATE_HOME="$work/state"
  local name
  for name in intro.mod pal.spr ruvo.spr ruvoin.spr text.spr velk.spr; do
    if [ -f "$build/data/$name" ]; then cp "$build/data/$name" "$work"/; fi
  done
  cd "$work" || exit 1
}

# Xvfb on a display number of its own choosing; sets DISPLAY. No reset when a client leaves:
# a server resetting as the next intro connects refuses it.
start_xvfb() {
  local fd_file="$work/.display" i
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for i in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$fd_file")"
}

# openbox on the Xvfb, for full screen and a close button as on a desktop; sets wm_pid (cleanup
# ends it).
start_window_manager() {
  local i
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  for i in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.1
  done
  fail "openbox did not start"
}

cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${intro_pid:-}" ] && kill -KILL "$intro_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${work:-}" ] && rm -rf "$work"
  return 0
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Starts intro in the background (sound through SDL's dummy driver); sets intro_pid. In an
# AddressSanitizer build leaks are not checked here: D-Bus and the X libraries SDL loads and
# unloads leave allocations at exit that are not ours (the show's code is leak-checked in the
# virtual host's tests).
start_intro() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$build/intro" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  intro_pid=$!
}

# The intro window's id and geometry (win_x, win_y, win_w, win_h), waiting up to window_wait_s
# seconds (10 unless set) for it.
find_window() {
  local i
  win=""
  for i in $(seq $((${window_wait_s:-10} * 10))); do
    win=$(xdotool search --onlyvisible --name "VELK studio intro" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$intro_pid" 2>/dev/null || fail "intro ended before its window appeared: $(cat "$work/stderr.txt")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no intro window after ${window_wait_s:-10} s"
  read_geometry
}

read_geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW shell
  shell=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null) || fail "window $win is gone"
  eval "$shell"
  win_x=$X win_y=$Y win_w=$WIDTH win_h=$HEIGHT
}

# The screen as a PNG.
shoot() { import -window root "$1" 2>/dev/null || fail "import could not take a screenshot"; }

# The window's part (win_x, win_y, win_w, win_h) of a screen shot, as a PNG of its own.
crop_window() { convert "$1" -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "$2"; }

# "max mean colours" of a region (x y w h) of a PNG: the brightest channel and the mean (0..1),
# and the number of distinct colours.
region_stats() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -format "%[fx:maxima] %[fx:mean] %k" info:
}

# Waits for a process to end, up to a limit in seconds; sets exit_status (or fails on a hang).
wait_exit() {
  local pid=$1 limit_ms=$(($2 * 1000)) start
  start=$(now_ms)
  while kill -0 "$pid" 2>/dev/null; do
    if [ $(($(now_ms) - start)) -gt "$limit_ms" ]; then
      kill -KILL "$pid" 2>/dev/null
      fail "intro did not end within $2 s"
    fi
    sleep 0.01
  done
  wait "$pid"
  exit_status=$?
}

# Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
window = int(sys.argv[1])
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = window
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
PY
}
