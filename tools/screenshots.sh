#!/usr/bin/env bash
# Opens each dialog of the program on an X server of its own (Xvfb with the
# openbox window manager) and saves a PNG of the screen around it into OUTDIR:
#
#   tools/screenshots.sh OUTDIR
#
# The pictures are taken by the program itself: with PELOVA_SCREENSHOT set to
# "name:file.png,..." it opens the named windows one by one, saves the screen
# around each and ends (names in app/ui/Screenshots.h). The dialogs are shot
# once at 96 dpi and once at 120 dpi with Qt's own scaling off (the windows'
# own relayout for other resolutions): files *-120dpi.png.
# Settings are read from and written to a fresh temporary data folder, never
# the user's. PELOVA_BIN names another program file (default build/bin/pelova).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${PELOVA_BIN:-$here/build/bin/pelova}"
[ -x "$bin" ] || { echo "no program at $bin (build first)" >&2; exit 1; }
mkdir -p "$1"
out="$(cd "$1" && pwd)"

for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/setup-deps.sh" >&2; exit 1; }
done

# A display number nobody uses.
n=91
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
display=":$n"

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -br >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$n" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }

DISPLAY="$display" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

names=(output-video output-audio output-image output-logo output-loop options overwrite overwrite-long about)
request() {
  local suffix="$1" list=""
  for name in "${names[@]}"; do
    list+="${list:+,}$name:$out/$name$suffix.png"
  done
  echo "$list"
}

run() {
  env -u QT_QPA_PLATFORM DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
    PELOVA_SCREENSHOT="$1" "${@:2}" "$bin"
}

status=0
run "$(request "")" || status=1
run "$(request -120dpi)" QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=120 || status=1
ls -1 "$out"/*.png
exit $status
