#!/usr/bin/env bash
# Runs the end-to-end tests of shared folders and of the files a run reads
# in a private mount namespace, on a fresh tmpfs that is sticky and
# world-writable as a system's /tmp, their temporary folders made there:
# root's runs and nobody's, each planting files for the other. The kernel's
# own protected_symlinks and protected_fifos are said first: where they are
# off, as on the machines this was written on, the tools' rule alone keeps
# the runs apart.
#
# usage: tests/filesystems/shared.sh SONABIND_E2E_TESTS
# Needs root (for the namespace, and to run the tools as nobody).
set -euo pipefail
if [ "${SONABIND_SHARED_NAMESPACE:-}" != 1 ]; then
  exec unshare --mount --propagation private \
    env SONABIND_SHARED_NAMESPACE=1 "$0" "$@"
fi
tests=$(realpath "$1")
echo "fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks)" \
  "fs.protected_fifos=$(cat /proc/sys/fs/protected_fifos)"
shared=$(mktemp -d)
mount -t tmpfs -o mode=1777 shared "$shared"
trap 'umount "$shared"; rmdir "$shared"' EXIT
TMPDIR=$shared "$tests" --gtest_brief=1 \
  --gtest_filter='SharedFolder*:Inputs.*:BankKeeping*:Robustness*:MistakesAsNobody*:SonafitAsNobody*'
