#!/usr/bin/env bash
# A benchmark, run by hand: the largest set that floppies hold (three
# 2.88 MB images filled with self-extracting archives made as the large
# set's are) installed from the raw images and from a ZIP of them (deflated
# by Info-ZIP zip), side by side. Prints both times and their ratio against
# the target of at most 1.2 times the raw images' time; exits 1 when missed.
# Usage: bench/container_install.sh [--keep] [--runs N]
#   KT_BENCH_BUILD=DIR   the Release build folder (default: build-bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KT_BENCH_BUILD:-$root/build-bench}
keep=false
runs=10
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=true ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/container_install.sh [--keep] [--runs N]" >&2; exit 64 ;;
  esac
  shift
done

say() { printf '%s\n' "$*" >&2; }
calc() { python3 -c "print($1)"; }

missing=()
for tool in cmake g++ zip python3 mkfs.fat mcopy hyperfine; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "bench/container_install.sh: missing ${missing[*]}; install with:"
  say "  apt-get install -y cmake g++ zip python3 dosfstools mtools hyperfine"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-container-bench.XXXXXX")
# shellcheck disable=SC2317  # called by the trap
cleanup() { if $keep; then say "work folder kept: $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

say "Building the Release program in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target kt-install demo-set >"$work/build.log" ||
  { cat "$work/build.log" >&2; exit 1; }
program=$build/kt-install
demo=$build/demo-set

# Text that deflates to about a fifth, and noise that does not.
text_file() { # FILE BYTES
  local lines=$(($2 / 50))
  { paste -d ' ' <(seq -f '%012g  LEDGER ENTRY  BALANCE CARRIED FORWARD' 1 "$lines") \
    <(base64 -w 12 /dev/urandom | head -n "$lines") || true; } | head -c "$2" >"$1"
}
stub_size=$(grep -obUaP 'PK\x03\x04' "$demo/DISK1/KESTALY1.EXE" | head -1 | cut -d: -f1)
head -c "$stub_size" "$demo/DISK1/KESTALY1.EXE" >"$work/stub"
# archive FILE PREFIX TEXT_KB RANDOM_KB: a self-extracting ZIP of 256 KB files.
archive() {
  local members
  members=$(mktemp -d "$work/members.XXXXXX")
  mkdir -p "$members/DATA"
  for ((i = 1; i <= $3 / 256; i++)); do text_file "$members/$(printf '%sTX%02d.DBF' "$2" "$i")" $((256 * 1024)); done
  for ((i = 1; i <= $4 / 256; i++)); do head -c $((256 * 1024)) /dev/urandom >"$members/DATA/$(printf '%sRN%02d.BIN' "$2" "$i")"; done
  (cd "$members" && zip -q -r -6 ../archive.zip .)
  cat "$work/stub" "$work/archive.zip" >"$1"
  zip -q -A "$1"
  rm -rf "$members" "$work/archive.zip"
}

say "Writing three 2.88 MB images and a ZIP of them ..."
set=$work/set
mkdir -p "$set/DISK1" "$set/DISK2" "$set/DISK3"
for f in KT-FILES.DOC KT-FEATU.DOC KT-READ.ME KT-INVOI KT-LICEN.DOC; do text_file "$set/DISK1/$f" 65536; done
archive "$set/DISK1/KESTALY1.EXE" K1 5120 1280
archive "$set/DISK2/KESTALY2.EXE" K2 6144 1280
archive "$set/DISK3/KESTALY3.EXE" K3 4096 768
archive "$set/DISK3/MANUALS.EXE" MA 3072 512
images=()
for n in 1 2 3; do
  image="$work/Disk $n.img"
  mkfs.fat -C "$image" 2880 >/dev/null
  mcopy -i "$image" -m "$set/DISK$n"/* ::/ || { say "bench/container_install.sh: disk $n does not fit"; exit 1; }
  images+=("$image")
done
(cd "$work" && zip -q -9 set.zip "Disk 1.img" "Disk 2.img" "Disk 3.img")
raw="A=${images[0]},${images[1]},${images[2]}"
zipped="A=$work/set.zip"
printf '%s\n' '<Enter><Enter><Enter><Enter>C<Enter><Enter><Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>' \
  >"$work/install.keys"
folder=$work/pc/C

say "Checking one installation of each ..."
for floppy in "$raw" "$zipped"; do
  rm -rf "$work/pc" "$work/first" && mkdir -p "$folder"
  "$program" --floppy "$floppy" --hdd "C=$folder" --keys "$work/install.keys" >/dev/null
  [ -d "$work/first" ] || { cp -r "$folder" "$work/first"; continue; }
  diff -r "$work/first" "$folder" >/dev/null ||
    { say "bench/container_install.sh: the ZIP installs another tree"; exit 1; }
done
installed_mb=$(du -sm "$folder/KT" | cut -f1)

say "Timing $runs installations of each ..."
hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -rf '$work/pc' && mkdir -p '$folder'" \
  -n raw "'$program' --floppy '$raw' --hdd 'C=$folder' --keys '$work/install.keys'" \
  -n zip "'$program' --floppy '$zipped' --hdd 'C=$folder' --keys '$work/install.keys'" >&2
read -r raw_mean raw_median raw_cpu zip_mean zip_median zip_cpu < <(python3 -c 'import json,sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(*(v for n in ("raw", "zip") for v in (r[n]["mean"], r[n]["median"], r[n]["user"] + r[n]["system"])))' \
  "$work/times.json")

# Judged on the medians: a busy machine's stray slow sync moves a mean far.
ratio=$(calc "'%.2f' % ($zip_median / $raw_median)")
met=$(calc "int($zip_median <= 1.2 * $raw_median)")
printf '%-30s %s\n' "installed" "$installed_mb MB from three 2.88 MB images (hyperfine, $runs runs each)"
# The runs wait on syncs; the processor time shows what reading the ZIP costs.
printf '%-30s median %.3f s, mean %.3f s, processor %.3f s\n' "from the raw images" "$raw_median" "$raw_mean" \
  "$raw_cpu"
printf '%-30s median %.3f s, mean %.3f s, processor %.3f s\n' "from a ZIP of them" "$zip_median" "$zip_mean" \
  "$zip_cpu"
if [ "$met" = 1 ]; then verdict=ok; else verdict=MISSED; fi
printf '%-30s %s x   target <= 1.2 x   %s\n' "ZIP of images against raw" "$ratio" "$verdict"
[ "$met" = 1 ]
