#!/usr/bin/env bash
# A benchmark, run by hand: the large distribution set installed into a
# 1 GB FAT16 hard-disk image (or FAT32, a logical D:, a VHD), into a folder,
# and put into the same fresh image by mtools (mcopy of the folder's tree,
# synced; qemu-img convert -O vpc after it for a VHD), runs interleaved,
# each run to its end (the program syncs what it wrote before it exits).
# Prints the medians and spreads and the image's ratio against the folder
# and against mtools, each against the target of at most 1.1 times; exits
# 1 when one is missed.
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
target=1.1
if [ -n "$vhd" ]; then
  make_flags="--vhd $vhd" kind="a 1 GB $vhd VHD"
elif [ "$layout" = fat32 ]; then
  make_flags="--fat32" kind="a 1 GB FAT32 partition"
elif [ "$layout" = logical ]; then
  # C: keeps about 300 MB, the installation goes onto the logical D:.
  make_flags="--logical 700" kind="a 700 MB logical D:" drive=D
else
  make_flags="" kind="a 1 GB FAT16 image"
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

# The peer: the folder install's tree put into the same fresh image by
# mcopy, synced (and for a VHD, the raw image made one by qemu-img).
peer_image=$work/peer.img
peer_raw="'$make_image' '$peer_image' 1024 ${make_flags/--vhd*/} --force >/dev/null"
peer_offset=$offset
if [ -n "$vhd" ]; then
  peer="mcopy -i '$peer_image@@$peer_offset' -s -m '$folder/KT' ::/ && qemu-img convert -f raw -O vpc -o subformat=$vhd '$peer_image' '$work/peer.vhd' && sync -d '$work/peer.vhd'"
else
  peer="mcopy -i '$peer_image@@$peer_offset' -s -m '$folder/KT' ::/ && sync -d '$peer_image'"
fi
# A raw image of the same layout for the VHD's peer: its partition's start.
if [ -n "$vhd" ]; then
  "$make_image" "$peer_image" 1024 --force >/dev/null
  peer_offset=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(512); print(int.from_bytes(d[454:458],"little")*512)' "$peer_image")
  peer=${peer//@@$offset/@@$peer_offset}
fi
cp -r "$folder" "$work/tree"
peer=${peer//$folder/$work/tree}

say "Timing $runs installations of each, interleaved ..."
times=$(python3 "$root/bench/interleave.py" --runs "$runs" --warmup 1 \
    folder "rm -rf '$work/pc' && mkdir -p '$folder'" \
    "'$program' --floppy '$floppy' --hdd '$drive=$folder' --keys '$work/install.keys'" \
    image "'$make_image' '$image' 1024 $make_flags --force >/dev/null" \
    "'$program' --floppy '$floppy' --hdd 'C=$image' --keys '$work/install.keys'" \
    mtools "$peer_raw" "$peer")
read -r _ folder_median folder_min folder_max _ image_median image_min image_max _ peer_median peer_min peer_max \
  <<<"$(echo $times)"

# Judged on the medians: a busy machine's stray slow sync moves a mean far.
verdict() { [ "$(calc "int($1 <= $target * $2)")" = 1 ] && echo ok || echo MISSED; }
printf '%-30s %s\n' "installed" "$installed_mb MB from the large set (interleaved, $runs runs each)"
printf '%-30s median %.2f s (%.2f-%.2f)\n' "into a folder" "$folder_median" "$folder_min" "$folder_max"
printf '%-30s median %.2f s (%.2f-%.2f)\n' "into $kind" "$image_median" "$image_min" "$image_max"
printf '%-30s median %.2f s (%.2f-%.2f)\n' "mtools into the same" "$peer_median" "$peer_min" "$peer_max"
against_folder=$(verdict "$image_median" "$folder_median")
against_peer=$(verdict "$image_median" "$peer_median")
printf '%-30s %s x   target <= %s x   %s\n' "image against folder" "$(calc "'%.2f' % ($image_median / $folder_median)")" \
  "$target" "$against_folder"
printf '%-30s %s x   target <= %s x   %s\n' "image against mtools" "$(calc "'%.2f' % ($image_median / $peer_median)")" \
  "$target" "$against_peer"
[ "$against_folder" = ok ] && [ "$against_peer" = ok ]
