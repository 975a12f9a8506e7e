#!/usr/bin/env bash
# Times both tools side by side, in one run, with the floor of the same work:
# bench/floor_pack.c and bench/floor_extract.c make only the system calls
# that the job needs, with the same guarantees (an unnamed temporary, synced
# and renamed into place), and nothing else. cat and dd stand beside them.
#
# Three kinds of case: warm (every file in the page cache); cold, where
# bench/evict.c drops the clips' pages before each timed run (and, as root,
# everything cold: all the kernel's caches dropped); and a network share,
# bench/delayfs.c, a FUSE file system that waits 0.5 or 2 ms in each lookup,
# open and read, mounted in a private mount namespace (root and /dev/fuse;
# libfuse3-dev to build it). fio, where installed, measures the disk's own
# limit: random reads of 4 and 64 KiB, one at a time and 32 at once, from
# which each cold case gets the speed-up possible beside the one measured.
# bench/map_pack.c is a second floor for the warm cases, built another
# way. The warm, cold and share cases run again on two cores (taskset).
#
# usage: bench/bench.sh [SONABIND [BASELINE]]
#   SONABIND  the tool to time (default build/sonabind; sonadump is taken
#             from the same folder)
#   BASELINE  another build of sonabind (an older or unhardened one, say),
#             timed beside it in every case, with the sonadump beside it
# Needs hyperfine, GNU time and a C compiler (Debian packages hyperfine,
# time, gcc). The summary gives CPU time (user + system) and wall time as
# ratios to the yardstick, and the speed-up (the yardstick's wall time over
# the tool's), which the cold and share cases are judged by.
set -euo pipefail

# The share is mounted in a namespace of its own, which goes with the run.
if [ "$(id -u)" = 0 ] && [ -e /dev/fuse ] && [ -z "${SONABIND_BENCH_NAMESPACE:-}" ] &&
   command -v unshare >/dev/null; then
  exec unshare --mount --propagation private \
    env SONABIND_BENCH_NAMESPACE=1 "$0" "$@"
fi

tool=$(realpath "${1:-build/sonabind}")
dump=$(dirname "$tool")/sonadump
base=${2:+$(realpath "$2")}
base_dump=${base:+$(dirname "$base")/sonadump}
here=$(cd "$(dirname "$0")" && pwd)
for need in hyperfine /usr/bin/time cc; do
  command -v "$need" >/dev/null || { echo "bench: $need is missing" >&2; exit 1; }
