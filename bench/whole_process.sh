#!/usr/bin/env bash
# Whole processes side by side with the command-line tools users would pick instead (libtiff's
# tools, libvips' vips, GraphicsMagick's gm, ImageMagick's convert) and with the floor: reading
# the input (`cat IN > /dev/null`) plus writing as many bytes as our output has (`dd`). In each
# case every tool runs in turn, round after round; the table gives each one's median wall time,
# its ratio to the fastest peer and to the floor, and its median peak memory (maximum RSS).
#   bench/whole_process.sh [--runs N] [--big-runs N] [--cores all|LIST]... [--cases NAME,...]
#                          [--tool PATH] [--work DIR] [--list]
# --cores runs every process under `taskset -c LIST` (as on a machine with fewer cores), one
# table for each --cores given; without it, all cores and then 0,1.
# --cases (or BENCH_CASES) runs only the cases named, shell patterns allowed ('*-24', 'big-*');
# --list prints the cases. --big-runs is the rounds of the 4.8 GB cases (3 unless given).
# The inputs are made on first use in the work folder (default build/bench-inputs) and kept:
# a photo-like 6000x4000 RGB image (LZW with the horizontal predictor), the same uncompressed
# and as JPEG, four of it side by side in 12000x8000 (96 MP), an A4 page of text at 300 dpi in
# Group 4, and 40000x40000 RGB uncompressed in a BigTIFF (4.8 GB; the cases that use it are
# skipped where the disk has no room for it and one output).
# The peers are installed by scripts/bootstrap --bench, which this script runs if one is missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
runs=5
big_runs=3
core_sets=()
selected=${BENCH_CASES:-}
tool="$top/build/native/bin/tintwise"
work="$top/build/bench-inputs"
usage="usage: $0 [--runs N] [--big-runs N] [--cores all|LIST]... [--cases NAME,...] [--tool PATH] [--work DIR] [--list]"
list_only=no
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --big-runs) big_runs=$2; shift 2 ;;
    --cores) core_sets+=("$2"); shift 2 ;;
    --cases) selected=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --list) list_only=yes; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ ${#core_sets[@]} -gt 0 ] || core_sets=(all "0,1")

# The cases: a name for --cases, the input, the job (job_NAME below lists the tools doing it)
# and the goals, as text for the reader.
#  name          input    job        goals
cases=(
  "lzw-none-24   photo24  to_none    <= 0.5 of the peer; <= 2.5 of the floor; <= 64 MiB"
  "lzw-none-96   photo96  to_none    <= 2.5 of the floor; <= 64 MiB"
  "none-lzw-24   none24   to_lzw     <= 0.5 of the peer; <= 64 MiB"
  "g4-g4         page     to_g4      <= 0.8 of the peer"
  "jpeg-none-24  jpeg24   to_none    <= 0.9 of the peer; <= 64 MiB"
  "hsl-24        photo24  hsl        <= 0.25 of the peer; <= 64 MiB"
  "rgb-24        photo24  rgb        <= 64 MiB"
  "rgb-96        photo96  rgb        <= 0.6 of the peer; <= 64 MiB"
  "big-none-lzw  big      to_lzw     <= 128 MiB"
  "big-rgb       big      rgb        <= 0.8 of the peer; <= 128 MiB"
  "info-24       photo24  info       ours <= 0.010 s (no decode)"
  "syscalls-24   photo24  syscalls   <= 500 system calls"
)

# What each input is, for the case's title.
declare -A input_title=(
  [photo24]="24 MP LZW+predictor" [none24]="24 MP uncompressed" [jpeg24]="24 MP JPEG-in-TIFF"
  [photo96]="96 MP LZW+predictor" [page]="A4 page G4" [big]="40000x40000 BigTIFF uncompressed"
)
declare -A job_title=(
  [to_none]="convert -> none" [to_lzw]="convert -> LZW+predictor" [to_g4]="convert -> G4"
  [hsl]="adjust HSL +30,+10,-5 -> none" [rgb]="adjust RGB +20,-10,+5 -> none" [info]="info"
  [syscalls]="system calls of convert -> none"
)

if [ "$list_only" = yes ]; then
  for row in "${cases[@]}"; do
    read -r name input job _ <<<"$row"
    printf '%-14s %s, %s\n' "$name" "${input_title[$input]}" "${job_title[$job]}"
  done
  exit 0
fi

tiffcp=/usr/bin/tiffcp vips=/usr/bin/vips gm=/usr/bin/gm magick=/usr/bin/convert
peers=("$tiffcp" /usr/bin/tiffinfo "$vips" /usr/bin/vipsheader "$gm" "$magick" /usr/bin/identify
  /usr/bin/time /usr/bin/strace /usr/bin/taskset)
for program in "${peers[@]}"; do
  if [ ! -x "$program" ]; then
    echo "$0: $program is missing; running scripts/bootstrap --bench" >&2
    "$top/scripts/bootstrap" --bench
    break
  fi
done
[ -x "$tool" ] || { echo "$0: $tool is missing (cmake --build build/native)" >&2; exit 1; }
mkdir -p "$work"
out="$work/out.tif"
scratch=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$scratch" "$out"' EXIT
big_bytes=$((40000 * 40000 * 3))

# The path of an input, made first if it is not there yet; fails with a message on stderr
# where it cannot be made.
input_path() {
  local file
  case "$1" in
    photo24) file=$work/photo-24mp-lzw.tif ;;
    none24) file=$work/photo-24mp-none.tif ;;
    jpeg24) file=$work/photo-24mp-jpeg.tif ;;
    photo96) file=$work/photo-96mp-lzw.tif ;;
    page) file=$work/page-a4-g4.tif ;;
    big) file=$work/photo-40000-bigtiff.tif ;;
  esac
  if [ ! -s "$file" ]; then
    # The BigTIFF and one output of it.
    if [ "$1" = big ] && ! room "$((2 * big_bytes))"; then return 1; fi
    echo "making $file" >&2
    local part=${file%.tif}.part.tif
    if ! make_input "$1" "$part" >&2 || ! mv "$part" "$file"; then
      rm -f "$part"
      echo "could not make $file" >&2
      return 1
    fi
  fi
  echo "$file"
}

