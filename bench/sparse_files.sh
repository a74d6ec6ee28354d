#!/usr/bin/env bash
# Files with holes: three files of 5 GiB with 10 MB of data each (as virtual
# machine images and databases are), two of them copies, the third differing
# in one byte of its data, scanned with size and CRC-32 compared.
#
#   bash bench/sparse_files.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, /tmp/pm-bench)
#
# Takes 30 MB of disk (the holes take none; the file system must keep holes:
# ext4, XFS, btrfs, tmpfs do). Prints the median wall time of three scans
# (the data in the page cache: the holes are never read from a disk anyway)
# and checks the result: one group, the two copies; then one scan that
# removes one copy after comparing it byte for byte with the other (the files
# are written again at each run). SCAN=PATH measures another build of
# peltomarvish-scan.

set -u
set -o pipefail

BUILD_DIR=${1:-build}
WORK_DIR=${2:-/tmp/pm-bench}
SCAN=${SCAN:-$BUILD_DIR/peltomarvish-scan}
DIR="$WORK_DIR/sparse"
SETTINGS="$WORK_DIR/sparse.settings"

say() { printf '%s\n' "$*" >&2; }
die() { say "sparse_files: $*"; exit 1; }

[ -x "$SCAN" ] || die "no $SCAN: build it first"
mkdir -p "$DIR" || die "cannot create $DIR"

# Compare size and CRC-32, name off, every file.
python3 - "$SETTINGS" << 'PY' || die "cannot write $SETTINGS"
import struct, sys
rec = bytearray(26140)
rec[0:22] = b"*Pelto*Marvish*1.00*\t\f"
rec[24:26] = b"*\0"
for off, val in [(26052, 1), (26056, 1), (26060, 1), (26072, 1), (26076, 1), (26080, 1901),
                 (26084, 12), (26088, 31), (26092, 2999), (26104, 2), (26108, 99999)]:
    struct.pack_into("<i", rec, off, val)
open(sys.argv[1], "wb").write(rec)
PY

# The same 1 MB for a piece in every file (a fixed seed per piece).
piece() {
  python3 -c "import random, sys; r = random.Random($1); sys.stdout.buffer.write(r.randbytes(1000000))"
}
# Ten pieces of 1 MB of data, spread over 5 GiB; the rest holes.
make_sparse() {  # path, byte to write at the end of the last piece
  rm -f "$1"
  truncate -s 5G "$1" || return 1
  local k
  for k in 0 1 2 3 4 5 6 7 8 9; do
    piece "$k" | dd of="$1" bs=1M seek=$((k * 512 + 7)) conv=notrunc status=none || return 1
  done
  printf '%s' "$2" | dd of="$1" bs=1 seek=$(((9 * 512 + 7) * 1048576 + 999999)) conv=notrunc status=none
}
say "writing three files of 5 GiB with 10 MB of data each in $DIR"
make_sparse "$DIR/image-a" a || die "cannot write $DIR/image-a"
make_sparse "$DIR/image-b" a || die "cannot write $DIR/image-b"
make_sparse "$DIR/image-c" c || die "cannot write $DIR/image-c"
du -h --apparent-size "$DIR" >&2
du -h "$DIR" >&2

times=()
for run in 1 2 3; do
  t0=$(date +%s%N)
  "$SCAN" --settings "$SETTINGS" --no-cache --tsv "$DIR" > "$WORK_DIR/sparse.tsv" 2> /dev/null ||
    die "the scan failed"
  t1=$(date +%s%N)
  times+=($((t1 - t0)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[2] / 1e9 }')
rows=$(awk -F'\t' '$1 == " " { print $7 }' "$WORK_DIR/sparse.tsv" | sort | paste -sd ' ')
want="$DIR/image-a $DIR/image-b"
[ "$rows" = "$want" ] && result=same || result="WRONG: $rows"
printf '%-44s %s\n' "three 5 GiB files, 10 MB of data each (s)" "$median (target < 1)"
printf '%-44s %s\n' "rows" "$result"

# The same scan removing one copy: it is compared byte for byte with the
# copy that stays first (in a home of its own: the deletion log goes there).
mkdir -p "$WORK_DIR/sparse-home"
t0=$(date +%s%N)
HOME="$WORK_DIR/sparse-home" "$SCAN" --settings "$SETTINGS" --no-cache --keep first --apply delete \
  "$DIR" > "$WORK_DIR/sparse-apply.out" 2>&1 || die "the scan removing a copy failed"
t1=$(date +%s%N)
removed=$(grep -c '^deleted ' "$WORK_DIR/sparse-apply.out")
printf '%-44s %s\n' "the same, one copy compared and removed (s)" \
  "$(awk -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", t / 1e9 }') ($removed removed)"
