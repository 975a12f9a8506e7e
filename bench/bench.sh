#!/usr/bin/env bash
# Times sonabind against cat on the same files, side by side in one run.
#
# usage: bench/bench.sh [SONABIND [BASELINE]]   (default: build/sonabind;
# sonadump is taken from the same folder). With BASELINE, another build of
# sonabind (an older or unhardened one, say) runs beside it in every case.
# Needs hyperfine and GNU time (Debian packages hyperfine and time).
set -euo pipefail

tool=$(realpath "${1:-build/sonabind}")
dump=$(dirname "$tool")/sonadump
if [ $# -ge 2 ]; then
  base_tool=$(realpath "$2")
  base_dump=$(dirname "$base_tool")/sonadump
fi
# The baseline's run of the same arguments: "base TOOL ARGS" -> hyperfine -n.
with_base() { [ -n "${base_tool:-}" ] && printf '%s\n' -n "baseline $1" "${2/#TOOL/$base_tool}" || true; }
with_base_dump() { [ -n "${base_dump:-}" ] && printf '%s\n' -n "baseline $1" "${2/#DUMP/$base_dump}" || true; }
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
mapfile -t b < <(with_base sonabind "TOOL list100k")
run 10 -n sonabind "$tool list100k" "${b[@]}" -n 'xargs cat' 'xargs -a files100k cat'
echo "== 60 clips"
mapfile -t b < <(with_base sonabind "TOOL list60")
run 500 -n sonabind "$tool list60" "${b[@]}" -n cat "cat $(tr '\n' ' ' < files60)"
echo "== 5,000 names in a folder of 5,000 files"
mapfile -t b < <(with_base 'lower-case names' "TOOL lower5k")
run 20 -n 'exact names' "$tool exact5k" -n 'lower-case names' "$tool lower5k" "${b[@]}"

echo "== listing a bank of 100,000 records"
"$tool" list100k >/dev/null
mv MORSE.DAT bank100k
mapfile -t b < <(with_base_dump sonadump "DUMP bank100k")
run 10 -n sonadump "$dump bank100k" "${b[@]}" -n 'cat' 'cat bank100k' -n 'dd (read only)' 'dd if=bank100k of=/dev/null bs=256k'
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
