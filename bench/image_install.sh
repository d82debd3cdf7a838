#!/usr/bin/env bash
# A benchmark, run by hand: the large distribution set installed into a
# 1 GB FAT16 hard-disk image and the same into a folder, side by side, each
# run to its end (the program syncs what it wrote before it exits, in both
# cases). Prints both times and their ratio against the target of at most
# 1.5 times the folder's time (1.3 times into a dynamic VHD file, which
# grows block by block as the set goes in, and into a FAT32 partition or a
# logical drive D:); exits 1 when it is missed.
# Usage: bench/image_install.sh [--keep] [--runs N] [--vhd fixed|dynamic | --fat32 | --logical]
#   KT_BENCH_BUILD=DIR   the Release build folder (default: build-bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KT_BENCH_BUILD:-$root/build-bench}
large_set=$build/bench-large-set
keep=false
runs=5
vhd=
layout=
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=true ;;
    --runs) runs=$2; shift ;;
    --vhd) vhd=$2; shift ;;
    --fat32 | --logical) layout=${1#--} ;;
    *) echo "usage: bench/image_install.sh [--keep] [--runs N] [--vhd fixed|dynamic | --fat32 | --logical]" >&2
       exit 64 ;;
  esac
  shift
done
drive=C
if [ -n "$vhd" ]; then
  target=1.3 make_flags="--vhd $vhd" kind="a 1 GB $vhd VHD"
elif [ "$layout" = fat32 ]; then
  target=1.3 make_flags="--fat32" kind="a 1 GB FAT32 partition"
elif [ "$layout" = logical ]; then
  # C: keeps about 300 MB, the installation goes onto the logical D:.
  target=1.3 make_flags="--logical 700" kind="a 700 MB logical D:" drive=D
else
  target=1.5 make_flags="" kind="a 1 GB FAT16 image"
fi

say() { printf '%s\n' "$*" >&2; }
calc() { python3 -c "print($1)"; }

missing=()
for tool in cmake g++ zip python3 mcopy fsck.fat ${vhd:+qemu-img}; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "bench/image_install.sh: missing ${missing[*]}; install with:"
  say "  apt-get install -y cmake g++ zip python3 mtools dosfstools hyperfine time"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-image-bench.XXXXXX")
