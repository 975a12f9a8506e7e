#!/usr/bin/env bash
# The cases that guest.sh runs inside its virtual machine, on the guest's
# own kernel: the scenario on vfat (checked with mtools too), exFAT and
# ext4 with case folding, and a full vfat disk.
#
# usage (in the guest): guest_cases.sh SONABIND SONADUMP
set -uo pipefail
sonabind=$1
sonadump=$2
scenario=$(dirname "$0")/scenario.py
work=$(mktemp -d)
failed=0
case_of() { "$@" || failed=1; }
for module in loop vfat exfat ext4 nls_utf8 nls_cp437 crc32c_generic; do
  modprobe "$module" 2>/dev/null
done

# image NAME SIZE MOUNT-OPTIONS MKFS...: a loop image mounted at $work/NAME.
image() {
  local name=$1 size=$2 options=$3
  shift 3
  truncate -s "$size" "$work/$name.img"
  "$@" "$work/$name.img" >/dev/null 2>&1
  mkdir -p "$work/$name"
  mount -o "loop${options:+,$options}" "$work/$name.img" "$work/$name"
}

# FAT as Linux mounts a stick: long names in UTF-8, 8.3 aliases beside.
image vfat 64M "iocharset=utf8" mkfs.vfat -n SONABIND
mkdir "$work/vfat/case"
case_of python3 "$scenario" cases "$work/vfat/case" "$sonabind" "$sonadump" \
  --label "vfat"
mkdir "$work/vfat/failed"
case_of python3 "$scenario" failed-commit "$work/vfat/failed" "$sonabind" \
  "$sonadump" --label "vfat, a failed commit"
umount "$work/vfat"
case_of python3 "$scenario" mtools "$work/vfat.img" case "$sonabind" \
  --label "FAT (mtools, after vfat)"

image exfat 64M "iocharset=utf8" mkfs.exfat
mkdir "$work/exfat/case"
case_of python3 "$scenario" cases "$work/exfat/case" "$sonabind" "$sonadump" \
  --label "exFAT"

# ext4 with case folding, as players of old games set up a folder.
image casefold 64M "" mkfs.ext4 -q -F -O casefold
mkdir "$work/casefold/case"
chattr +F "$work/casefold/case"
case_of python3 "$scenario" cases "$work/casefold/case" "$sonabind" "$sonadump" \
  --label "ext4 casefold"

image fullfat 2M "iocharset=utf8" mkfs.vfat
mkdir "$work/fullfat/case"
case_of python3 "$scenario" full "$work/fullfat/case" "$sonabind" \
  --label "full disk (vfat)"

exit "$failed"
