#!/usr/bin/env bash
# Writing a 500-frame 480 x 360 GIF as a PNG sequence: `movrel images` beside
# `ffmpeg -i IN.gif OUT_%04d.png` and ImageMagick's
# `convert IN.gif -coalesce OUT_%04d.png`. One run each; prints the times and
# the ratios to movrel's time. Not a test: numbers depend on the machine.
#
#   bash bench/image_sequence_bench.sh [BUILD_DIR]
#
# ImageMagick is a benchmark-only dependency: bench/setup-bench-deps.sh
# installs it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$here/build}}"
movrel="$build/bin/movrel"
[ -x "$movrel" ] || { echo "build first: $movrel is missing" >&2; exit 1; }

# The real ImageMagick, not a stand-in earlier in PATH.
convert=""
for c in /usr/bin/convert /usr/bin/magick "$(command -v convert || true)"; do
  if [ -n "$c" ] && [ -x "$c" ] && "$c" -version 2>/dev/null | grep -q ImageMagick; then convert="$c"; break; fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

ffmpeg -v error -y -f lavfi -i testsrc=size=480x360:rate=25 -frames:v 500 "$work/in.gif"
echo "input: 500 frames, 480 x 360, $(du -h "$work/in.gif" | cut -f1)"

seconds() {   # seconds COMMAND... : wall time of one run
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/err" || { echo "failed: $*" >&2; cat "$work/err" >&2; return 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

mkdir -p "$work/movrel" "$work/ffmpeg" "$work/magick"
t_movrel=$(seconds "$movrel" images -y "$work/in.gif" "$work/movrel" --format png)
t_ffmpeg=$(seconds ffmpeg -v error -i "$work/in.gif" "$work/ffmpeg/OUT_%04d.png")
n_movrel=$(ls "$work/movrel" | wc -l)
n_ffmpeg=$(ls "$work/ffmpeg" | wc -l)
printf "movrel images   %6.2f s  %d files  %s\n" "$t_movrel" "$n_movrel" "$(du -sh "$work/movrel" | cut -f1)"
printf "ffmpeg          %6.2f s  %d files  %s  (%.2fx movrel's time)\n" "$t_ffmpeg" "$n_ffmpeg" \
  "$(du -sh "$work/ffmpeg" | cut -f1)" "$(echo "$t_ffmpeg / $t_movrel" | bc -l)"
if [ -n "$convert" ]; then
  # The system policy's pixel cache limits are too small for 500 frames of
  # this size (-limit cannot raise them); a policy of our own can.
  mkdir -p "$work/policy"
  cat >"$work/policy/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
</policymap>
POLICY
  t_magick=$(MAGICK_CONFIGURE_PATH="$work/policy" seconds "$convert" "$work/in.gif" -coalesce "$work/magick/OUT_%04d.png")
  printf "ImageMagick     %6.2f s  %d files  %s  (%.2fx movrel's time)\n" "$t_magick" "$(ls "$work/magick" | wc -l)" \
    "$(du -sh "$work/magick" | cut -f1)" "$(echo "$t_magick / $t_movrel" | bc -l)"
else
  echo "ImageMagick     not installed (bash bench/setup-bench-deps.sh)"
fi
