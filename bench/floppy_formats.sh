#!/usr/bin/env bash
# A benchmark, run by hand: a set of three full 2.88 M floppy disks installed
# from raw images and from ImageDisk and Teledisk images of them (written by
# LibDsk's dsktrans), side by side. Prints the times and the ratio of the
# ImageDisk run to the raw one against the target of at most 1.2 times;
# exits 1 when it is missed.
# Usage: bench/floppy_formats.sh [--keep] [--runs N]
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
    *) echo "usage: bench/floppy_formats.sh [--keep] [--runs N]" >&2; exit 64 ;;
  esac
  shift
done

say() { printf '%s\n' "$*" >&2; }
calc() { python3 -c "print($1)"; }

missing=()
for tool in cmake g++ zip python3 mkfs.fat mcopy dsktrans hyperfine; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "bench/floppy_formats.sh: missing ${missing[*]}; install with:"
  say "  apt-get install -y cmake g++ zip python3 dosfstools mtools libdsk-utils hyperfine"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-floppy-bench.XXXXXX")
# shellcheck disable=SC2317  # called by the trap
cleanup() { if $keep; then say "work folder kept: $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

say "Building the Release program in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target kt-install >"$work/build.log" ||
  { cat "$work/build.log" >&2; exit 1; }
program=$build/kt-install
demo=$build/demo-set

# Ledger-like text that deflates to about a fifth, and noise that does not.
text_file() { # FILE BYTES
  local lines=$(($2 / 50))
  { paste -d ' ' <(seq -f '%012g  LEDGER ENTRY  BALANCE CARRIED FORWARD' 1 "$lines") \
    <(base64 -w 12 /dev/urandom | head -n "$lines") || true; } | head -c "$2" >"$1"
}
stub_size=$(grep -obUaP 'PK\x03\x04' "$demo/DISK1/KESTALY1.EXE" | head -1 | cut -d: -f1)
head -c "$stub_size" "$demo/DISK1/KESTALY1.EXE" >"$work/stub"
# archive NAME DISK PREFIX TEXT_KB NOISE_KB: a self-extracting ZIP of five
# text files and one of noise, a disk's worth at most.
archive() {
  local members=$work/members
  rm -rf "$members" && mkdir -p "$members/DATA"
  for i in 1 2 3 4 5; do text_file "$members/$3TX000$i.DBF" $(($4 * 1024 / 5)); done
  head -c $(($5 * 1024)) /dev/urandom >"$members/DATA/$3RN0001.BIN"
  (cd "$members" && zip -q -r -6 ../archive.zip .)
  cat "$work/stub" "$work/archive.zip" >"$work/set/$2/$1"
  zip -q -A "$work/set/$2/$1"
  rm -rf "$members" "$work/archive.zip"
}

say "Writing three 2.88 M disks and their ImageDisk and Teledisk images ..."
mkdir -p "$work/set/DISK1" "$work/set/DISK2" "$work/set/DISK3"
for f in KT-FILES.DOC KT-FEATU.DOC KT-READ.ME KT-INVOI KT-LICEN.DOC; do text_file "$work/set/DISK1/$f" 40000; done
archive KESTALY1.EXE DISK1 K1 6000 1100
archive KESTALY2.EXE DISK2 K2 7000 1300
archive KESTALY3.EXE DISK3 K3 3500 600
archive MANUALS.EXE DISK3 MA 3500 600
for n in 1 2 3; do
  mkfs.fat -C -g 2/36 -s 2 -r 240 -M 0xF0 "$work/disk$n.img" 2880 >/dev/null
  mcopy -i "$work/disk$n.img" "$work/set/DISK$n"/* ::/
  dsktrans -otype imd "$work/disk$n.img" "$work/disk$n.imd" >/dev/null 2>&1
  dsktrans -otype tele "$work/disk$n.img" "$work/disk$n.td0" >/dev/null 2>&1
done
set_of() { echo "A=$work/disk1.$1,$work/disk2.$1,$work/disk3.$1"; }
printf '%s\n' '<Enter><Enter><Enter><Enter>C<Enter><Enter><Disk A:2><Enter><Disk A:3><Enter><Enter><Enter>' \
  >"$work/install.keys"

# Each gives the same tree before anything is timed.
say "Checking one installation of each ..."
for kind in img imd td0; do
  mkdir -p "$work/C-$kind"
  "$program" --floppy "$(set_of $kind)" --hdd "C=$work/C-$kind" --keys "$work/install.keys" >/dev/null
done
diff -r "$work/C-img/KT" "$work/C-imd/KT" >/dev/null && diff -r "$work/C-img/KT" "$work/C-td0/KT" >/dev/null ||
  { say "bench/floppy_formats.sh: the trees differ"; exit 1; }
installed_mb=$(du -sm "$work/C-img/KT" | cut -f1)

say "Timing $runs installations of each ..."
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -rf '$work/C' && mkdir -p '$work/C'" \
  -n raw "'$program' --floppy '$(set_of img)' --hdd 'C=$work/C' --keys '$work/install.keys'" \
  -n imd "'$program' --floppy '$(set_of imd)' --hdd 'C=$work/C' --keys '$work/install.keys'" \
  -n td0 "'$program' --floppy '$(set_of td0)' --hdd 'C=$work/C' --keys '$work/install.keys'" >&2
read -r raw_median imd_median td0_median < <(python3 -c 'import json,sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print(*(r[n]["median"] for n in ("raw", "imd", "td0")))' "$work/times.json")

ratio=$(calc "'%.2f' % ($imd_median / $raw_median)")
td0_ratio=$(calc "'%.2f' % ($td0_median / $raw_median)")
met=$(calc "int($imd_median <= 1.2 * $raw_median)")
printf '%-30s %s\n' "installed" "$installed_mb MB from three 2.88 M disks (hyperfine, $runs runs each)"
printf '%-30s median %.3f s\n' "from raw images" "$raw_median"
printf '%-30s median %.3f s\n' "from ImageDisk images" "$imd_median"
printf '%-30s median %.3f s (%s x)\n' "from Teledisk images" "$td0_median" "$td0_ratio"
if [ "$met" = 1 ]; then verdict=ok; else verdict=MISSED; fi
printf '%-30s %s x   target <= 1.2 x   %s   (Teledisk: %s x)\n' "ImageDisk against raw" "$ratio" "$verdict" "$td0_ratio"
[ "$met" = 1 ]
