#!/usr/bin/env bash
# GIF to video: `movrel video` beside the `ffmpeg` command doing the same
# work (same encoder, bit rate, size and frame rate), on a small GIF and on a
# 500-frame 480 x 360 GIF with partial frames. Prints wall time, CPU time
# and peak memory (/usr/bin/time -v) of both and their ratios. Not a test:
# the numbers depend on the machine.
#
#   bash bench/video_bench.sh [BUILD_DIR] [FORMAT]      (FORMAT: mp4 (default), avi, mkv, ...)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$here/build}}"
ext="${2:-mp4}"
source "$here/bench/bench_lib.sh"
bench_tools

# The ffmpeg options of each format as movrel's encoding kit sets them.
case "$ext" in
  mp4) vcodec=(-c:v libx264 -preset medium); mux=mp4 ;;
  mkv) vcodec=(-c:v libx264 -preset medium); mux=matroska ;;
  mov) vcodec=(-c:v libx264 -preset medium); mux=mov ;;
  avi) vcodec=(-c:v mpeg4 -mbd rd -trellis 1); mux=avi ;;
  wmv) vcodec=(-c:v wmv2 -mbd rd -trellis 1); mux=asf ;;
  flv) vcodec=(-c:v flv -mbd rd -trellis 1); mux=flv ;;
  mpg) vcodec=(-c:v mpeg2video -mbd rd -trellis 1); mux=vob ;;
  *) echo "unknown format $ext" >&2; exit 2 ;;
esac

bench_work

"$maker" "$work/small.gif" 40 160 120
"$maker" "$work/big.gif" 500 480 360

# measure NAME COMMAND... : prints "wall cpu peak_kb" of one run
measure() {
  local name="$1"; shift
  /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" \
    || { echo "failed: $*" >&2; cat "$work/$name.err" >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
    END { printf "%.2f %.2f %d\n", w, u + s, m }' "$work/$name.time"
}

frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

run_case() {  # run_case GIF W H BITRATE
  local gif="$1" w="$2" h="$3" rate="$4" label
  label="$(basename "$gif" .gif) ${w}x${h}, ${rate} bit/s, 25 fps, $ext"
  read -r mw mc mm < <(measure movrel "$movrel" video -y "$gif" "$work/movrel.$ext" \
    --format "$ext" --size "${w}x${h}" --fps 25 --bitrate "$rate")
  read -r fw fc fm < <(measure ffmpeg ffmpeg -v error -y -i "$gif" "${vcodec[@]}" -b:v "$rate" \
    -s "${w}x${h}" -r 25 -pix_fmt yuv420p -f "$mux" "$work/ffmpeg.$ext")
  echo "== $label"
  printf "  %-8s wall %6.2f s  cpu %6.2f s  peak %7d kB  frames %s\n" movrel "$mw" "$mc" "$mm" "$(frames "$work/movrel.$ext")"
  printf "  %-8s wall %6.2f s  cpu %6.2f s  peak %7d kB  frames %s\n" ffmpeg "$fw" "$fc" "$fm" "$(frames "$work/ffmpeg.$ext")"
  awk -v a="$mw" -v b="$fw" -v c="$mc" -v d="$fc" -v e="$mm" -v f="$fm" \
    'BEGIN { printf "  movrel / ffmpeg: wall %.2fx  cpu %.2fx  peak memory %.2fx\n", a / b, c / d, e / f }'
}

run_case "$work/small.gif" 160 120 300000
run_case "$work/big.gif" 480 360 1000000
