#!/usr/bin/env bash
# WebM (VP9): `movrel video IN OUT.webm --bitrate RATE` beside the plain
# ffmpeg command with the same encoder and rate,
#   ffmpeg -i IN -c:v libvpx-vp9 -b:v RATE OUT.webm
# on GIF shapes met in practice (bench/make_bench_gif.cpp). The runs
# alternate (movrel, ffmpeg, movrel, ...) so that both see the same machine;
# the table gives the medians of wall time, CPU time and peak memory, the
# file sizes and the mean luma PSNR of each file against the GIF, and the
# ratios movrel / ffmpeg (wall, CPU, size) and the PSNR difference.
#
# The PSNR is that of the Y plane: each file is decoded by libvpx (with its
# transparency) and compared with the GIF as ffmpeg composes it, both
# premultiplied by their transparency (what is clear counts as black in
# both), so that neither the colour under clear pixels nor the way each tool
# halves the chroma (movrel averages 2 x 2 blocks, ffmpeg's swscale filters)
# counts. Both commands keep the GIF's transparency (VP9 with alpha).
# Y is compared in each file's own colour matrix (see psnr below).
# Not a test: the numbers depend on the machine and its load.
#
#   bash bench/vp9_bench.sh [BUILD_DIR] [RUNS] [SHAPES...]
#   (RUNS default 1; SHAPES default: screen sprites partial long large)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/bench/bench_lib.sh"
bench_shape_args 1 "screen sprites partial long large" "$@"
bench_tools
bench_work

# psnr FILE GIF: mean Y PSNR of FILE against GIF (see above). The GIF is
# turned into Y'CbCr with the matrix FILE declares (movrel: BT.709 from 720
# lines up, BT.601 below; ffmpeg declares none, which players and swscale
# read as BT.601), else a 1080p file would lose 25 dB to the matrix alone.
psnr() {
  local space matrix
  space=$(ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of csv=p=0 "$1")
  case "$space" in bt709) matrix=bt709 ;; *) matrix=bt601 ;; esac
  ffmpeg -hide_banner -nostats -c:v libvpx-vp9 -i "$1" -i "$2" -filter_complex \
    "[0:v]format=yuva420p,premultiply=inplace=1,format=yuv420p[a];[1:v]format=rgba,scale=out_color_matrix=$matrix:out_range=tv,format=yuva420p,premultiply=inplace=1,format=yuv420p[b];[a][b]psnr" \
    -f null - 2>&1 | grep -o 'PSNR y:[0-9.inf]*' | cut -d: -f2
}

printf "%-9s %-13s %8s %8s %9s %10s %7s\n" shape run wall_s cpu_s peak_MiB bytes psnr_y
for shape in "${shapes[@]}"; do
  gif="$work/$shape.gif"
  "$maker" "$gif" "$shape"
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$gif" | tr x ' ')
  rate=$(( w * h * 4 > 300000 ? w * h * 4 : 300000 ))
  rm -f "$work"/*.runs
  for ((r = 0; r < runs; r++)); do
    measure mv "$movrel" video -y -q "$gif" "$work/m.webm" --bitrate "$rate"
    measure fv ffmpeg -v error -y -i "$gif" -c:v libvpx-vp9 -b:v "$rate" "$work/f.webm"
  done
  mb=$(stat -c %s "$work/m.webm"); fb=$(stat -c %s "$work/f.webm")
  mp=$(psnr "$work/m.webm" "$gif"); fp=$(psnr "$work/f.webm" "$gif")
  echo "-- $shape: ${w}x${h}, $(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$gif") frames, $rate bit/s"
  for n in mv fv; do
    label=$([ "$n" = mv ] && echo "movrel" || echo "ffmpeg")
    bytes=$([ "$n" = mv ] && echo "$mb" || echo "$fb"); p=$([ "$n" = mv ] && echo "$mp" || echo "$fp")
    printf "%-9s %-13s %8.2f %8.2f %9.1f %10d %7.2f\n" "$shape" "$label" "$(median "$n" 1)" "$(median "$n" 2)" \
      "$(awk -v k="$(median "$n" 3)" 'BEGIN { print k / 1024 }')" "$bytes" "$p"
  done
  awk -v s="$shape" -v mw="$(median mv 1)" -v fw="$(median fv 1)" -v mc="$(median mv 2)" -v fc="$(median fv 2)" \
    -v mb="$mb" -v fb="$fb" -v mp="$mp" -v fp="$fp" \
    'BEGIN { printf "%-9s %-13s %7.2fx %7.2fx %9s %9.2fx %+7.2f\n", s, "ratio", mw / fw, mc / fc, "", mb / fb, mp - fp }'
done
