#!/usr/bin/env bash
# End to end under a virtual X server, with real mouse and key events: three
# strokes, the animation option from the board's menu, saving through the
# file dialog, opening that file again and saving it under another name (both
# files must hold the same three pictures and decode with giflib), copying
# and reading image/gif and image/png from the X clipboard, and pasting a PNG
# and a GIF that another program put on the clipboard.
#
# Usage: board_e2e.sh SCRIBBET SCRIBBET_GIF [PARENT_DIR]
# Files go to a new folder under PARENT_DIR (default: the system's temporary
# folder), removed when everything passed.
# Exit 77 (skipped) when Xvfb, xdotool, xclip, giftext or ImageMagick are
# missing.
set -euo pipefail

skip() {
  echo "skipped: $*"
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  # What the screen showed, for a look afterwards.
  if [[ -n "${DISPLAY:-}" && -n "${work:-}" ]]; then import -window root "$work/failure.png" 2>/dev/null || true; fi
  [[ -n "${work:-}" && -f "$work/app.log" ]] && sed 's/^/  app: /' "$work/app.log" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

# Windows with a title: the main window and dialogs, not menus.
titled_windows() { xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | sort; }
# The first titled window that $1 (a list) does not hold.
new_window() { comm -13 <(echo "$1") <(titled_windows) | head -1; }
gone() { ! titled_windows | grep -qx "$1"; }
all_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
more_windows_than() { (($(all_windows) > $1)); }
clipboard_offers() { xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx "$1"; }
clipboard_lacks() { ! clipboard_offers "$1"; }

# Runs inside the display.
drive() {
  local app="$1" tool="$2"
  export QT_QPA_PLATFORM=xcb
  unset QT_SCALE_FACTOR
  "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  trap 'kill "$app_pid" 2>/dev/null || true; [[ -n "${xclip_pid:-}" ]] && kill "$xclip_pid" 2>/dev/null || true' EXIT

  win="$(xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Scribbet$' | head -1)"
  [[ -n "$win" ]] || fail "no window"
  # No window manager: the window sits at 0,0 without a frame.
  xdotool windowmove --sync "$win" 0 0 windowsize --sync "$win" 520 360
  xdotool windowfocus --sync "$win"
  sleep 0.5

  # Board origin in the window: palette 55 + splitter 3 + bevel 2 across,
  # cool bar 29 + splitter 3 + bevel 2 down.
  local bx=60 by=34
  at() { xdotool mousemove --window "$win" $((bx + $1)) $((by + $2)); }
  stroke() {  # x0 y0 x1 y1 ...: pressed at the first point, released at the last
    at "$1" "$2"
    xdotool mousedown 1
    shift 2
    while (($#)); do
      at "$1" "$2"
      sleep 0.02
      shift 2
    done
    xdotool mouseup 1
    sleep 0.1
  }
  menu() {  # right-click at x y, then the item so many steps down the menu
    local before
    before=$(all_windows)
    at "$1" "$2"
    xdotool click 3
    wait_for 10 more_windows_than "$before" || fail "no menu at $1,$2"
    sleep 0.2
    for ((i = 0; i < $3; i++)); do xdotool key Down; done
    xdotool key Return
    sleep 0.3
  }
  key() {
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key "$@"
  }
  # A key that opens a file dialog; types the name into it and confirms.
  dialog() {  # key name
    local before found=""
    before=$(titled_windows)
    key "$1"
    # A file dialog lists its folder before it shows: under the sanitizers,
    # beside other tests, that has taken more than ten seconds.
    wait_for 30 test -n "$(new_window "$before")" || fail "no dialog after $1"
    found=$(new_window "$before")
    sleep 0.5
    xdotool type --delay 15 "$2"
    xdotool key Return
    # A completion list may take the first Return.
    if ! wait_for 3 gone "$found"; then
      xdotool key Return
      wait_for 10 gone "$found" || fail "the dialog after $1 stayed open"
    fi
    # A completion list may outlive its dialog.
    xdotool key Escape
    sleep 0.2
  }

  # A board of the window's drawing area: clear it (tool bar button 3).
  xdotool mousemove --window "$win" 200 14 click 1
  sleep 0.3
  stroke 20 20 60 40 100 25
  stroke 150 30 200 90 260 60
  stroke 40 120 140 160 300 140
  # The animation option: the menu's sixth item. The right-click recorded a
  # snapshot of its own; the undo key takes it back.
  menu 380 200 6
  key ctrl+z

  # Saved under a name typed without extension: the dialog adds ".gif".
  dialog ctrl+s "$work/first"
  wait_for 10 test -s "$work/first.gif" || fail "first.gif not written"
  dialog ctrl+o "$work/first.gif"
  sleep 1
  dialog ctrl+s "$work/second.gif"
  wait_for 10 test -s "$work/second.gif" || fail "second.gif not written"

  for f in first second; do
    "$tool" frames "$work/$f.gif" "$work/$f-frames" >/dev/null || fail "scribbet-gif frames $f.gif"
    local n
    n=$(find "$work/$f-frames" -name 'frame-*.png' | wc -l)
    ((n == 3)) || fail "$f.gif holds $n pictures, want 3"
    giftext -p "$work/$f.gif" >"$work/$f.giftext" 2>&1 || fail "giflib does not decode $f.gif"
    grep -q "GIF file terminated normally" "$work/$f.giftext" || fail "giflib: $f.gif not whole"
    (($(grep -c '^Image #' "$work/$f.giftext") == 3)) || fail "giflib: $f.gif does not hold 3 images"
  done
  for i in 000 001 002; do
    compare -metric AE "$work/first-frames/frame-$i.png" "$work/second-frames/frame-$i.png" null: 2>/dev/null ||
      fail "picture $i differs between the two files"
  done
  ! compare -metric AE "$work/first-frames/frame-000.png" "$work/first-frames/frame-002.png" null: 2>/dev/null ||
    fail "the first and last pictures are equal: the strokes are missing"

  # Copy: the same GIF as the save (same history, option on), under
  # image/gif and GIF Image, and the first picture as image/png.
  key ctrl+c
  wait_for 10 clipboard_offers "GIF Image" || fail "the copy did not reach the clipboard"
  xclip -selection clipboard -o -t TARGETS >"$work/targets.txt" || fail "no clipboard targets"
  for t in "image/gif" "image/png" "GIF Image"; do
    grep -qx "$t" "$work/targets.txt" || fail "the clipboard does not offer $t: $(tr '\n' ' ' <"$work/targets.txt")"
  done
  xclip -selection clipboard -o -t image/gif >"$work/clip.gif"
  cmp -s "$work/clip.gif" "$work/second.gif" || fail "image/gif differs from the saved file"
  xclip -selection clipboard -o -t image/png >"$work/clip.png"
  compare -metric AE "$work/clip.png" "$work/second-frames/frame-000.png" null: 2>/dev/null ||
    fail "image/png is not the first picture"

  # Another program's picture: the window shown again (a copy minimises it),
  # the board cleared, the picture pasted from the menu at the right-click.
  xdotool windowmap --sync "$win" 2>/dev/null || true
  xdotool windowfocus --sync "$win"
  sleep 0.3
  xdotool mousemove --window "$win" 200 14 click 1
  sleep 0.3
  convert -size 20x10 xc:red "$work/red.png"
  xclip -quiet -selection clipboard -t image/png -i "$work/red.png" >/dev/null 2>&1 &
  xclip_pid=$!
  wait_for 10 clipboard_lacks "GIF Image" || fail "xclip did not take the clipboard"
  menu 150 60 5
  dialog ctrl+s "$work/third.gif"
  wait_for 10 test -s "$work/third.gif" || fail "third.gif not written"
  "$tool" frames "$work/third.gif" "$work/third-frames" >/dev/null || fail "scribbet-gif frames third.gif"
  local last n
  last=$(find "$work/third-frames" -name 'frame-*.png' | sort | tail -1)
  [[ -n "$last" ]] || fail "third.gif holds no picture"
  pixel() { identify -format "%[pixel:p{$1,$2}]" "$last"; }
  for p in "150 60" "169 69"; do
    # shellcheck disable=SC2086
    [[ "$(pixel $p)" =~ ^(red|srgb\(255,0,0\))$ ]] || fail "pasted picture missing at $p: $(pixel $p)"
  done
  [[ "$(pixel 170 70)" =~ ^(white|srgb\(255,255,255\))$ ]] || fail "paste larger than the picture"

  kill "$xclip_pid" 2>/dev/null || true
  xclip_pid=

  # An animation another program offers only as image/gif pastes frame by
  # frame: the right-click's snapshot and three more.
  xclip -quiet -selection clipboard -t image/gif -i "$work/first.gif" >/dev/null 2>&1 &
  xclip_pid=$!
  wait_for 10 clipboard_offers "image/gif" || fail "xclip did not take the clipboard"
  xdotool mousemove --window "$win" 200 14 click 1
  sleep 0.3
  menu 5 5 5
  dialog ctrl+s "$work/fourth.gif"
  wait_for 10 test -s "$work/fourth.gif" || fail "fourth.gif not written"
  "$tool" frames "$work/fourth.gif" "$work/fourth-frames" >/dev/null || fail "scribbet-gif frames fourth.gif"
  n=$(find "$work/fourth-frames" -name 'frame-*.png' | wc -l)
  ((n == 4)) || fail "pasting the animation gave $n pictures, want 4"
  kill "$xclip_pid" 2>/dev/null || true
  xclip_pid=
  grep -qi "error" "$work/app.log" && fail "the program reported errors"
  echo "board end to end: passed"
}

if [[ "${1:-}" == "--inside" ]]; then
  work="$4"
  drive "$2" "$3"
  exit 0
fi

(($# >= 2)) || {
  echo "usage: $0 SCRIBBET SCRIBBET_GIF [PARENT_DIR]" >&2
  exit 2
}
for t in xvfb-run xauth Xvfb xdotool xclip giftext compare identify convert; do
  command -v "$t" >/dev/null || skip "$t is not installed"
done
program="$(realpath "$1")"
tool="$(realpath "$2")"
parent="${3:-${TMPDIR:-/tmp}}"
mkdir -p "$parent"
work="$(mktemp -d "$(realpath "$parent")/board-e2e.XXXXXX")"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The script enters itself again inside the display.
if xvfb-run -a -s "-screen 0 800x600x24" "$(realpath "${BASH_SOURCE[0]}")" --inside "$program" "$tool" "$work"; then
  rm -rf "$work"
else
  status=$?
  echo "files kept in $work" >&2
  exit "$status"
fi
