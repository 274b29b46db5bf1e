#!/usr/bin/env bash
# Takes pictures of the program's windows on an X server of its own (Xvfb
# with the openbox window manager) and saves them as PNGs into OUTDIR:
#
#   tools/screenshots.sh OUTDIR
#
# The dialogs: output-video, output-audio, output-image, output-logo,
# output-loop (the output settings' five pages), options, overwrite,
# overwrite-long (a path of several lines) and about, once at 96 dpi and once
# at 120 dpi with Qt's own scaling off (the windows' own relayout for other
# resolutions): files *-120dpi.png. With PELOVA_SCREENSHOT set to
# "name:file.png,..." the program opens the named dialogs one by one, saves
# the screen around each and ends (names in app/ui/main/Screenshots.h).
#
# The main window:
# main-empty, main-tasks (five tasks: GIFs and still pictures),
# main-converting (a batch under way: progress bar and a converting row),
# main-done (after the batch), main-help (the help menu open), main-paused
# (the first GIF paused on a frame half way).
# The program takes the pictures itself: with PELOVA_SCREENSHOT_MAIN set to
# "state:file.png,..." it brings a main window into each state, saves the
# screen around it and ends; PELOVA_SCREENSHOT_INPUTS names the task files
# (';'-separated) and PELOVA_SCREENSHOT_OUTPUT the folder the batch writes.
# The input files are made here (make_sample_gif, make_bench_gif and
# ImageMagick); settings go to a fresh temporary data folder, never the
# user's. PELOVA_BIN names another program file (default build/bin/pelova).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${PELOVA_BIN:-$here/build/bin/pelova}"
[ -x "$bin" ] || { echo "no program at $bin (build first)" >&2; exit 1; }
bindir="$(dirname "$bin")"
mkdir -p "$1"
out="$(cd "$1" && pwd)"

for tool in Xvfb openbox convert; do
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

# The tasks: the sample GIF, two longer GIFs (so the batch can be caught
# under way) and still pictures.
mkdir -p "$work/in" "$work/out"
"$bindir/make_sample_gif" "$work/in/bouncing.gif"
"$bindir/make_bench_gif" "$work/in/pattern.gif" 300 320 240
"$bindir/make_bench_gif" "$work/in/tiles.gif" 300 320 240
convert "$work/in/bouncing.gif[0]" "$work/in/still.png"
convert "$work/in/bouncing.gif[5]" "$work/in/photo.jpg"
inputs="$work/in/bouncing.gif;$work/in/pattern.gif;$work/in/still.png;$work/in/tiles.gif;$work/in/photo.jpg"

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

dialog_list() {
  local suffix="$1" list=""
  for name in output-video output-audio output-image output-logo output-loop options overwrite overwrite-long about; do
    list+="${list:+,}$name:$out/$name$suffix.png"
  done
  echo "$list"
}
status=0
env -u QT_QPA_PLATFORM DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  PELOVA_SCREENSHOT="$(dialog_list "")" "$bin" || status=1
env -u QT_QPA_PLATFORM DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=120 PELOVA_SCREENSHOT="$(dialog_list -120dpi)" "$bin" || status=1

list=""
for state in main-empty main-tasks main-paused main-converting main-done main-help; do
  list+="${list:+,}$state:$out/$state.png"
done
env -u QT_QPA_PLATFORM DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  PELOVA_SCREENSHOT_MAIN="$list" PELOVA_SCREENSHOT_INPUTS="$inputs" PELOVA_SCREENSHOT_OUTPUT="$work/out" \
  "$bin" || status=1
ls -1 "$out"/*.png
exit $status
