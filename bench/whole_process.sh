#!/usr/bin/env bash
# Whole processes side by side with the command-line tools users would pick instead: the tool
# and its peer run alternately, several times, and the medians and their ratios are printed.
#   bench/whole_process.sh [--runs N] [--cores LIST] [--tool PATH] [--work DIR]
# --cores runs every process under `taskset -c LIST` (as on a machine with fewer cores).
# The inputs are made once in the work folder (default build/bench-inputs): a photo-like
# 6000x4000 RGB image, LZW with the horizontal predictor, and an A4 page of text at 300 dpi in
# Group 4, both by ImageMagick.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
runs=5
cores=""
tool="$top/build/native/bin/tintwise"
work="$top/build/bench-inputs"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--cores LIST] [--tool PATH] [--work DIR]" >&2; exit 2 ;;
  esac
done
for program in "$tool" /usr/bin/convert /usr/bin/tiffcp /usr/bin/time /usr/bin/strace; do
  [ -x "$program" ] || { echo "$0: $program is missing (build, or run scripts/bootstrap)" >&2; exit 1; }
done
mkdir -p "$work"
photo="$work/photo-24mp-lzw.tif"
page="$work/page-a4-g4.tif"
out="$work/out.tif"
image_bytes=$((6000 * 4000 * 3))

if [ ! -s "$photo" ]; then
  echo "making $photo"
  /usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 -depth 8 \
    -compress lzw -define tiff:predictor=2 "$photo"
fi
if [ ! -s "$page" ]; then
  echo "making $page"
  text="Tintwise shifts the colours of a page: hue, saturation and lightness, or red, green and blue."
  args=()
  for ((line = 0; line < 100; line++)); do
    args+=(-annotate "+180+$((220 + line * 31))" "$line. $text")
  done
  /usr/bin/convert -size 2480x3508 -density 300 xc:white -font DejaVu-Sans -pointsize 22 \
    -fill black "${args[@]}" -monochrome -compress Group4 "$page"
fi

launcher=()
[ -n "$cores" ] && launcher=(taskset -c "$cores")

# Seconds of one run of a command, to the microsecond.
seconds() {
  local start=$EPOCHREALTIME
  "${launcher[@]}" "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$end $start" | awk '{printf "%.6f\n", $1 - $2}'
}

median() {
  sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# Runs ours and the peer alternately; prints one row of the table.
#   compare NAME GOAL -- OURS... -- PEER...
compare() {
  local name=$1 goal=$2
  shift 3
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  local a=() b=()
  for ((i = 0; i < runs; i++)); do
    a+=("$(seconds "${ours[@]}")")
    rm -f "$out"
    b+=("$(seconds "${peer[@]}")")
    rm -f "$out"
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v n="$name" -v a="$ma" -v b="$mb" -v g="$goal" \
    'BEGIN {printf "%-44s %9.4f %9.4f %7.2f %7s\n", n, a, b, a / b, "<= " g}'
}

echo "nproc: $(nproc); cores: ${cores:-all}; runs: $runs; tool: $tool"
printf '%-44s %9s %9s %7s %7s\n' "case" "ours s" "peer s" "ratio" "goal"
compare "convert 24 MP LZW+predictor -> none / tiffcp" 0.5 -- \
  "$tool" convert "$photo" "$out" -- /usr/bin/tiffcp -c none "$photo" "$out"
compare "convert A4 G4 -> G4 / tiffcp -c g4" 0.8 -- \
  "$tool" convert --bits 1 --samples 1 --compression g4 "$page" "$out" -- \
  /usr/bin/tiffcp -c g4 "$page" "$out"
# Hue +30 degrees, saturation +10 %, lightness -5 %, written uncompressed by both.
compare "adjust --hsl 24 MP / convert -modulate" 0.25 -- \
  "$tool" adjust --hsl 30,10,-5 "$photo" "$out" -- \
  /usr/bin/convert "$photo" -modulate 95,110,116.7 -compress none "$out"
compare "info 24 MP / tiffinfo" - -- "$tool" info "$photo" -- /usr/bin/tiffinfo "$photo"
# info reads the directories only: a few milliseconds, where a decode takes a good part of a second.
info=()
for ((i = 0; i < runs; i++)); do info+=("$(seconds "$tool" info "$photo")"); done
awk -v s="$(printf '%s\n' "${info[@]}" | median)" \
  'BEGIN {printf "%-44s %9.4f s  (goal <= 0.010: no decode)\n", "info 24 MP, whole process", s}'

rss=()
for ((i = 0; i < runs; i++)); do
  rss+=("$("${launcher[@]}" /usr/bin/time -f %M "$tool" adjust --hsl 30,10,-5 "$photo" "$out" 2>&1 >/dev/null | tail -n 1)")
done
peak=$(printf '%s\n' "${rss[@]}" | median)
awk -v k="$peak" -v s="$image_bytes" \
  'BEGIN {printf "%-44s %9.1f MiB, image %.1f MiB, ratio %.2f  (goal <= 1.25)\n", "peak RSS of adjust", k / 1024, s / 1048576, k * 1024 / s}'

"${launcher[@]}" /usr/bin/strace -c -f -o "$work/strace.txt" "$tool" convert "$photo" "$out" >/dev/null 2>&1
calls=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
printf '%-44s %9s  (goal <= 500)\n' "system calls of convert 24 MP" "$calls"
rm -f "$out"
