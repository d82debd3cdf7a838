#!/usr/bin/env bash
# Writes a large distribution set laid out as the demo set is (DISK1 to
# DISK3), its archives self-extracting ZIPs: the demo's DOS stub, then a ZIP
# written by Info-ZIP zip, its offsets moved by zip -A.
# Usage: make_large_set.sh DEMO_SET_DIR OUT_DIR
set -euo pipefail

demo=$1
out=$2
mib=$((1024 * 1024))

# Ledger-like lines with a random reference in each: text that deflates
# to about a fifth.
text_file() { # FILE BYTES
  local lines=$(($2 / 50))
  # The sources write more than is kept; their early end is no failure.
  { paste -d ' ' <(seq -f '%012g  LEDGER ENTRY  BALANCE CARRIED FORWARD' 1 "$lines") \
    <(base64 -w 12 /dev/urandom | head -n "$lines") || true; } | head -c "$2" >"$1"
}

random_file() { # FILE BYTES
  head -c "$2" /dev/urandom >"$1"
}

# archive NAME DISK PREFIX TEXT_FILES RANDOM_FILES: files of 6 MiB each,
# named from PREFIX so that no archive overwrites another's; the random ones
# in a subdirectory, so that the expansions make and meet a directory too.
archive() {
  local name=$1 disk=$2 prefix=$3 texts=$4 randoms=$5
  local members
  members=$(mktemp -d "$out/members.XXXXXX")
  mkdir -p "$members/DATA"
  for ((i = 1; i <= texts; i++)); do text_file "$members/$(printf '%sTX%04d.DBF' "$prefix" "$i")" $((6 * mib)); done
  for ((i = 1; i <= randoms; i++)); do random_file "$members/DATA/$(printf '%sRN%04d.BIN' "$prefix" "$i")" $((6 * mib)); done
  (cd "$members" && zip -q -r -6 ../archive.zip .)
  cat "$out/stub" "$out/archive.zip" >"$out/$disk/$name"
  zip -q -A "$out/$disk/$name"
  rm -rf "$members" "$out/archive.zip"
}

rm -rf "$out"
mkdir -p "$out/DISK1" "$out/DISK2" "$out/DISK3"

# The stub is what comes before the first local header of a demo archive.
stub_size=$(grep -obUaP 'PK\x03\x04' "$demo/DISK1/KESTALY1.EXE" | head -1 | cut -d: -f1)
head -c "$stub_size" "$demo/DISK1/KESTALY1.EXE" >"$out/stub"

for f in KT-FILES.DOC KT-FEATU.DOC KT-READ.ME KT-INVOI KT-LICEN.DOC; do
  text_file "$out/DISK1/$f" $((1 * mib))
done
archive KESTALY1.EXE DISK1 K1 24 12
archive KESTALY2.EXE DISK2 K2 8 4
archive KESTALY3.EXE DISK3 K3 8 4
archive MANUALS.EXE DISK3 MA 12 0
rm -f "$out/stub"
