#!/usr/bin/env bash
# Times sonafit beside its yardstick, libsoxr alone resampling the same
# samples (bench/soxr_alone.c, linked with the very libsoxr that sonafit is
# built with, given the same settings), and sox, side by side in one run, on
# a 10-minute 44.1 kHz 16-bit stereo clip fitted to 11025 Hz 8-bit mono; and
# gives each one's peak memory. soxr_alone reads the clip already mixed to
# one channel as raw doubles: what it does is the resampling alone, none of
# the reading, mixing, dithering or writing that sonafit does besides.
#
# usage: bench/fit_bench.sh [BUILD]
#   BUILD  a build folder whose sonafit was built from libsoxr's sources
#          (-DSONABIND_SOXR_SOURCE=...; default build-sound, which .ci/run
#          makes)
# Needs hyperfine, GNU time, sox and a C compiler (Debian packages
# hyperfine, time, sox, gcc).
set -euo pipefail

build=$(realpath "${1:-build-sound}")
here=$(cd "$(dirname "$0")" && pwd)
for need in hyperfine /usr/bin/time sox cc; do
  command -v "$need" >/dev/null || { echo "fit_bench: $need is missing" >&2; exit 1; }
done
soxr_source=$(sed -n 's/^SONABIND_SOXR_SOURCE:PATH=//p' "$build/CMakeCache.txt")
if [ -z "$soxr_source" ] || [ ! -f "$build/libsoxr_resampler.a" ]; then
  echo "fit_bench: $build: sonafit was not built from libsoxr's sources" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/soxr_alone" "$here/soxr_alone.c" -I "$soxr_source/src" \
  "$build/libsoxr_resampler.a" -lm
sox -n -r 44100 -b 16 -c 2 "$work/clip.wav" synth 600 sine 220 sine 330 \
  pinknoise mix gain -8
sox "$work/clip.wav" -t f64 -c 1 "$work/clip.f64"
cd "$work"

sonafit="$build/sonafit -f clip.wav -r 11025 -b 8 -c 1 fit.wav"
alone="./soxr_alone 44100 11025 clip.f64 alone.f64"
by_sox="sox clip.wav -r 11025 -b 8 -c 1 sox.wav"
echo "10 minutes of 44.1 kHz 16-bit stereo to 11025 Hz 8-bit mono"
hyperfine --warmup 1 --runs 5 --style basic --export-json times.json \
  -n sonafit "$sonafit" -n "libsoxr alone" "$alone" -n sox "$by_sox" >/dev/null

/usr/bin/python3 - times.json <<'EOF'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
alone = runs["libsoxr alone"]
def cpu(r):
    return r["user"] + r["system"]
print(f"{'':14} {'wall ms':>8} {'user ms':>8} {'sys ms':>7}  {'wall':>6} {'CPU':>6}  (x libsoxr alone)")
for name in ("sonafit", "libsoxr alone", "sox"):
    r = runs[name]
    print(f"{name:14} {r['mean'] * 1000:8.0f} {r['user'] * 1000:8.0f} "
          f"{r['system'] * 1000:7.0f}  {r['mean'] / alone['mean']:6.2f} "
          f"{cpu(r) / cpu(alone):6.2f}")
EOF
for case in "sonafit:$sonafit" "libsoxr alone:$alone" "sox:$by_sox"; do
  name=${case%%:*}
  # shellcheck disable=SC2086  # each command is words
  peak=$(/usr/bin/time -f %M ${case#*:} 2>&1 >/dev/null | tail -1)
  printf '%-14s peak memory %6d KiB\n' "$name" "$peak"
done