# shellcheck disable=SC2317  # called by the trap
cleanup() { if $keep; then say "work folder kept: $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

say "Building the Release program and the image tool in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target kt-install kt-make-hdd-image >"$work/build.log" ||
  { cat "$work/build.log" >&2; exit 1; }
program=$build/kt-install
make_image=$build/kt-make-hdd-image

# The same set bench/run uses, made once while its maker is unchanged.
stamp=$(sha256sum "$root/bench/make_large_set.sh" | cut -d' ' -f1)
if [ "$(cat "$large_set/STAMP" 2>/dev/null)" != "$stamp" ]; then
  say "Writing the large distribution set (once) ..."
  "$root/bench/make_large_set.sh" "$build/demo-set" "$large_set"
  echo "$stamp" >"$large_set/STAMP"
fi

floppy="A=$large_set/DISK1,$large_set/DISK2,$large_set/DISK3"
printf '%s\n' "<Enter><Enter><Enter><Enter>$drive<Enter><Enter><Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>" \
  >"$work/install.keys"
image=$work/c.img
[ -n "$vhd" ] && image=$work/c.vhd
folder=$work/pc/C
# The installation peaks at about 540 MB (the expanded files and the archives
# beside them): a 1 GB image, made afresh (sparse) before each run.
new_image() { "$make_image" "$image" 1024 $make_flags --force >/dev/null; }
new_folder() { rm -rf "$work/pc" && mkdir -p "$folder"; }
run_image() { "$program" --floppy "$floppy" --hdd "C=$image" --keys "$work/install.keys" >/dev/null; }
run_folder() { "$program" --floppy "$floppy" --hdd "$drive=$folder" --keys "$work/install.keys" >/dev/null; }

# Both give the same tree, and the image is sound, before anything is timed.
say "Checking one installation of each ..."
"$make_image" "$image" 1024 $make_flags --force >"$work/made.txt"
run_image
new_folder && run_folder
mkdir -p "$work/read-back"
raw=$image
if [ -n "$vhd" ]; then
  raw=$work/raw.img
  qemu-img convert -f vpc -O raw "$image" "$raw"
  say "the $vhd VHD file: $(du -m --apparent-size "$image" | cut -f1) MB ($(du -m "$image" | cut -f1) MB on disk)"
fi
# The partition's start, from the MBR (one track in: the VHD geometry's).
offset=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(512); print(int.from_bytes(d[454:458],"little")*512)' "$raw")
# A logical drive's start, as the maker printed it.
[ "$drive" = D ] && offset=$(grep -oE 'logical drive 1 .* at byte [0-9]+' "$work/made.txt" | grep -oE '[0-9]+$')
mcopy -i "$raw@@$offset" -s -m -n ::/KT "$work/read-back/"
diff -r "$folder/KT" "$work/read-back/KT" >/dev/null ||
  { say "bench/image_install.sh: the image's tree differs from the folder's"; exit 1; }
dd if="$raw" of="$work/partition" bs=1M iflag=skip_bytes skip="$offset" status=none
fsck.fat -n "$work/partition" >"$work/fsck.log" 2>&1 ||
  { cat "$work/fsck.log" >&2; say "bench/image_install.sh: fsck.fat -n found faults"; exit 1; }
installed_mb=$(du -sm "$folder/KT" | cut -f1)
rm -rf "$work/read-back" "$work/partition" "$work/raw.img"

say "Timing $runs installations of each ..."
if command -v hyperfine >/dev/null; then
  # One --prepare per command, in order: a fresh folder, a fresh image.
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    --prepare "rm -rf '$work/pc' && mkdir -p '$folder'" \
    --prepare "'$make_image' '$image' 1024 $make_flags --force >/dev/null" \
    -n folder "'$program' --floppy '$floppy' --hdd '$drive=$folder' --keys '$work/install.keys'" \
    -n image "'$program' --floppy '$floppy' --hdd 'C=$image' --keys '$work/install.keys'" >&2
  read -r folder_mean folder_sd folder_median image_mean image_sd image_median < <(python3 -c 'import json,sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(*(r[n][k] or 0 for n in ("folder", "image") for k in ("mean", "stddev", "median")))' \
    "$work/times.json")
  how="hyperfine, $runs runs each after a warm-up"
else
  folder_times=() image_times=()
  for ((k = 0; k < runs; k++)); do
    new_folder
    /usr/bin/time -f %e -o "$work/t" "$program" --floppy "$floppy" --hdd "$drive=$folder" \
      --keys "$work/install.keys" >/dev/null
    folder_times+=("$(cat "$work/t")")
    new_image
    /usr/bin/time -f %e -o "$work/t" "$program" --floppy "$floppy" --hdd "C=$image" \
      --keys "$work/install.keys" >/dev/null
    image_times+=("$(cat "$work/t")")
  done
  stats() {
    python3 -c 'import statistics as s, sys; v = [float(x) for x in sys.argv[1:]]
print(s.mean(v), s.pstdev(v), s.median(v))' "$@"
  }
  read -r folder_mean folder_sd folder_median < <(stats "${folder_times[@]}")
  read -r image_mean image_sd image_median < <(stats "${image_times[@]}")
  how="/usr/bin/time, $runs runs each"
fi

# Judged on the medians: a busy machine's stray slow sync moves a mean far.
ratio=$(calc "'%.2f' % ($image_median / $folder_median)")
mean_ratio=$(calc "'%.2f' % ($image_mean / $folder_mean)")
met=$(calc "int($image_median <= $target * $folder_median)")
printf '%-30s %s\n' "installed" "$installed_mb MB from the large set ($how)"
printf '%-30s median %.2f s, mean %.2f s (+/- %.2f)\n' "into a folder" "$folder_median" "$folder_mean" "$folder_sd"
printf '%-30s median %.2f s, mean %.2f s (+/- %.2f)\n' "into $kind" "$image_median" "$image_mean" \
  "$image_sd"
if [ "$met" = 1 ]; then verdict=ok; else verdict=MISSED; fi
printf '%-30s %s x   target <= %s x   %s   (means: %s x)\n' "image against folder" "$ratio" "$target" "$verdict" \
  "$mean_ratio"
[ "$met" = 1 ]
