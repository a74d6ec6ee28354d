#!/usr/bin/env bash
# The re-scan of an unchanged tree (content cache present) against a bare
# walk, `find TREE -printf '%s\n'`, on three shapes of tree:
#
#   tree        100,000 files / 4.3 GB, about 100 files a folder (run_bench.sh's)
#   small1m     1,000,000 small files / 1 GB, about 100 a folder (run_bench.sh's)
#   folders60k  60,000 files / 240 MB in 2,107 small folders of 27-30 files
#
#   bash bench/rescan_shapes.sh [BUILD_DIR] [WORK_DIR]   (defaults: build, /tmp/pm-bench)
#
# The first two trees are the ones run_bench.sh makes in WORK_DIR (made here
# the same way when missing); everything this script writes (its tools, the
# third tree, the settings, a home of its own per tree for the cache) goes to
# PM_BENCH_OUT (default WORK_DIR). Per tree: a first scan writes the cache;
# then the re-scan and find take turns, PAIRS times (PM_BENCH_PAIRS, 15), and
# the median of the pairs' ratios is the figure (a pair's two runs see the
# same machine, so a ratio holds when the machine's speed drifts).
# PM_BENCH_SHAPES picks trees (default "tree small1m folders60k").
#
# The results check: the re-scan's rows must be those of a scan without the
# cache (--no-cache), and its groups those that coreutils make (files of one
# size with one MD5 sum; PM_BENCH_COREUTILS=0 skips that, which reads every
# file whose size repeats).

set -u
set -o pipefail

BUILD_DIR=${1:-build}
WORK_DIR=${2:-/tmp/pm-bench}
OUT_DIR=${PM_BENCH_OUT:-$WORK_DIR}
BENCH_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PAIRS=${PM_BENCH_PAIRS:-15}
SHAPES=${PM_BENCH_SHAPES:-"tree small1m folders60k"}
COREUTILS=${PM_BENCH_COREUTILS:-1}
SEED=${PM_BENCH_SEED:-1}
TARGET=1.3

SCAN="$BUILD_DIR/peltomarvish-scan"
SETTINGS="$OUT_DIR/size-crc.settings"
LOG="$OUT_DIR/rescan.log"

say() { printf '%s\n' "$*" >&2; }
die() { say "rescan_shapes: $*"; exit 1; }

[ -x "$SCAN" ] || die "no $SCAN: build it first (cmake --build $BUILD_DIR --target peltomarvish-scan)"
mkdir -p "$OUT_DIR" || die "cannot create $OUT_DIR"
: > "$LOG"

# ---- Trees ----------------------------------------------------------------------
if [ ! -x "$OUT_DIR/gen_tree" ] || [ "$BENCH_SRC/gen_tree.cc" -nt "$OUT_DIR/gen_tree" ]; then
  say "compiling gen_tree"
  g++ -O2 -std=c++20 "$BENCH_SRC/gen_tree.cc" -o "$OUT_DIR/gen_tree" || die "cannot compile gen_tree"
fi

make_tree() {  # dir, files, bytes, extra gen_tree arguments...
  local dir=$1 files=$2 bytes=$3
  shift 3
  local want="files=$files bytes=$bytes seed=$SEED${*:+ $*}"
  if [ -d "$dir" ] && [ -f "$dir.done" ] && [ "$(cat "$dir.done")" = "$want" ]; then
    return 0
  fi
  say "generating $dir ($want)"
  rm -rf "$dir" "$dir.done"
  "$OUT_DIR/gen_tree" "$dir" --files "$files" --total-bytes "$bytes" --seed "$SEED" "$@" \
    || die "gen_tree failed for $dir"
  printf '%s' "$want" > "$dir.done"
}

