#!/usr/bin/env bash
# Runs the file-system scenario on the file systems that this host's kernel
# may lack, in a small virtual machine of Debian's own kernel: FAT (vfat,
# with long names and 8.3 aliases), exFAT, and ext4 with case folding. The
# guest sees the host's files read-only over 9p, so it runs the very
# binaries built here, and works on loop images in memory of its own.
#
# usage: tests/filesystems/guest.sh SONABIND SONADUMP
# Needs the Debian packages qemu-system-x86, linux-image-amd64,
# busybox-static, dosfstools, exfatprogs, e2fsprogs, mtools and python3.
# Runs under software emulation (TCG), which boots in seconds and behaves
# alike on every machine; set SONABIND_GUEST_ACCEL=kvm to try KVM.
set -euo pipefail
sonabind=$(realpath "$1")
sonadump=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
kernel=$(find /boot -maxdepth 1 -name 'vmlinuz-*' | sort -V | tail -1)
[ -n "$kernel" ] || { echo "guest: no kernel in /boot (linux-image-amd64)"; exit 1; }
version=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$version
[ -d "$modules" ] || { echo "guest: no $modules"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The initramfs: busybox, the modules that reach the host over 9p, and an
# init that mounts the host and runs the cases in it.
root=$work/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,host,modules}
cp /bin/busybox "$root/bin/busybox"
for tool in sh mount umount mkdir insmod poweroff sleep cat chroot echo; do
  ln -s busybox "$root/bin/$tool"
done
# The modules in the order they load, each before those that need it.
mapfile -t load < <(for module in virtio_pci 9pnet_virtio 9p; do
    modprobe -S "$version" --show-depends "$module"
  done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }')
[ ${#load[@]} -gt 0 ] || { echo "guest: no 9p modules in $modules"; exit 1; }
for n in "${!load[@]}"; do
  cp "${load[$n]}" "$root/modules/$(printf %02d "$n")-${load[$n]##*/}"
done
cat > "$root/init" <<EOF
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in /modules/*; do insmod "\$module"; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro host /host
for folder in proc sys dev; do mount --bind /\$folder /host/\$folder; done
# The host's /tmp stays in sight (a build may be there); the guest's own
# files go to a /run in its memory.
mount -t tmpfs -o size=768M run /host/run
echo "guest: cases" > /dev/console
TMPDIR=/run chroot /host /bin/bash "$here/guest_cases.sh" "$sonabind" "$sonadump" \
  > /dev/console 2>&1
echo "guest: status \$?" > /dev/console
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.gz"

accel=${SONABIND_GUEST_ACCEL:-tcg}
started=$(date +%s)
timeout 900 qemu-system-x86_64 -accel "$accel" -m 1536 -smp 2 -nographic \
  -no-reboot -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -nic none </dev/null >"$work/console" 2>&1 || true
# What the cases printed, without the firmware's and the kernel's lines.
tr -d '\r' < "$work/console" | sed -n '/guest: cases$/,/^guest: status/p' |
  sed '1d'
echo "guest: Debian's kernel $version under $accel, $(( $(date +%s) - started )) s"
grep -q '^guest: status 0$' <(tr -d '\r' < "$work/console")
