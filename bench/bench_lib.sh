# shellcheck shell=bash disable=SC2034  # the variables set here are the sourcing script's
# What the benchmarks beside the peer tool share; sourced (not run) by them
# after `set -euo pipefail`, with $here set to the tree:
#
#   bench_shape_args RUNS "SHAPES" "$@"   [BUILD_DIR] [RUNS] [SHAPES...] as build, runs and shapes
#   bench_tools                           movrel and maker from $build, /usr/bin/time: all present
#   bench_work                            a temporary folder $work, gone at exit
#   measure NAME COMMAND...               one timed run appended to $work/NAME.runs
#   median NAME COLUMN                    the median of a column of those runs
#
# A script that reports its runs otherwise defines its own measure after
# sourcing this file.

# bench_shape_args DEFAULT_RUNS "DEFAULT SHAPES" ARGS...: the command line
# [BUILD_DIR] [RUNS] [SHAPES...] as $build, $runs and the array $shapes
# (BUILD_DIR default $BUILD_DIR, else the tree's build folder).
bench_shape_args() {
  local default_runs="$1" default_shapes="$2"
  shift 2
  build="${1:-${BUILD_DIR:-$here/build}}"
  runs="${2:-$default_runs}"
  shift $(( $# > 2 ? 2 : $# )) || true
  shapes=("$@")
  [ ${#shapes[@]} -gt 0 ] || read -r -a shapes <<<"$default_shapes"
}

# bench_tools: $movrel and $maker (make_bench_gif) of $build, and
# /usr/bin/time; stops the script with what to do when one is missing.
bench_tools() {
  movrel="$build/bin/movrel"
  maker="$build/bin/make_bench_gif"
  [ -x "$movrel" ] && [ -x "$maker" ] || { echo "build first: $movrel / $maker missing" >&2; exit 1; }
  [ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: bash bench/setup-bench-deps.sh" >&2; exit 1; }
}

# bench_work: a new temporary folder $work, removed when the script exits;
# Qt without a display.
bench_work() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
}

# measure NAME COMMAND... : appends "wall cpu peak_kb" of one run to $work/NAME.runs
measure() {
  local name="$1"; shift
  /usr/bin/time -v -o "$work/one.time" "$@" >"$work/one.out" 2>"$work/one.err" \
    || { echo "failed: $*" >&2; cat "$work/one.err" >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
    END { printf "%.3f %.3f %d\n", w, u + s, m }' "$work/one.time" >>"$work/$name.runs"
}

# median NAME COLUMN
median() {
  cut -d' ' -f"$2" "$work/$1.runs" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
