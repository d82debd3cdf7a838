#!/usr/bin/env bash
# The installer's file work done by cp and bsdtar, to time it against: the
# read files and archives copied into DEST, each archive expanded there in
# the installer's order and then deleted.
# Usage: reference_install.sh SET_DIR DEST
set -euo pipefail

set_dir=$1
dest=$2

mkdir -p "$dest"
cp "$set_dir"/DISK1/* "$set_dir"/DISK2/* "$set_dir"/DISK3/* "$dest"/
cd "$dest"
bsdtar -xf KESTALY3.EXE
bsdtar -xf KESTALY2.EXE
rm KESTALY2.EXE KESTALY3.EXE
bsdtar -xf KESTALY1.EXE
rm KESTALY1.EXE
bsdtar -xf MANUALS.EXE
rm MANUALS.EXE