# Writes input NAME to FILE.
make_input() {
  local name=$1 file=$2 photo
  if [ "$name" != photo24 ] && [ "$name" != page ]; then photo=$(input_path photo24) || return 1; fi
  case "$name" in
    photo24)
      "$magick" -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 -depth 8 \
        -compress lzw -define tiff:predictor=2 "$file"
      ;;
    none24) "$tiffcp" -c none "$photo" "$file" ;;
    jpeg24) "$tiffcp" -c jpeg:90 "$photo" "$file" ;;
    photo96)
      "$vips" replicate "$photo" "${file}[compression=lzw,predictor=horizontal,tile-height=48]" 2 2
      ;;
    page)
      local text="Tintwise shifts the colours of a page: hue, saturation and lightness, or red, green and blue."
      local args=() line
      for ((line = 0; line < 100; line++)); do
        args+=(-annotate "+180+$((220 + line * 31))" "$line. $text")
      done
      "$magick" -size 2480x3508 -density 300 xc:white -font DejaVu-Sans -pointsize 22 \
        -fill black "${args[@]}" -monochrome -compress Group4 "$file"
      ;;
    big)
      "$vips" embed "$photo" "${file}[bigtiff,tile-height=16]" 0 0 40000 40000 --extend repeat
      ;;
  esac
}

# Whether the work folder has BYTES free and 1 GiB besides; says so on stderr if not.
room() {
  local free
  free=$(df --output=avail -B1 "$work" | tail -n 1)
  [ "$free" -ge $(($1 + (1 << 30))) ] && return 0
  awk -v w="$work" -v f="$free" -v n="$1" 'BEGIN {
    printf "   skipped: %s has %.1f GB free, the case needs %.1f GB and 1 GiB to spare\n", w, f / 1e9, n / 1e9}' >&2
  return 1
}

launcher=()

# Seconds of one run of a command, to the microsecond; its output is dropped.
seconds() {
  local start=$EPOCHREALTIME
  "${launcher[@]}" "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f\n", b - a}'
}

# One run under time(1): prints the seconds and the peak KiB; fails as the command failed, its
# stderr left in $scratch/stderr.
measured() {
  local start end
  start=$EPOCHREALTIME
  "${launcher[@]}" /usr/bin/time -f %M -o "$scratch/rss" "$@" >/dev/null 2>"$scratch/stderr" || return 1
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" -v k="$(tail -n 1 "$scratch/rss")" 'BEGIN {printf "%.6f %d\n", b - a, k}'
}

