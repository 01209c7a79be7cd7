#!/usr/bin/env bash
# Starts the drawing pad under a virtual X server, draws a few strokes with
# real mouse events, opens the board's menu and saves a screenshot, so the
# window and its Chinese texts can be looked at without a desktop.
#
# Usage: scripts/screenshot.sh [build-dir] [output.png]
#   build-dir  defaults to build/screenshot (configured and built if needed)
#   output     defaults to <build-dir>/scribbet-screenshot.png
# Needs: xvfb-run, xauth, xdotool, ImageMagick's import, a CJK font.
set -euo pipefail

# Runs inside the virtual display. Xvfb has no window manager: the window
# opens without a frame.
drive() {
  local program="$1" shot="$2"
  "$program" &
  app_pid=$!
  trap 'kill "$app_pid" 2>/dev/null || true' EXIT
  local win
  win="$(xdotool search --sync --onlyvisible --name '^Scribbet$' | head -1)"
  xdotool windowmove "$win" 20 20 windowsize "$win" 520 360
  sleep 0.5

  # Board origin inside the window: palette 55 + splitter 3 + bevel 2 across,
  # cool bar 29 + splitter 3 + bevel 2 down.
  local bx=60 by=34
  at() { xdotool mousemove --window "$win" $((bx + $1)) $((by + $2)); }
  stroke() {  # x0 y0 x1 y1 ...: press at the first point, release at the last
    at "$1" "$2"
    xdotool mousedown 1
    shift 2
    while (($#)); do
      at "$1" "$2"
      sleep 0.03
      shift 2
    done
    xdotool mouseup 1
  }
  palette() {  # a palette button by its position in the panel
    xdotool mousemove --window "$win" $(($1 + 12)) $((29 + 3 + $2 + 12)) click 1
    sleep 0.1
  }

  # The board keeps its first size; clearing gives one of the new size.
  xdotool mousemove --window "$win" 200 14 click 1
  sleep 0.2

  stroke 20 40 40 20 60 30 80 15 100 35 120 25  # pencil
  palette 3 76                                  # rectangle
  stroke 150 20 200 60 260 100
  palette 28 52                                 # solid
  palette 3 52                                  # ellipse
  stroke 30 90 80 120 140 150
  palette 3 28                                  # line
  stroke 300 20 380 140 420 60

  # Rest on the clear button: its hint shows as a tool tip.
  xdotool mousemove --window "$win" 205 16
  sleep 1.2
  # Right-click on the board opens its menu; highlight one item, whose hint
  # goes to the status bar.
  at 250 110
  xdotool click 3
  sleep 0.4
  xdotool mousemove_relative 30 112
  sleep 0.6
  import -window root "$shot"
}

if [[ "${1:-}" == "--inside" ]]; then
  drive "$2" "$3"
  exit 0
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/screenshot}"
shot="${2:-$build/scribbet-screenshot.png}"

for tool in xvfb-run xauth xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if [[ ! -x "$build/app/scribbet" ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DSCRIBBET_APP=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target scribbet -j2
fi
mkdir -p "$(dirname "$shot")"
shot="$(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
program="$(cd "$build/app" && pwd)/scribbet"

# The script re-enters itself inside the display (functions do not survive
# xvfb-run's own shell).
xvfb-run -a -s "-screen 0 640x480x24" "${BASH_SOURCE[0]}" --inside "$program" "$shot"
echo "$shot"
