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
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
for module in loop vfat exfat ext4 nls_utf8 nls_cp437 crc32c_generic; do
  modprobe "$module" 2>/dev/null
done

# FAT as Linux mounts a stick: long names in UTF-8, 8.3 aliases beside.
image vfat 64M "iocharset=utf8" mkfs.vfat -n SONABIND
fat_cases "$work/vfat" "$work/vfat.img" vfat "FAT (mtools, after vfat)" \
  umount "$work/vfat"

image exfat 64M "iocharset=utf8" mkfs.exfat
case_of python3 "$scenario" cases "$work/exfat/case" "$sonabind" "$sonadump" \
  --label "exFAT"

# ext4 with case folding, as players of old games set up a folder.
image casefold 64M "" mkfs.ext4 -q -F -O casefold
chattr +F "$work/casefold/case"
case_of python3 "$scenario" cases "$work/casefold/case" "$sonabind" "$sonadump" \
  --label "ext4 casefold"

image fullfat 2M "iocharset=utf8" mkfs.vfat
case_of python3 "$scenario" full "$work/fullfat/case" "$sonabind" \
  --label "full disk (vfat)"

exit "$failed"
