#!/usr/bin/env bash
# Runs the file-system scenario (scenario.py) on the file systems this
# kernel has, each on a loop image of its own in a private mount namespace,
# so that nothing is mounted outside it and everything goes when it ends:
# ext4, xfs, btrfs, tmpfs, overlayfs (its lower layer never touched), FAT
# through FUSE (fusefat, checked with mtools too), a full disk and a
# read-only remount.
#
# usage: tests/filesystems/host.sh SONABIND SONADUMP
# Needs root and the Debian packages xfsprogs, btrfs-progs, dosfstools,
# fusefat, mtools and python3.
set -euo pipefail
if [ "${SONABIND_FS_NAMESPACE:-}" != 1 ]; then
  exec unshare --mount --propagation private \
    env SONABIND_FS_NAMESPACE=1 "$0" "$@"
fi
sonabind=$(realpath "$1")
sonadump=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
scenario="$here/scenario.py"
work=$(mktemp -d)
cleanup() {
  # Unmount whatever is left under work, deepest first, then remove it.
  grep -o " $work[^ ]*" /proc/self/mounts | sort -r | while read -r point; do
    umount "$point" 2>/dev/null || fusermount -u "$point" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mount -t tmpfs scratch "$work"  # images and mounts live in this namespace
# shellcheck source=common.sh
. "$here/common.sh"
# Unmounts a FUSE file system, which may still be busy for a moment with
# the last run's files.
unmount_fuse() {
  for _ in $(seq 50); do
    fusermount -u "$1" 2>/dev/null && return
    sleep 0.1
  done
  fusermount -u "$1"
}

# fusefat_image NAME SIZE: a FAT image mounted through FUSE at $work/NAME,
# as fusefat mounts a stick's image, with an empty folder "case" in it.
fusefat_image() {
  truncate -s "$2" "$work/$1.img"
  mkfs.vfat -n SONABIND "$work/$1.img" >/dev/null
  mkdir -p "$work/$1"
  fusefat -o rw+ "$work/$1.img" "$work/$1" >/dev/null 2>&1
  mkdir "$work/$1/case"
}

for fs in ext4 xfs btrfs; do
  case $fs in
    ext4) image ext4 64M "" mkfs.ext4 -q -F ;;
    xfs) image xfs 320M "" mkfs.xfs -q -f ;;
    btrfs) image btrfs 128M "" mkfs.btrfs -q -f ;;
  esac
  case_of python3 "$scenario" cases "$work/$fs/case" "$sonabind" "$sonadump" \
    --label "$fs"
done

mkdir -p "$work/tmpfs"
mount -t tmpfs -o size=64M tmpfs "$work/tmpfs"
mkdir "$work/tmpfs/case"
case_of python3 "$scenario" cases "$work/tmpfs/case" "$sonabind" "$sonadump" \
  --label tmpfs

# overlayfs: the lower layer holds a folder, and must stay untouched.
mkdir -p "$work/lower/case" "$work/upper" "$work/overlay-work" "$work/overlay"
echo "lower" > "$work/lower/case/KEEP"
lower_before=$(cd "$work/lower" && find . -exec stat -c '%n %s %Y' {} + | sort)
mount -t overlay overlay -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/overlay-work" "$work/overlay"
case_of python3 "$scenario" cases "$work/overlay/case" "$sonabind" "$sonadump" \
  --label overlayfs
lower_after=$(cd "$work/lower" && find . -exec stat -c '%n %s %Y' {} + | sort)
if [ "$lower_before" != "$lower_after" ]; then
  echo "overlayfs: FAILED: the lower layer changed"
  failed=1
fi

# FAT through FUSE; then mtools reads the image as DOS would.
fusefat_image fat 64M
fat_cases "$work/fat" "$work/fat.img" "FAT (fusefat)" "FAT (mtools)" \
  unmount_fuse "$work/fat"

# A full disk: too small for the new bank.
image full 3M "" mkfs.ext4 -q -F -b 1024 -m 0
case_of python3 "$scenario" full "$work/full/case" "$sonabind" \
  --label "full disk (ext4)"

# A full FAT disk, which has no modes to keep either.
fusefat_image fullfat 2M
# fusefat tells a full disk as EPERM, which the run passes on.
case_of python3 "$scenario" full "$work/fullfat/case" "$sonabind" \
  --label "full disk (fusefat)" \
  --reason "Operation not permitted"
unmount_fuse "$work/fullfat"

# A read-only remount.
image readonly 16M "" mkfs.ext4 -q -F
python3 "$scenario" read-only-before "$work/readonly/case" "$sonabind" \
  >/dev/null
mount -o remount,ro "$work/readonly"
case_of python3 "$scenario" read-only "$work/readonly/case" "$sonabind" \
  --label "read-only remount (ext4)"

exit "$failed"
