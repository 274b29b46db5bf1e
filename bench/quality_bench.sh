#!/usr/bin/env bash
# Picture quality and bit rate of every offered format at the low, middle and
# high quality: generated GIFs (dithered pixel art, a photo-like gradient,
# text, a still) and the shared corpus, converted by the engine, decoded with
# the FFmpeg libraries and compared frame by frame with the engine's own
# composed frames. Prints one line per input, format and quality: the
# task's bit rate and the video stream's, the worst and mean PSNR, the PSNR a
# lossless 4:2:0 round trip reaches at the worst frame, whether every
# frame reaches 30 dB or comes within 3 dB of that round trip, and whether
# the average rate stays within 15 % of the task's.
#
#   bash bench/quality_bench.sh [BUILD_DIR] [quality_bench options]
#     options: --size WxH (fixtures, default 240x176), --frames N (default 30),
#              --keep DIR (leave the GIFs and videos in DIR),
#              --formats 4,10,9,... (default all nine), GIF files to add
#   CORPUS_DIR: folder of further GIFs (default the shared corpus beside the tree)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
if [ $# -gt 0 ] && [ -d "$1" ]; then build="$1"; shift; fi
bench="$build/tests/quality_bench"
[ -x "$bench" ] || { echo "build first: $bench missing" >&2; exit 1; }
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

corpus=()
for g in "${CORPUS_DIR:-$here/../shared/corpus/gif-test-suite/gifs}/"*.gif; do
  [ -f "$g" ] && corpus+=("$g")
done
exec "$bench" "$@" ${corpus[@]+"${corpus[@]}"}