median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# The jobs: each names its tools with `run NAME COMMAND...`, writing to $out, or
# `not_run NAME WHY`. $huge is set for the BigTIFF input, whose uncompressed outputs pass 4 GiB.
job_to_none() {
  local in=$1 vips_out=$out tiffcp_big=()
  [ "$huge" = no ] || { vips_out="${out}[bigtiff]"; tiffcp_big=(-8); }
  run tintwise "$tool" convert --compression none "$in" "$out"
  run tiffcp "$tiffcp" "${tiffcp_big[@]}" -c none "$in" "$out"
  run vips "$vips" copy "$in" "$vips_out"
  magick_pair "$in" -compress None
}

job_to_lzw() {
  local in=$1
  run tintwise "$tool" convert --compression lzw "$in" "$out"
  run tiffcp "$tiffcp" -c lzw:2 "$in" "$out"
  run vips "$vips" copy "$in" "${out}[compression=lzw,predictor=horizontal]"
  magick_pair "$in" -compress LZW -define tiff:predictor=2
}

job_to_g4() {
  local in=$1
  run tintwise "$tool" convert --compression g4 "$in" "$out"
  run tiffcp "$tiffcp" -c g4 "$in" "$out"
  run vips "$vips" copy "$in" "${out}[compression=ccittfax4,bitdepth=1]"
  magick_pair "$in" -compress Group4
}

# Hue +30 degrees is 100 + 30 / 180 * 100 on -modulate's scale, saturation +10 % is 110,
# lightness -5 % is 95.
job_hsl() {
  local in=$1
  run tintwise "$tool" adjust --hsl 30,10,-5 --compression none "$in" "$out"
  not_run vips "no HSL shift in one command"
  magick_pair "$in" -modulate 95,110,116.7 -compress None
}

# The magick tools add a per cent of their 16-bit range: 20 / 255 is 7.843137 %.
job_rgb() {
  local in=$1 vips_out=$out
  [ "$huge" = no ] || vips_out="${out}[bigtiff]"
  run tintwise "$tool" adjust --rgb 20,-10,5 --compression none "$in" "$out"
  run vips "$vips" linear "$in" "$vips_out" "1 1 1" "20 -10 5" --uchar
  if [ "$huge" = no ]; then
    run gm "$gm" convert "$in" -operator Red Add 7.843137% -operator Green Subtract 3.921569% \
      -operator Blue Add 1.960784% -compress None "$out"
    run convert "$magick" "$in" -channel R -evaluate Add 7.843137% -channel G -evaluate \
      Subtract 3.921569% -channel B -evaluate Add 1.960784% +channel -compress None "$out"
  fi
  magick_note
}

job_info() {
  local in=$1
  floor=no
  run tintwise "$tool" info "$in"
  run tiffinfo /usr/bin/tiffinfo "$in"
  run vipsheader /usr/bin/vipsheader "$in"
  run gm "$gm" identify "$in"
  run identify /usr/bin/identify "$in"
}

# gm and ImageMagick's convert, the same options for both.
magick_pair() {
  local in=$1
  shift
  if [ "$huge" = no ]; then
    run gm "$gm" convert "$in" "$@" "$out"
    run convert "$magick" "$in" "$@" "$out"
  fi
  magick_note
}

magick_note() {
  [ "$huge" = no ] && return 0
  not_run "gm, convert" "they hold the image at 8 bytes a pixel, 12.8 GB"
}

run() {
  names+=("$1")
  shift
  local command
  printf -v command '%q ' "$@"
  commands+=("$command")
}

not_run() { notes+=("$(printf '  %-10s not run: %s' "$1" "$2")"); }

