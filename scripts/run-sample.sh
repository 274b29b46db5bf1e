#!/usr/bin/env bash
# Sets everything up, builds, makes the sample GIF and converts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
out="$here/out"
mkdir -p "$out"
"$build/bin/make_sample_gif" "$out/sample.gif" >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$build/bin/movrel" frames "$out/sample.gif" "$out/sample-frames"
echo "The composed frames of $out/sample.gif are in $out/sample-frames/"
