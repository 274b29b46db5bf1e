#!/usr/bin/env bash
# Sets everything up, builds, makes the sample GIF and converts it to an MP4 video.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
out="$here/out"
mkdir -p "$out"
"$build/bin/make_sample_gif" "$out/sample.gif" >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$build/bin/movrel" video -y "$out/sample.gif" "$out/sample.mp4" --format mp4
ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 "$out/sample.mp4" || true
echo "The video of $out/sample.gif is $out/sample.mp4"
