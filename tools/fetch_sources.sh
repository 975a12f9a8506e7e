#!/bin/sh
# Fetches the sources of the libraries that the browser edition, Windows
# and the cross builds make themselves, Debian's source packages, into
# FOLDER: libsoxr (cmake -DSONABIND_SOXR_SOURCE=FOLDER/libsoxr-0.1.3), and
# libsndfile with the codecs it reads with, libogg, libvorbis, flac, opus,
# mpg123 and lame (cmake -DSONABIND_SOUND_SOURCES=FOLDER). Where apt knows
# no source packages, a deb-src entry for this machine's Debian release is
# added first; that takes root, and dpkg-dev unpacks them. A package
# already unpacked there is kept.
#
# usage: tools/fetch_sources.sh FOLDER   (prints the folder, in full)
set -eu
folder=${1:?usage: tools/fetch_sources.sh FOLDER}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
packages="libsoxr libsndfile libogg libvorbis flac opus mpg123 lame"
command -v dpkg-source >/dev/null ||
  { echo "fetch_sources.sh: dpkg-dev unpacks the sources: apt-get install -y dpkg-dev" >&2; exit 1; }
unpacked() {
  for found in "$folder/$1"-*/debian; do
    [ -d "$found" ] && return 0
  done
  return 1
}
needed=""
for package in $packages; do
  unpacked "$package" || needed="$needed $package"
done
[ -z "$needed" ] && { echo "$folder"; exit 0; }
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
for package in $needed; do
  # apt-get hands the download to its own user where it can; a folder
  # that user may not write is no failure of the fetch. apt checks each
  # file it downloads against the archive's signed index; an upstream
  # signature that the mirror lacks (mpg123's) fails its unpacking, which
  # dpkg-source then does without it.
  apt-get source --download-only -qq "$package" 2>&1 |
    grep -v 'Download is performed unsandboxed' >&2 || true
  for dsc in "$package"_*.dsc; do
    [ -e "$dsc" ] && dpkg-source --no-check -x "$dsc" >/dev/null
  done
  unpacked "$package" ||
    { echo "fetch_sources.sh: apt-get source $package gave no sources in $folder" >&2; exit 1; }
done
echo "$folder"
