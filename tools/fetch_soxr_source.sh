#!/bin/sh
# Fetches libsoxr's sources, Debian's source package, into FOLDER, for the
# builds that make libsoxr themselves: the browser edition, Windows and the
# cross builds (cmake -DSONABIND_SOXR_SOURCE=FOLDER/libsoxr-0.1.3). Where
# apt knows no source packages, a deb-src entry for this machine's Debian
# release is added first; that takes root, and dpkg-dev unpacks them.
#
# usage: tools/fetch_soxr_source.sh FOLDER   (prints the sources' folder)
set -eu
folder=${1:?usage: tools/fetch_soxr_source.sh FOLDER}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
for found in "$folder"/libsoxr-*/src/soxr.h; do
  [ -e "$found" ] && { dirname "$(dirname "$found")"; exit 0; }
done
command -v dpkg-source >/dev/null ||
  { echo "fetch_soxr_source.sh: dpkg-dev unpacks the sources: apt-get install -y dpkg-dev" >&2; exit 1; }
if ! apt-get source --print-uris libsoxr >/dev/null 2>&1; then
  . /etc/os-release
  cat > /etc/apt/sources.list.d/sonabind-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME:?no Debian release in /etc/os-release}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
fi
cd "$folder"
# apt-get hands the download to its own user where it can; a folder that
# user may not write is no failure of the fetch.
apt-get source -qq libsoxr 2>&1 | grep -v 'Download is performed unsandboxed' >&2 || true
for found in "$folder"/libsoxr-*/src/soxr.h; do
  [ -e "$found" ] && { dirname "$(dirname "$found")"; exit 0; }
done
echo "fetch_soxr_source.sh: apt-get source libsoxr gave no sources in $folder" >&2
exit 1
