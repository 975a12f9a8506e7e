#!/usr/bin/env bash
# Times sonabind against cat on the same files, side by side in one run.
#
# usage: bench/bench.sh [SONABIND]   (default: build/sonabind; sonadump is
# taken from the same folder)
# Needs hyperfine and GNU time (Debian packages hyperfine and time).
set -euo pipefail

tool=$(realpath "${1:-build/sonabind}")
dump=$(dirname "$tool")/sonadump
for need in hyperfine /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "bench: $need is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 60 clips of 1,500 bytes, and lists that name them over and over.
for i in $(seq -w 0 59); do head -c 1500 /dev/urandom > "CLIP$i.WAV"; done
names() { for ((n = 0; n < $1; n++)); do printf 'CLIP%02d\r\n' $((n % 60)); done; }
names 60 > list60
names 100000 > list100k
names 1000 > list1k
sed 's/\r$/.WAV/' list60 > files60
sed 's/\r$/.WAV/' list100k > files100k
for ((i = 0; i < 10; i++)); do cat list100k; done > list1m

# 5,000 upper-case files, named exactly and in lower case.
mkdir fold
for ((n = 0; n < 5000; n++)); do printf 'x' > "fold/UPPER$n.WAV"; done
for ((n = 0; n < 5000; n++)); do printf 'fold/UPPER%d\n' $n; done > exact5k
tr 'A-Z' 'a-z' < exact5k > lower5k

# No shell between hyperfine and the commands: both sides pay only their own
# start-up, and cat's output goes to a file as sonabind's bank does.
run() { hyperfine -N --output=./out --warmup 3 --min-runs "$1" --style basic "${@:2}"; }

echo "== 100,000 clips of 1,500 bytes"
run 10 -n sonabind "$tool list100k" -n 'xargs cat' 'xargs -a files100k cat'
echo "== 60 clips"
run 500 -n sonabind "$tool list60" -n cat "cat $(tr '\n' ' ' < files60)"
echo "== 5,000 names in a folder of 5,000 files"
run 20 -n 'exact names' "$tool exact5k" -n 'lower-case names' "$tool lower5k"

echo "== listing a bank of 100,000 records"
"$tool" list100k >/dev/null
mv MORSE.DAT bank100k
run 10 -n sonadump "$dump bank100k" -n 'cat' 'cat bank100k' -n 'dd (read only)' 'dd if=bank100k of=/dev/null bs=256k'
"$tool" list1k >/dev/null
mv MORSE.DAT bank1k

echo "== peak memory (maximum resident set, KiB)"
for list in list1k list100k list1m; do
  printf '%-10s %s\n' "$list" "$(/usr/bin/time -f %M "$tool" "$list" 2>&1 >/dev/null)"
done
for bank in bank1k bank100k; do
  printf 'sonadump %-10s %s\n' "$bank" "$(/usr/bin/time -f %M "$dump" "$bank" 2>&1 >/dev/null | tail -1)"
done
printf '%-10s %s\n' "cat" "$(/usr/bin/time -f %M cat CLIP00.WAV 2>&1 >/dev/null)"
