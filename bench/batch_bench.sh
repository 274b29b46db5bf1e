#!/usr/bin/env bash
# A batch of GIFs on all cores, side by side in one run:
#
#  1. 16 GIFs of mixed sizes (a 1080p clip, a screen recording, sprites,
#     partial frames, a 3000-frame strip and small and middle-sized clips)
#     through one `movrel video IN... --output-dir DIR --jobs N` beside
#     `xargs -P8 ffmpeg` over the same files (same encoder, preset, bit rate
#     and frame rate): wall time and CPU time, and their ratios (targets:
#     wall <= 0.8x, CPU <= 1.0x).
#  2. The engine's batch of the same GIFs three times over (48 tasks) with
#     tasks at once (--jobs N) beside one after the other (--jobs 1), the way
#     the program's window runs it: the wall-time ratio (target <= 0.4x).
#
# Peak memory: movrel's (one process: /usr/bin/time), and the sum over the
# ffmpeg processes running at once (sampled every 50 ms); movrel's must stay
# under 1.5 GB. Not a test: the numbers depend on the machine and on what
# else runs on it.
#
#   bash bench/batch_bench.sh [BUILD_DIR] [JOBS]     (JOBS: movrel's --jobs; default the engine's choice)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$here/build}}"
jobs="${2:-}"
source "$here/bench/bench_lib.sh"
bench_tools
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing" >&2; exit 1; }
bench_work
rate=800k

# ---- the batch: 16 GIFs of mixed sizes
mkdir -p "$work/gifs"
for shape in large screen partial sprites disposal2 long; do
  "$maker" "$work/gifs/$shape.gif" "$shape"
done
# frames width height
for clip in "40 160 120" "80 200 150" "120 240 180" "60 320 240" "150 320 240" "30 400 300" \
            "90 480 272" "200 256 192" "45 640 480" "100 128 96"; do
  read -r n w h <<<"$clip"
  "$maker" "$work/gifs/clip_${n}_${w}x${h}.gif" "$n" "$w" "$h"
done
gifs=("$work"/gifs/*.gif)
# Three times over, each copy under a name of its own.
mkdir -p "$work/triple"
for copy in 1 2 3; do
  for g in "${gifs[@]}"; do ln "$g" "$work/triple/$(basename "$g" .gif)_$copy.gif"; done
done
triple=("$work"/triple/*.gif)

# measure NAME COMMAND... : writes "wall cpu peak_kb tree_peak_kb" of one run
# into $work/NAME.result; tree_peak_kb sums the resident memory of every
# process of the run (its own session), sampled while it runs.
measure() {
  local name="$1"; shift
  setsid /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$! peak=0 sum
  while kill -0 "$pid" 2>/dev/null; do
    sum=$( (ps -o rss= -s "$pid" 2>/dev/null || true) | awk '{ s += $1 } END { print s + 0 }')
    [ "$sum" -gt "$peak" ] && peak=$sum
    sleep 0.05
  done
  wait "$pid" || { echo "failed: $*" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
  awk -F': ' -v tree="$peak" '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
    END { printf "%.2f %.2f %d %d\n", w, u + s, m, tree }' "$work/$name.time" >"$work/$name.result"
}

row() {  # row LABEL WALL CPU PEAK_KB
  printf "  %-28s wall %7.2f s  cpu %7.2f s  peak %5d MB\n" "$1" "$2" "$3" "$(($4 / 1024))"
}

jobs_option=()
[ -n "$jobs" ] && jobs_option=(--jobs "$jobs")
echo "== ${#gifs[@]} GIFs of mixed sizes, H.264 (x264 medium) at $rate, 25 fps, $(nproc) cores"

# ---- 1: movrel's batch beside xargs -P8 ffmpeg
mkdir -p "$work/movrel" "$work/ffmpeg"
measure movrel "$movrel" video -q -y "${jobs_option[@]}" --bitrate "$rate" --fps 25 \
  --format mp4 --output-dir "$work/movrel" "${gifs[@]}"
read -r mw mc mm mt <"$work/movrel.result"
export work rate
measure ffmpeg sh -c 'printf "%s\0" "$@" | xargs -0 -P8 -I{} sh -c '\''
  ffmpeg -v error -y -i "$1" -c:v libx264 -preset medium -b:v "$rate" -r 25 -pix_fmt yuv420p \
    "$work/ffmpeg/$(basename "$1" .gif).mp4"'\'' sh {}' sh "${gifs[@]}"
read -r fw fc fm ft <"$work/ffmpeg.result"
[ "$(ls "$work/movrel" | wc -l)" -eq "${#gifs[@]}" ] && [ "$(ls "$work/ffmpeg" | wc -l)" -eq "${#gifs[@]}" ] \
  || { echo "an output is missing" >&2; exit 1; }
row "movrel video --jobs ${jobs:-auto}" "$mw" "$mc" "$mm"
row "xargs -P8 ffmpeg" "$fw" "$fc" "$ft"
awk -v a="$mw" -v b="$fw" -v c="$mc" -v d="$fc" \
  'BEGIN { printf "  movrel / ffmpeg: wall %.2fx (target <= 0.8)  cpu %.2fx (target <= 1.0)\n", a / b, c / d }'

# ---- 2: the engine's batch three times over, tasks at once beside one after the other
rm -rf "$work/movrel"/*
measure atonce "$movrel" video -q -y "${jobs_option[@]}" --bitrate "$rate" --fps 25 \
  --format mp4 --output-dir "$work/movrel" "${triple[@]}"
read -r pw pc pm pt <"$work/atonce.result"
rm -rf "$work/movrel"/*
measure sequential "$movrel" video -q -y --jobs 1 --bitrate "$rate" --fps 25 \
  --format mp4 --output-dir "$work/movrel" "${triple[@]}"
read -r sw sc sm st <"$work/sequential.result"
echo "== the same GIFs three times over: ${#triple[@]} tasks"
row "tasks at once (${jobs:-auto})" "$pw" "$pc" "$pm"
row "one after the other" "$sw" "$sc" "$sm"
awk -v a="$pw" -v b="$sw" 'BEGIN { printf "  at once / one after the other: wall %.2fx (target <= 0.4)\n", a / b }'

peak=$(printf "%s\n" "$mm" "$pm" "$sm" | sort -n | tail -1)
awk -v p="$peak" 'BEGIN { printf "== movrel peak memory %d MB (limit 1536 MB): %s\n", p / 1024, p < 1536 * 1024 ? "within" : "ABOVE" }'