tree_of() {  # shape -> its directory, made when missing
  case $1 in
    tree) make_tree "$WORK_DIR/tree" 100000 4G && echo "$WORK_DIR/tree" ;;
    small1m) make_tree "$WORK_DIR/small1m" 1000000 1000M && echo "$WORK_DIR/small1m" ;;
    folders60k)
      make_tree "$OUT_DIR/folders60k" 60000 240M --per-dir 27-30 && echo "$OUT_DIR/folders60k" ;;
    *) die "unknown shape $1" ;;
  esac
}

# ---- Settings: compare size and CRC-32, name off (as run_bench.sh) -----------------
python3 - "$SETTINGS" <<'PY' || die "cannot write the settings file"
import struct, sys
rec = bytearray(26140)
rec[0:22] = b"*Pelto*Marvish*1.00*\t\f"
rec[24:26] = b"*\0"  # include every file
fields = [
    (26052, 1),  # same size
    (26056, 1),  # same CRC
    (26060, 1),  # display CRC
    (26072, 1), (26076, 1), (26080, 1901),    # earliest month, day, year
    (26084, 12), (26088, 31), (26092, 2999),  # latest month, day, year
    (26104, 2),      # smallest group
    (26108, 99999),  # largest group
]
for off, val in fields:
    struct.pack_into("<i", rec, off, val)
with open(sys.argv[1], "wb") as f:
    f.write(rec)
PY

# ---- The results check ---------------------------------------------------------------
# rows_of TSV: the rows but the two that tell when the scan ended.
rows_of() { grep -v -e $'^/\\*\tScan Finished\t' -e $'^/\\*\tScan Time \t' "$1"; }

# join_groups: "KEY<TAB>PATH" lines in, one line per key of two or more
# paths out, "|PATH|PATH..." with the paths sorted; the lines sorted.
join_groups() {
  LC_ALL=C sort -t $'\t' -k1,1 -k2,2 |
    awk -F '\t' '$1 != k { if (n > 1) print g; k = $1; g = ""; n = 0 }
                 { g = g "|" $2; ++n }
                 END { if (n > 1) print g }' | LC_ALL=C sort
}

# groups_of_tsv TSV: the groups of the scan's rows.
groups_of_tsv() {
  awk -F '\t' '/^\/\*\tGroup / { ++id; next } /^\/\*/ { next } { print id "\t" $7 }' "$1" |
    join_groups
}

# groups_of_coreutils TREE: the same from find, sort and md5sum alone: the
# files whose size repeats, grouped by size and MD5 sum.
groups_of_coreutils() {
  local sizes="$OUT_DIR/coreutils.sizes.tmp"
  find "$1" -type f -printf '%s\t%p\n' |
    awk -F '\t' '{ n[$1]++; p[NR] = $0 }
                 END { for (i = 1; i <= NR; ++i) { split(p[i], f, "\t"); if (n[f[1]] > 1) print p[i] } }' \
    > "$sizes"
  cut -f2- "$sizes" | xargs -d '\n' md5sum |
    awk -v sizes="$sizes" 'BEGIN { FS = "\t"; while ((getline line < sizes) > 0) {
                                     split(line, f, "\t"); size[substr(line, length(f[1]) + 2)] = f[1] } }
                           { sum = substr($0, 1, 32); path = substr($0, 35);
                             print size[path] "-" sum "\t" path }' |
    join_groups
  rm -f "$sizes"
}

# ---- Timing ----------------------------------------------------------------------------
now_ns() { date +%s%N; }

# pairs TREE HOME: the re-scan and find in turn, PAIRS times after one of
# each unmeasured; prints "median_rescan median_find median_ratio min max".
pairs() {
  local tree=$1 home=$2 i t0 t1 t2 rescan=() bare=() ratios=()
  HOME="$home" "$SCAN" --settings "$SETTINGS" --tsv "$tree" > /dev/null 2>> "$LOG" || return 1
  find "$tree" -printf '%s\n' > /dev/null
  for ((i = 0; i < PAIRS; ++i)); do
    t0=$(now_ns)
    HOME="$home" "$SCAN" --settings "$SETTINGS" --tsv "$tree" > /dev/null 2>> "$LOG" || return 1
    t1=$(now_ns)
    find "$tree" -printf '%s\n' > /dev/null
    t2=$(now_ns)
    rescan+=($((t1 - t0)))
    bare+=($((t2 - t1)))
    ratios+=("$(awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN { printf "%.4f", a / b }')")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  printf '%s %s %s %s %s\n' \
    "$(awk -v v="$(median "${rescan[@]}")" 'BEGIN { printf "%.3f", v / 1e9 }')" \
    "$(awk -v v="$(median "${bare[@]}")" 'BEGIN { printf "%.3f", v / 1e9 }')" \
    "$(median "${ratios[@]}")" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)"
}