done
work=$(mktemp -d)
cleanup() {
  if [ -n "${share_pid:-}" ]; then
    umount "$work/share" 2>/dev/null || true
    wait "$share_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cc -O2 -o floor_pack "$here/floor_pack.c"
cc -O2 -o floor_extract "$here/floor_extract.c"
cc -O2 -o map_pack "$here/map_pack.c"
cc -O2 -o evict "$here/evict.c"

# A list of the files in folder, shuffled by a fixed seed: a list that
# jumps about the disk, as a keeper's does.
shuffled() {
  find "$1" -name '*.WAV' | sed 's/\.WAV$//' |
    shuf --random-source=<(yes sonabind)
}

# 60 clips of 1,500 bytes, and lists that name them over and over.
for i in $(seq -w 0 59); do head -c 1500 /dev/urandom > "CLIP$i.WAV"; done
names() { for ((n = 0; n < $1; n++)); do printf 'CLIP%02d\r\n' $((n % 60)); done; }
names 60 > list60
names 1000 > list1k
names 100000 > list100k
for ((i = 0; i < 10; i++)); do cat list100k; done > list1m
sed 's/\r$/.WAV/' list60 > files60
# Distinct files, each cut from random bytes by one split: 1,000 clips of
# 50,000 bytes; 100,000 files of 100 bytes, named exactly and in lower
# case; 5,000 of them in a folder of their own.
mkdir big many fold
head -c $((1000 * 50000)) /dev/urandom |
  split -b 50000 -d -a 4 --additional-suffix=.WAV - big/B
head -c $((100000 * 100)) /dev/urandom |
  split -b 100 -d -a 6 --additional-suffix=.WAV - many/FILE
head -c $((5000 * 100)) /dev/urandom |
  split -b 100 -d -a 4 --additional-suffix=.WAV - fold/UPPER
seq -f 'big/B%04g' 0 999 | sed 's/$/\r/' > listbig
seq -f 'many/FILE%06g' 0 99999 > listmany
seq -f 'fold/UPPER%04g' 0 4999 > exact5k
tr 'A-Z' 'a-z' < exact5k > lower5k
for ((i = 0; i < 20; i++)); do cat lower5k; done > lower100k
# Folder and file both in another case than the disk's: FOLD/s0001 for
# fold/S0001.WAV.
mkdir cased
head -c $((5000 * 100)) /dev/urandom |
  split -b 100 -d -a 4 --additional-suffix=.WAV - cased/S
seq -f 'cased/S%04g' 0 4999 > casedexact
seq -f 'CASED/s%04g' 0 4999 > casedother
# For the cold cases: 100,000 files of 1,500 bytes, and 5,000 of 60,000
# bytes (the first 1,000 a case of their own), in a random order.
mkdir small large
head -c $((100000 * 1500)) /dev/urandom |
  split -b 1500 -d -a 6 --additional-suffix=.WAV - small/F
head -c $((5000 * 60000)) /dev/urandom |
  split -b 60000 -d -a 4 --additional-suffix=.WAV - large/L
shuffled small > listsmall
shuffled large > listlarge5k
head -1000 listlarge5k > listlarge1k
"$tool" list100k >/dev/null && mv MORSE.DAT bank100k
# 10,000 records of 1,500 bytes to extract.
head -c $((10000 * 1502)) bank100k > bank10k
# 1,000 WAVE clips of 50,000 bytes (16-bit mono noise at 11025 Hz) for the
# page: each a 44-byte header and 49,956 bytes of samples.
mkdir wave
printf 'RIFF\110\303\000\000WAVEfmt \020\000\000\000\001\000\001\000\021\053\000\000\042\126\000\000\002\000\020\000data\044\303\000\000' > wave/header
head -c $((1000 * 49956)) /dev/urandom |
  split -b 49956 -d -a 4 - wave/samples
for samples in wave/samples*; do
  cat wave/header "$samples" > "wave/W${samples#wave/samples}.WAV"
done
seq -f 'wave\W%04g' 0 999 > listwave
"$tool" listwave >/dev/null && mv MORSE.DAT bankwave
# 100,000 WAVE records of 1,500 bytes (8-bit mono at 8000 Hz) from 60
# clips, a keeper's bank as a listing names it: a format and seconds each.
printf 'RIFF\324\005\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\100\037\000\000\001\000\010\000data\260\005\000\000' > wave/short
for i in $(seq 0 59); do
  { cat wave/short; head -c 1456 /dev/urandom; } > "wave/S$i.WAV"
done
for i in $(seq 0 99999); do echo "wave\\S$((i % 60))"; done > listwave100k
"$tool" listwave100k >/dev/null && mv MORSE.DAT bankwave100k

summary=()
warmup=2
pin=()        # words before each timed command: taskset, for two cores
title_end=""  # and what the title then says
# compare TITLE RUNS NAME=COMMAND... : hyperfine without a shell, so each
# side pays only its own start-up; the first command is the one measured,
# the last the yardstick. $prepare, when set, runs before each timed run.
compare() {
  local title=$1$title_end runs=$2
  shift 2
  local args=() pair
  for pair in "$@"; do
    args+=(-n "${pair%%=*}" "${pin[*]:+${pin[*]} }${pair#*=}")
  done
  echo "== $title"
  hyperfine -N --output=./out --warmup "$warmup" --min-runs "$runs" \
    --max-runs "$runs" --style basic \
    ${prepare:+--prepare "$prepare"} --export-json result.json "${args[@]}" |
    grep -E '^Benchmark|Time \(mean|User:' || true
  # CPU time = user + system, per command, from hyperfine's JSON.
  local line
  line=$(awk -F': ' '
    BEGIN { n = 0 }
    /"command":/ { gsub(/[",]/, "", $2); name[n] = $2 }
    /"mean":/    { gsub(/,/, "", $2); wall[n] = $2 }
    /"user":/    { gsub(/,/, "", $2); user[n] = $2 }
    /"system":/  { gsub(/,/, "", $2); cpu[n] = user[n] + $2; n++ }
    END {
      printf "%-52s", title
      for (i = 0; i < n; i++) printf "  %s %.1f ms cpu %.1f ms wall", name[i], cpu[i] * 1000, wall[i] * 1000
      printf "  | cpu ratio %.2f, wall ratio %.2f, speed-up %.2f x", cpu[0] / cpu[n - 1], wall[0] / wall[n - 1], wall[n - 1] / wall[0]
      if (n == 3) printf "; against the baseline cpu %.2f, wall %.2f", cpu[0] / cpu[1], wall[0] / wall[1]
      printf "\n"
    }' title="$title" result.json)
  summary+=("$line")
}

# The disk's own limit: how many times more random reads of a block size
# it gives 32 at once than one at a time (fio, direct, on the bench's own
# disk), by block size: 4k for the small files, 64k for a 60,000-byte one.
declare -A disk_gives
disk_limit() {
  local bs=$1 terse one=0 many=0
  if ! terse=$(fio --output-format=terse --ioengine=io_uring --direct=1 \
      --rw=randread --bs="$bs" --size=256m --runtime=5 --time_based \
      --filename=fio.data --name=qd1 --iodepth=1 --name=qd32 --stonewall \
      --iodepth=32 2>fio.err); then
    echo "fio $bs: failed: $(tail -n 1 fio.err)"
    return
  fi
  read -r one many < <(awk -F';' '{ printf "%d ", $8 } END { print "" }' <<<"$terse")
  if [ "${one:-0}" -le 0 ] || [ -z "${many:-}" ]; then
    echo "fio $bs: no figures in its output"
    return
  fi
  disk_gives[$bs]=$(awk -v one="$one" -v many="$many" 'BEGIN { printf "%.2f", many / one }')
  echo "fio random $bs reads: $one a second one at a time, $many at 32 at once: ${disk_gives[$bs]} x"
}

# After a cold case of LIST, read in blocks of BS: the speed-up that the
# disk and the bank's own synced write leave possible. The floor's run
# warm is what no read-ahead can shorten (the list, the bank's write and
# sync, the calls); the rest, its waits for the disk one read at a time,
# could at best go as fast as the disk gives 32 at once.
possible() {
  local list=$1 bs=$2
  [ -n "${disk_gives[$bs]:-}" ] || return 0
  hyperfine -N --output=./out --warmup 1 --runs 3 --export-json warm.json \
    "${pin[*]:+${pin[*]} }./floor_pack $list" >/dev/null
  local line
  line=$(awk -F': ' -v gives="${disk_gives[$bs]}" '
    FNR == 1 { file++ }
    /"mean":/ { gsub(/,/, "", $2); if (file == 1) wall[n++] = $2; else warm = $2 }
    END {
      measured = wall[n - 1] / wall[0]
      best = wall[n - 1] / (warm + (wall[n - 1] - warm) / gives)
      printf "%.2f x of a possible %.2f x (%.0f%%; the floor warm %.0f ms, the disk %s x at %s)",
        measured, best, 100 * measured / best, warm * 1000, gives, bs
    }' bs="$bs" result.json warm.json)
  summary[${#summary[@]} - 1]+="; $line"
}

base_case() { [ -n "$base" ] && printf 'baseline=%s\n' "${1/#TOOL/$base}" || true; }
base_dump_case() { [ -n "$base" ] && printf 'baseline=%s\n' "${1/#DUMP/$base_dump}" || true; }

warm_cases() {
  mapfile -t b < <(base_case "TOOL list100k")
  compare "100,000 clips from 60 files" 10 "sonabind=$tool list100k" "${b[@]}" "floor=./floor_pack list100k"
  compare "100,000 clips from 60 files, the second floor" 10 "sonabind=$tool list100k" "map floor=./map_pack list100k"
  mapfile -t b < <(base_case "TOOL listbig")
  compare "1,000 distinct clips of 50,000 bytes" 20 "sonabind=$tool listbig" "${b[@]}" "floor=./floor_pack listbig"
  compare "1,000 distinct clips of 50,000 bytes, the second floor" 20 "sonabind=$tool listbig" "map floor=./map_pack listbig"
  mapfile -t b < <(base_case "TOOL listmany")
  compare "100,000 distinct files" 5 "sonabind=$tool listmany" "${b[@]}" "floor=./floor_pack listmany"
  compare "100,000 distinct files, the second floor" 5 "sonabind=$tool listmany" "map floor=./map_pack listmany"
  compare "5,000 names, folder and file in another case" 20 "other case=$tool casedother" "exact=$tool casedexact"
}

# Start-up and the smaller cases, on the full machine only: a taskset
# before them would weigh more than they do.
small_cases() {
  mapfile -t b < <(base_case "TOOL list60")
  compare "60 clips (start-up)" 1000 "sonabind=$tool list60" "${b[@]}" "floor=./floor_pack list60"
  compare "60 clips (start-up), the second floor" 1000 "sonabind=$tool list60" "map floor=./map_pack list60"
  compare "60 clips, cat as yardstick" 300 "sonabind=$tool list60" "cat=cat $(tr '\n' ' ' < files60)"
  compare "5,000 lower-case names vs exact ones" 20 "lower-case=$tool lower5k" "exact=$tool exact5k"
  compare "100,000 lower-case names, 5,000 files" 5 "100,000 names=$tool lower100k" "5,000 names=$tool lower5k"
  mapfile -t b < <(base_dump_case "DUMP --json bank100k")
  compare "sonadump: --json vs the listing" 10 "json=$dump --json bank100k" "${b[@]}" "listing=$dump bank100k"
  mapfile -t b < <(base_dump_case "DUMP --html bankwave")
  compare "sonadump: --html of 1,000 WAVE clips vs base64" 10 "html=$dump --html bankwave" "${b[@]}" "base64=base64 bankwave"
}

dump_cases() {
  mapfile -t b < <(base_dump_case "DUMP bank100k")
  compare "sonadump: listing 100,000 records vs dd" 10 "sonadump=$dump bank100k" "${b[@]}" "dd=dd if=bank100k of=/dev/null bs=256k"
  mapfile -t b < <(base_dump_case "DUMP bankwave100k")
  compare "sonadump: listing 100,000 WAVE records vs dd" 10 "sonadump=$dump bankwave100k" "${b[@]}" "dd=dd if=bankwave100k of=/dev/null bs=256k"
  prepare="rm -rf x"
  mapfile -t b < <(base_dump_case "DUMP -x x bank10k")
  compare "sonadump: -x of 10,000 clips vs the floor" 3 "sonadump=$dump -x x bank10k" "${b[@]}" "floor=sh -c 'mkdir x && exec ./floor_extract bank10k x'"
  compare "sonadump: -x of 10,000 clips vs no sync at all" 3 "sonadump=$dump -x x bank10k" "no sync=sh -c 'mkdir x && exec ./floor_extract --no-sync bank10k x'"
  unset prepare
}

# Cold: the clips' pages dropped before each run, their names kept.
cold_cases() {
  local warmup=0
  prepare="./evict small"
  mapfile -t b < <(base_case "TOOL listsmall")
  compare "cold: 100,000 files of 1,500 bytes, random order" 3 "sonabind=$tool listsmall" "${b[@]}" "floor=./floor_pack listsmall"
  possible listsmall 4k
  prepare="./evict large"
  mapfile -t b < <(base_case "TOOL listlarge1k")
  compare "cold: 1,000 files of 60,000 bytes" 5 "sonabind=$tool listlarge1k" "${b[@]}" "floor=./floor_pack listlarge1k"
  possible listlarge1k 64k
  mapfile -t b < <(base_case "TOOL listlarge5k")
  compare "cold: 5,000 files of 60,000 bytes" 3 "sonabind=$tool listlarge5k" "${b[@]}" "floor=./floor_pack listlarge5k"
  possible listlarge5k 64k
  if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    prepare="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
    mapfile -t b < <(base_case "TOOL listsmall")
    compare "everything cold: 100,000 files of 1,500 bytes" 3 "sonabind=$tool listsmall" "${b[@]}" "floor=./floor_pack listsmall"
    possible listsmall 4k
  else
    summary+=("everything cold$title_end: skipped, it takes root to drop the kernel's caches")
  fi
  unset prepare
}

# The share: the clips behind delayfs, the bank on the local disk.
make_share() {
  mkdir share source
  head -c $((10000 * 1500)) /dev/urandom |
    split -b 1500 -d -a 5 --additional-suffix=.WAV - source/F
  head -c $((1000 * 60000)) /dev/urandom |
    split -b 60000 -d -a 4 --additional-suffix=.WAV - source/L
  find source -name 'F*' | sed 's|^source|share|; s/\.WAV$//' |
    shuf --random-source=<(yes sonabind) > listshare10k
  find source -name 'L*' | sed 's|^source|share|; s/\.WAV$//' |
    shuf --random-source=<(yes sonabind) > listshare1k
}
share_cases() {
  local delay warmup=0
  for delay in 500 2000; do
    ./delayfs source share "$delay" &
    share_pid=$!
    for _ in $(seq 100); do mountpoint -q share && break; sleep 0.05; done
    mountpoint -q share || { echo "bench: delayfs did not mount"; return 1; }
    # Each run starts with nothing of the share in the kernel's caches.
    prepare="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
    compare "share, $delay us a call: 10,000 files of 1,500 bytes" 2 "sonabind=$tool listshare10k" "floor=./floor_pack listshare10k"
    compare "share, $delay us a call: 1,000 files of 60,000 bytes" 2 "sonabind=$tool listshare1k" "floor=./floor_pack listshare1k"
    unset prepare
    # A second run: the kernel still knows the names (for a minute, as
    # NFS and SMB clients keep them), and only the opens and reads wait.
    compare "share, $delay us a call, names known: 10,000 files of 1,500 bytes" 2 "sonabind=$tool listshare10k" "floor=./floor_pack listshare10k"
    printf 'share threads at the end: delayfs %s, the ring'"'"'s workers at most 256\n' \
      "$(ps -o nlwp= -p "$share_pid" | tr -d ' ')"
    umount share
    wait "$share_pid" || true
    share_pid=
  done
}
share=
if [ -z "${SONABIND_BENCH_NAMESPACE:-}" ]; then
  summary+=("share: skipped, it takes root, /dev/fuse and unshare to mount delayfs")
elif ! cc -O2 -o delayfs "$here/delayfs.c" $(pkg-config --cflags --libs fuse3 2>/dev/null) 2>/dev/null; then
  summary+=("share: skipped, delayfs needs libfuse3 to build (Debian package libfuse3-dev)")
else
  make_share
  share=yes
fi

echo "== the disk's own limit (fio, random reads, direct)"
if command -v fio >/dev/null; then
  disk_limit 4k
  disk_limit 64k
else
  echo "fio: not installed (Debian package fio); the cold cases go without their possible figures"
fi

warm_cases
small_cases
dump_cases
cold_cases
[ -z "$share" ] || share_cases

# The same cases on two cores, as a smaller machine has them.
if [ "$(nproc)" -gt 2 ] && command -v taskset >/dev/null; then
  pin=(taskset -c 0,1)
  title_end=", two cores"
  warm_cases
  dump_cases
  cold_cases
  [ -z "$share" ] || share_cases
  pin=()
  title_end=""
fi

echo
echo "== summary: the measured command against its yardstick"
printf '%s\n' "${summary[@]}"

echo
echo "== peak memory (maximum resident set, KiB)"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
for list in list1k list100k list1m listbig listmany lower5k lower100k; do
  printf 'sonabind %-12s %s\n' "$list" "$(peak "$tool" "$list")"
done
for list in listsmall listlarge5k; do
  ./evict small large
  printf 'sonabind %-12s %s (cold)\n' "$list" "$(peak "$tool" "$list")"
done
rm -rf x
printf 'sonadump %-12s %s\n' bank100k "$(peak "$dump" bank100k)"
printf 'sonadump %-12s %s\n' --json "$(peak "$dump" --json bank100k)"
printf 'sonadump %-12s %s\n' --html "$(peak "$dump" --html bankwave)"
printf 'sonadump %-12s %s\n' "-x" "$(peak "$dump" -x x bank10k)"
printf '%-21s %s\n' "cat" "$(peak cat CLIP00.WAV)"
printf '%-21s %s\n' "floor_pack" "$(peak ./floor_pack list100k)"
