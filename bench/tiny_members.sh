#!/usr/bin/env bash
# A benchmark, run by hand: one ZIP of COUNT tiny members expanded through
# the PC's interpreter into a fresh 1 GB FAT32 image or an empty folder,
# against its peer in the same run, runs interleaved: mcopy -s of the same
# tree into the same fresh image and an fdatasync of it; or cp of the
# archive, bsdtar -xf and a sync of the folder's file system. Prints one
# line: ours, the peer's, both medians and spreads, and the ratio against
# the target (1.5 x into the image, 1.2 x into a folder); exits 1 when missed.
# Usage: bench/tiny_members.sh COUNT image|folder [--runs N]
#   KT_BENCH_BUILD=DIR   the Release build folder (default: build-bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KT_BENCH_BUILD:-$root/build-bench}
count=$1 into=$2
shift 2
runs=3
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/tiny_members.sh COUNT image|folder [--runs N]" >&2; exit 64 ;;
  esac
  shift
done
case $into in
  image) target=1.5 ;;
  folder) target=1.2 ;;
  *) echo "bench/tiny_members.sh: into an image or a folder, not $into" >&2; exit 64 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-tiny-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --build "$build" -j"$(nproc)" --target kt-make-hdd-image kt-bench-expand >/dev/null

mkdir -p "$work/tree" "$work/arch"
(cd "$work/tree" && for ((i = 1; i <= count; i++)); do printf 'member %d\n' "$i" >"F$i.TXT"; done &&
  zip -q -r "$work/arch/MANY.ZIP" .)
mv "$work/arch/MANY.ZIP" "$work/arch/MANY.EXE"

ours_image=$work/ours.img peer_image=$work/peer.img
make="'$build/kt-make-hdd-image' IMAGE 1024 --fat32 --force >/dev/null"
if [ "$into" = image ]; then
  # The partition starts one track in: byte 32256.
  line=$(python3 "$root/bench/interleave.py" --runs "$runs" \
    ours "${make//IMAGE/$ours_image}" "'$build/kt-bench-expand' '$work/arch/MANY.EXE' '$ours_image'" \
    peer "${make//IMAGE/$peer_image}" \
    "cd '$work/tree' && mcopy -i '$peer_image@@32256' -s -m ./* ::/ && sync -d '$peer_image'")
  peer_name="mcopy -s + fdatasync"
else
  line=$(python3 "$root/bench/interleave.py" --runs "$runs" \
    ours "rm -rf '$work/ours' && mkdir '$work/ours'" "'$build/kt-bench-expand' '$work/arch/MANY.EXE' '$work/ours'" \
    peer "rm -rf '$work/peer' && mkdir '$work/peer'" \
    "cp '$work/arch/MANY.EXE' '$work/peer/' && cd '$work/peer' && bsdtar -xf MANY.EXE && rm MANY.EXE && sync -f .")
  peer_name="cp + bsdtar + sync"
fi
read -r _ ours ours_min ours_max _ peer peer_min peer_max <<<"$(echo $line)"
ratio=$(python3 -c "print('%.2f' % ($ours / $peer))")
met=$(python3 -c "print(int($ours <= $target * $peer))")
verdict=MISSED
[ "$met" = 1 ] && verdict=ok
printf '%s x (target <= %s x, %s): ours median %.2f s (%.2f-%.2f), %s %.2f s (%.2f-%.2f), %s runs\n' \
  "$ratio" "$target" "$verdict" "$ours" "$ours_min" "$ours_max" "$peer_name" "$peer" "$peer_min" "$peer_max" "$runs"
[ "$met" = 1 ]