# ---- Each shape -------------------------------------------------------------------------
rows=()
for shape in $SHAPES; do
  tree=$(tree_of "$shape") || exit 1
  home="$OUT_DIR/rescan-home-$shape"
  mkdir -p "$home/.PeltoMarvish"
  rm -f "$home/.PeltoMarvish/ContentCache"
  say "$shape: $tree"
  say "  first scan, writing the content cache"
  HOME="$home" "$SCAN" --settings "$SETTINGS" --tsv "$tree" > /dev/null 2>> "$LOG" ||
    die "the first scan of $tree failed; see $LOG"

  # Results: the re-scan's rows against a scan without the cache.
  HOME="$home" "$SCAN" --settings "$SETTINGS" --tsv "$tree" > "$OUT_DIR/rescan.tsv" 2>> "$LOG" ||
    die "the re-scan of $tree failed; see $LOG"
  "$SCAN" --settings "$SETTINGS" --no-cache --tsv "$tree" > "$OUT_DIR/nocache.tsv" 2>> "$LOG" ||
    die "the scan without the cache of $tree failed; see $LOG"
  rows_of "$OUT_DIR/rescan.tsv" > "$OUT_DIR/rescan.rows"
  rows_of "$OUT_DIR/nocache.tsv" > "$OUT_DIR/nocache.rows"
  if [ -s "$OUT_DIR/rescan.rows" ] && cmp -s "$OUT_DIR/rescan.rows" "$OUT_DIR/nocache.rows"; then
    same="same rows as --no-cache"
  else
    same="ROWS DIFFER from --no-cache"
  fi
  if [ "$COREUTILS" = 1 ]; then
    say "  grouping by size and MD5 sum with coreutils"
    groups_of_tsv "$OUT_DIR/rescan.tsv" > "$OUT_DIR/rescan.groups"
    groups_of_coreutils "$tree" > "$OUT_DIR/coreutils.groups"
    if [ -s "$OUT_DIR/rescan.groups" ] && cmp -s "$OUT_DIR/rescan.groups" "$OUT_DIR/coreutils.groups"; then
      same="$same, same $(wc -l < "$OUT_DIR/rescan.groups") groups as coreutils"
    else
      same="$same, GROUPS DIFFER from coreutils"
    fi
  fi
  say "  $same"

  say "  $PAIRS pairs: re-scan, then find -printf '%s\\n'"
  read -r t_rescan t_find ratio rmin rmax < <(pairs "$tree" "$home") ||
    die "a timed run failed; see $LOG"
  verdict=$(awk -v r="$ratio" -v t="$TARGET" 'BEGIN { print (r <= t ? "ok" : "MISSED") }')
  say "  re-scan ${t_rescan} s, find ${t_find} s: ${ratio} x (pairs ${rmin}-${rmax}) $verdict"
  rows+=("$(printf '%-12s %-9s %-9s %-7s %-13s %-7s %s' "$shape" "$t_rescan" "$t_find" \
    "$(printf '%.2f' "$ratio")" "$(printf '%.2f-%.2f' "$rmin" "$rmax")" "$verdict" "$same")")
done

printf '\n%-12s %-9s %-9s %-7s %-13s %-7s %s\n' "tree" "re-scan" "find" "ratio" "pairs" \
  "<= $TARGET" "results"
printf '%s\n' "${rows[@]}"
