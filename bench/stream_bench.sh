#!/usr/bin/env bash
# GIF shapes met in practice, each converted by `movrel video` (MP4, H.264)
# and `movrel images` (PNG) beside the ffmpeg command doing the same work
# (same frames, encoder, preset, bit rate, size and frame rate; PNG pictures
# of every GIF frame). The runs alternate (movrel, ffmpeg, movrel, ...) so
# that both see the same machine; the table gives the medians of wall time,
# CPU time (user + system) and peak memory (maximum resident set), and
# movrel's ratio to ffmpeg. For the pictures it also gives their total size.
#
# The encoding kit sets some x264 options of its own (a rate factor and a
# buffer model that holds it to the rate); x264 writes its options into the
# stream, and where movrel's differ from the ffmpeg command's, a third
# command ("ffmpeg same x264") runs
# ffmpeg with movrel's values (-x264-params), so that the frame path is
# compared with the same encoder work. Its ratio row is "video same x264".
# `movrel frames` (every composed frame as a picture) is timed on its own.
# Not a test: the numbers depend on the machine and its load.
#
#   bash bench/stream_bench.sh [BUILD_DIR] [RUNS] [SHAPES...]
#   (RUNS default 3; SHAPES default: partial long large disposal2 screen
#    sprites, see bench/make_bench_gif.cpp)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/bench/bench_lib.sh"
bench_shape_args 3 "partial long large disposal2 screen sprites" "$@"
bench_tools
bench_work

row() {  # row LABEL NAME [BYTES]
  printf "%-10s %-16s %8.2f %8.2f %9.1f %s\n" "$shape" "$1" "$(median "$2" 1)" "$(median "$2" 2)" \
    "$(awk -v k="$(median "$2" 3)" 'BEGIN { print k / 1024 }')" "${3:-}"
}

ratio() {  # ratio LABEL A B [EXTRA]
  local a="$2" b="$3"
  awk -v s="$shape" -v l="$1" -v aw="$(median "$a" 1)" -v bw="$(median "$b" 1)" -v ac="$(median "$a" 2)" \
    -v bc="$(median "$b" 2)" -v am="$(median "$a" 3)" -v bm="$(median "$b" 3)" -v x="${4:-}" \
    'BEGIN { printf "%-10s %-16s %7.2fx %7.2fx %+8.1f %s\n", s, l, aw / bw, ac / bc, (am - bm) / 1024, x }'
}

# x264_options FILE: the options x264 wrote into the stream, one a line
x264_options() {
  grep -a -o -m1 'x264 - core[^[:cntrl:]]*' "$1" | sed 's/.*options: //' | tr ' ' '\n' | grep '='
}

# same_x264 MOVREL.mp4 FFMPEG.mp4: -x264-params that give the ffmpeg command
# movrel's values of the options in which they differ (rate control and
# frame-type decisions; the options that follow from the preset are equal)
same_x264() {
  local params=""
  while IFS='=' read -r k v; do
    case "$k" in
      crf|qpmin|qpmax|qpstep|keyint|keyint_min|ratetol|vbv_maxrate|vbv_bufsize|bframes|ref|scenecut|ip_ratio|qcomp) ;;
      *) continue ;;
    esac
    x264_options "$2" | grep -qx "$k=$v" || params="${params:+$params:}$k=$v"
  done < <(x264_options "$1")
  echo "$params"
}

printf "%-10s %-16s %8s %8s %9s %s\n" shape run wall_s cpu_s peak_MiB "(ratio rows: wall, cpu, peak difference MiB)"
for shape in "${shapes[@]}"; do
  gif="$work/$shape.gif"
  "$maker" "$gif" "$shape"
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$gif" | tr x ' ')
  rate=$(( w * h * 4 > 300000 ? w * h * 4 : 300000 ))
  rm -f "$work"/*.runs
  same=""
  for ((r = 0; r < runs; r++)); do
    measure mv "$movrel" video -y "$gif" "$work/m.mp4" --format mp4 --size "${w}x${h}" --fps 25 --bitrate "$rate"
    measure fv ffmpeg -v error -y -i "$gif" -c:v libx264 -preset medium -b:v "$rate" -s "${w}x${h}" -r 25 \
      -pix_fmt yuv420p -movflags +faststart -f mp4 "$work/f.mp4"
    [ "$r" -gt 0 ] || same="$(same_x264 "$work/m.mp4" "$work/f.mp4")"
    if [ -n "$same" ]; then
      measure fq ffmpeg -v error -y -i "$gif" -c:v libx264 -preset medium -b:v "$rate" -x264-params "$same" \
        -s "${w}x${h}" -r 25 -pix_fmt yuv420p -movflags +faststart -f mp4 "$work/q.mp4"
    fi
    rm -rf "$work/mi" "$work/fi"; mkdir -p "$work/mi" "$work/fi"
    measure mi "$movrel" images -y "$gif" "$work/mi" --format png
    measure fi ffmpeg -v error -i "$gif" -vsync passthrough "$work/fi/%05d.png"
    rm -rf "$work/mf"; mkdir -p "$work/mf"
    measure mf "$movrel" frames -y "$gif" "$work/mf"
  done
  mframes=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/m.mp4")
  fframes=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/f.mp4")
  msize=$(du -sb "$work/mi" | cut -f1); fsize=$(du -sb "$work/fi" | cut -f1)
  mcount=$(ls "$work/mi" | wc -l); fcount=$(ls "$work/fi" | wc -l)
  echo "-- $shape: ${w}x${h}, $(du -h "$gif" | cut -f1) GIF, $rate bit/s"
  row "movrel video" mv "$mframes frames"
  row "ffmpeg video" fv "$fframes frames"
  ratio "video ratio" mv fv "$(du -b "$work/m.mp4" | cut -f1) / $(du -b "$work/f.mp4" | cut -f1) bytes"
  if [ -n "$same" ]; then
    row "ffmpeg same x264" fq "$same"
    ratio "video same x264" mv fq "$(du -b "$work/m.mp4" | cut -f1) / $(du -b "$work/q.mp4" | cut -f1) bytes"
  fi
  row "movrel images" mi "$mcount files, $msize bytes"
  row "ffmpeg images" fi "$fcount files, $fsize bytes"
  ratio "images ratio" mi fi "$(awk -v a="$msize" -v b="$fsize" 'BEGIN { printf "size %.2fx", a / b }')"
  row "movrel frames" mf "$(ls "$work/mf" | wc -l) files"
done
