#!/usr/bin/env bash
# Takes pictures of the program's windows on an X server of its own (Xvfb
# with the openbox window manager) and saves them as PNGs into OUTDIR:
#
#   tools/screenshots.sh OUTDIR
#
# Every window is taken at 96 dpi, at 120 and 144 dpi with Qt's own scaling
# off (the windows' own relayout for other resolutions: files *-120dpi.png,
# *-144dpi.png) and at the scale factors 1.25, 1.5 and 2 (Qt scales the
# windows, the pictures are drawn for the pixel ratio: files *-x1.25.png,
# *-x1.5.png, *-x2.png).
#
# The dialogs: output-video, output-audio, output-image, output-logo,
# output-loop (the output settings' five pages), options, overwrite,
# overwrite-long (a path of several lines), about and message (a question
# box). With PELOVA_SCREENSHOT set to "name:file.png,..." the program opens
# the named dialogs one by one, saves the screen around each and ends (names
# in app/ui/main/Screenshots.h).
#
# The main window at 96 dpi:
# main-empty, main-tasks (six tasks: GIFs and still pictures),
# main-converting (a batch under way: progress bar and a converting row),
# main-done (after the batch), main-help (the help menu open), main-formats
# (the format list open, every format with its icon), main-paused
# (the longest GIF, 2000 frames, paused on its last frame); at the other
# resolutions and scales main-tasks, main-paused and main-converting.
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
"$bindir/make_bench_gif" "$work/in/long.gif" 2000 160 120
convert "$work/in/bouncing.gif[0]" "$work/in/still.png"
convert "$work/in/bouncing.gif[5]" "$work/in/photo.jpg"
inputs="$work/in/bouncing.gif;$work/in/pattern.gif;$work/in/still.png;$work/in/tiles.gif;$work/in/photo.jpg;$work/in/long.gif"

# Large enough for the main window at twice its size.
Xvfb "$display" -screen 0 2400x1400x24 -nolisten tcp -br >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$n" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }

DISPLAY="$display" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

# Suffix and environment of each resolution and scale.
configs=(
  ":"
  "-120dpi:QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=120"
  "-144dpi:QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=144"
  "-x1.25:QT_SCALE_FACTOR=1.25"
  "-x1.5:QT_SCALE_FACTOR=1.5"
  "-x2:QT_SCALE_FACTOR=2"
)
run() {  # run ENVIRONMENT VARIABLE=VALUE...
  local extra="$1"
  shift
  # shellcheck disable=SC2086
  env -u QT_QPA_PLATFORM -u QT_SCALE_FACTOR -u QT_FONT_DPI -u QT_ENABLE_HIGHDPI_SCALING \
    DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" $extra "$@" "$bin"
}
status=0
for config in "${configs[@]}"; do
  suffix="${config%%:*}"
  extra="${config#*:}"
  list=""
  for name in output-video output-audio output-image output-logo output-loop options overwrite overwrite-long \
              about message; do
    list+="${list:+,}$name:$out/$name$suffix.png"
  done
  run "$extra" PELOVA_SCREENSHOT="$list" || status=1

  list=""
  states="main-empty main-tasks main-paused main-converting main-done main-help main-formats"
  [ -n "$suffix" ] && states="main-tasks main-paused main-converting"
  for state in $states; do
    list+="${list:+,}$state:$out/$state$suffix.png"
  done
  run "$extra" PELOVA_SCREENSHOT_MAIN="$list" PELOVA_SCREENSHOT_INPUTS="$inputs" \
    PELOVA_SCREENSHOT_OUTPUT="$work/out" || status=1
done
ls -1 "$out"/*.png
exit $status
