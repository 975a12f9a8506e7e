#!/usr/bin/env bash
# Checks the layer rule of doc/contributing.md on every include line of
# src/: a unit includes, by folder, only its own library and those below
# it, never a path that climbs out of its folder, and within its own
# folder by the bare file name. The build enforces the same (each
# library's include root holds only what it may see); this says which
# line breaks it, before anything is compiled.
#
# usage: tools/check_layers.sh   (from the checkout, or any folder in it)
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"

# What each folder of src/ may include, besides itself.
declare -A below=(
  [core]=""
  [frontend]="core"
  [sonabind]="core frontend"
  [sonadump]="core frontend"
  [sonafit]="core frontend"
)
# A tool's main speaks to the terminal too.
main_also="frontend"

broken=0
checked=0
while IFS= read -r file; do
  folder=$(basename "$(dirname "$file")")
  if [[ -z ${below[$folder]+set} ]]; then
    echo "check_layers: $file: src/$folder is no layer of doc/contributing.md"
    broken=1
    continue
  fi
  allowed=" ${below[$folder]} "
  [[ $(basename "$file") == main.cc ]] && allowed+="$main_also "
  while IFS= read -r line; do
    number=${line%%:*}
    path=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    checked=$((checked + 1))
    if [[ $path == *..* ]]; then
      echo "check_layers: $file:$number: \"$path\" climbs out of its folder"
      broken=1
    elif [[ $path == */* ]]; then
      used=${path%%/*}
      if [[ $used == "$folder" ]]; then
        echo "check_layers: $file:$number: \"$path\" is in its own folder: include it as \"${path#*/}\""
        broken=1
      elif [[ $allowed != *" $used "* ]]; then
        echo "check_layers: $file:$number: src/$folder may not include src/$used (\"$path\")"
        broken=1
      fi
    elif [[ ! -e $(dirname "$file")/$path ]]; then
      echo "check_layers: $file:$number: \"$path\" is not in src/$folder"
      broken=1
    fi
  done < <(grep -n '^#include "' "$file" || true)
done < <(git ls-files 'src/*.cc' 'src/*.h')

[[ $broken == 0 ]] || exit 1
echo "check_layers: $checked include lines keep to the layers"