# Runs every tool of one case in turn, $2 rounds, and prints the case's table.
#   bench_case NAME ROUNDS INPUT-KEY JOB GOALS
bench_case() {
  local name=$1 rounds=$2 key=$3 job=$4 goals=$5 in
  names=() commands=() notes=() floor=yes huge=no
  [ "$key" = big ] && huge=yes
  echo "== $name: ${input_title[$key]}, ${job_title[$job]}"
  in=$(input_path "$key") || return 0
  if [ "$huge" = yes ]; then room "$big_bytes" || return 0; fi
  "job_$job" "$in"

  local -a times=() rss=() failure=() bytes=()
  local round i result floors=()
  for ((round = 0; round < rounds; round++)); do
    for i in "${!names[@]}"; do
      [ -z "${failure[i]:-}" ] || continue
      rm -f "$out"
      if result=$(eval "measured ${commands[i]}"); then
        times[i]+=" ${result% *}"
        rss[i]+=" ${result#* }"
        if [ -z "${bytes[i]:-}" ] && [ -f "$out" ]; then bytes[i]=$(stat -c %s "$out"); fi
      else
        failure[i]=$(grep -v '^Command exited' "$scratch/stderr" | head -n 1)
        failure[i]=${failure[i]:-a non-zero exit status and no message}
      fi
    done
    rm -f "$out"
    if [ "$floor" = yes ]; then floors+=("$(floor_seconds "$in" "$(floor_bytes)")"); fi
  done

  read -r load1 load5 load15 _ </proc/loadavg
  echo "   in $(stat -c %s "$in") bytes; load after the runs $load1 $load5 $load15; goals: $goals"
  local -a medians=()
  local fastest="" m f=""
  for i in "${!names[@]}"; do
    [ -z "${times[i]:-}" ] && continue
    m=$(median <<<"${times[i]}")
    medians[i]=$m
    [ "$i" -eq 0 ] && continue
    if [ -z "$fastest" ] || awk -v a="$m" -v b="$fastest" 'BEGIN {exit !(a < b)}'; then fastest=$m; fi
  done
  [ ${#floors[@]} -eq 0 ] || f=$(printf '%s\n' "${floors[@]}" | median)
  printf '   %-10s %10s %8s %8s %9s %12s\n' tool "median s" "/peer" "/floor" "peak MiB" "out bytes"
  for i in "${!names[@]}"; do
    if [ -n "${failure[i]:-}" ]; then
      printf '   %-10s failed: %s\n' "${names[i]}" "${failure[i]}"
      continue
    fi
    awk -v n="${names[i]}" -v s="${medians[i]}" -v p="$fastest" -v f="$f" \
      -v k="$(median <<<"${rss[i]}")" -v b="${bytes[i]:-}" 'BEGIN {
        printf "   %-10s %10.4f %8s %8s %9.1f %12s\n", n, s, p ? sprintf("%.2f", s / p) : "-",
          f ? sprintf("%.2f", s / f) : "-", k / 1024, b == "" ? "-" : b}'
  done
  [ -z "$f" ] || printf '   %-10s %10.4f %8s %8s  (cat of IN, dd of %s bytes)\n' floor "$f" - 1.00 "$(floor_bytes)"
  [ ${#notes[@]} -eq 0 ] || printf ' %s\n' "${notes[@]}"
}

# The size of our output, or the first peer's where ours failed.
floor_bytes() {
  local i
  for i in "${!names[@]}"; do
    if [ -n "${bytes[i]:-}" ]; then echo "${bytes[i]}"; return; fi
  done
  echo 0
}

floor_seconds() {
  local a b
  a=$(seconds cat "$1")
  b=$(seconds dd if=/dev/zero of="$out" bs=1M iflag=count_bytes count="$2" status=none)
  rm -f "$out"
  awk -v a="$a" -v b="$b" 'BEGIN {printf "%.6f\n", a + b}'
}

# The system calls of one convert, counted by strace.
syscalls_case() {
  local in
  echo "== $1: ${input_title[$2]}, ${job_title[syscalls]}"
  in=$(input_path "$2") || return 0
  "${launcher[@]}" /usr/bin/strace -c -f -o "$scratch/strace" "$tool" convert --compression none \
    "$in" "$out" >/dev/null 2>&1
  rm -f "$out"
  echo "   tintwise $(awk '$NF == "total" {print $4}' "$scratch/strace") system calls; goals: $3"
}

wanted() {
  [ -z "$selected" ] && return 0
  local pattern
  for pattern in ${selected//,/ }; do
    # shellcheck disable=SC2254  # the names given are patterns
    case "$1" in $pattern) return 0 ;; esac
  done
  return 1
}

started=$SECONDS
for cores in "${core_sets[@]}"; do
  table_started=$SECONDS
  launcher=()
  [ "$cores" = all ] || launcher=(taskset -c "$cores")
  echo
  echo "##### cores: $cores; nproc: $("${launcher[@]}" nproc) of $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg);" \
    "rounds: $runs (BigTIFF $big_runs); tool: $tool"
  for row in "${cases[@]}"; do
    read -r name key job goals <<<"$row"
    wanted "$name" || continue
    if [ "$job" = syscalls ]; then syscalls_case "$name" "$key" "$goals"; continue; fi
    rounds=$runs
    [ "$key" = big ] && rounds=$big_runs
    bench_case "$name" "$rounds" "$key" "$job" "$goals"
  done
  echo "cores $cores: $((SECONDS - table_started)) s"
done
echo
echo "whole run: $((SECONDS - started)) s"
