#!/usr/bin/env bash
# Bytes a first scan reads from the disk, against the bytes that prove its
# groups.
#
#   bash bench/read_bytes.sh [BUILD_DIR] [WORK_DIR] [TREE ...]
#        (defaults: build, /tmp/pm-bench, WORK_DIR/tree and WORK_DIR/small1m)
#
# Root only: the page cache is dropped (sync; echo 3 > /proc/sys/vm/drop_caches)
# before two runs per tree, a `find` and the scan. That slows everyone else
# on the machine for a while: run it when nobody is measuring.
#
# The trees are those of run_bench.sh (run it once first, or give trees of
# your own). SCAN=PATH measures another build of peltomarvish-scan.
#
# The bound, in 4 KiB pages (the least a disk reads of a file):
#   walk        what `find TREE -printf '%s\n'` reads with the cache dropped
#   duplicates  every page of every file that has a copy
#   others      for every other file whose size another file shares, its
#               pages up to the first byte where it differs from every other
#               file of its size: one page for most, more for files that
#               share their beginning with another
# and, as the issue that asked for it counted it, the walk, the duplicates
# and one page for every other file of a shared size.
#
# The scan runs twice per tree (PM_BENCH_MODES picks): with --no-cache, and
# as a first scan with the content cache on (a new home: the cache starts
# empty and is written).
# The scan's bytes are /usr/bin/time's %I (512-byte blocks). Its rows are
# compared with a scan of the warm tree (same build, --no-cache) and its
# groups with groups made here from the files' sizes and `sha256sum`: both
# must be the same. The grouping of a tree is kept in WORK_DIR (NAME.proof)
# for later runs.

set -u
set -o pipefail

BUILD_DIR=${1:-build}
WORK_DIR=${2:-/tmp/pm-bench}
shift 2 2> /dev/null || shift $#
TREES=("$@")
[ ${#TREES[@]} -gt 0 ] || TREES=("$WORK_DIR/tree" "$WORK_DIR/small1m")
SCAN=${SCAN:-$BUILD_DIR/peltomarvish-scan}
SETTINGS="$WORK_DIR/size-crc.settings"
TARGET=1.10

say() { printf '%s\n' "$*" >&2; }
die() { say "read_bytes: $*"; exit 1; }

[ -x "$SCAN" ] || die "no $SCAN: build it first (cmake --build $BUILD_DIR --target peltomarvish-scan)"
[ -w /proc/sys/vm/drop_caches ] || die "dropping the page cache needs root"
[ -x /usr/bin/time ] || die "needs /usr/bin/time"
mkdir -p "$WORK_DIR" || die "cannot create $WORK_DIR"

# Compare size and CRC-32, name off, every file (as run_bench.sh writes it).
if [ ! -f "$SETTINGS" ]; then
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
fi

drop_cache() { sync; echo 3 > /proc/sys/vm/drop_caches; }
# cold_bytes OUT CMD...: the bytes CMD reads from the disk, the cache dropped
# first; what CMD prints goes to OUT.
cold_bytes() {
  local out=$1
  shift
  drop_cache
  /usr/bin/time -f '%I' -o "$WORK_DIR/read_bytes.time" "$@" > "$out" 2> /dev/null || return 1
  tail -n 1 "$WORK_DIR/read_bytes.time" | awk '{ printf "%.0f", $1 * 512 }'
}
gb() { awk -v b="$1" 'BEGIN { printf "%.3f GB", b / 1e9 }'; }

# The scan's rows as sorted groups of sorted paths, one group a line.
groups_of_tsv() {
  python3 - "$1" << 'PY'
import sys
groups, group = [], None
for line in open(sys.argv[1], 'rb'):
    c = line.rstrip(b'\n').split(b'\t')
    if c[0] == b'/*' and len(c) > 1 and c[1].startswith(b'Group '):
        group = []
        groups.append(group)
    elif c[0] in (b' ', b'*') and len(c) >= 7 and group is not None:
        group.append(c[6])
out = sorted(b'\t'.join(sorted(g)) for g in groups if g)
sys.stdout.buffer.write(b''.join(g + b'\n' for g in out))
PY
}

# The independent grouping and the proof's pages of one tree, kept in
# WORK_DIR/NAME.proof: "walk-free" figures (bytes) and the groups.
prove() {  # tree, proof file, groups file
  local tree=$1 proof=$2 groups=$3 list
  list=$(mktemp)
  say "  grouping $tree by size and sha256sum"
  find "$tree" -type f -printf '%s\t%p\n' |
    awk -F'\t' '{ n[$1]++; line[NR] = $0; size[NR] = $1 }
      END { for (i = 1; i <= NR; i++) if (n[size[i]] > 1) print line[i] }' > "$list.sizes"
  cut -f2- "$list.sizes" | tr '\n' '\0' | xargs -0 -r sha256sum > "$list.sums" || return 1
  python3 - "$list.sizes" "$list.sums" "$proof" "$groups" << 'PY'
import collections, sys
PAGE = 4096
def pages(n):
    return (n + PAGE - 1) // PAGE * PAGE
size = {}
for line in open(sys.argv[1], 'rb'):
    s, p = line.rstrip(b'\n').split(b'\t', 1)
    size[p] = int(s)
digest = {}
for line in open(sys.argv[2], 'rb'):
    h, p = line.rstrip(b'\n').split(b'  ', 1)
    digest[p] = h
by_content = collections.defaultdict(list)
for p, s in size.items():
    by_content[(s, digest[p])].append(p)
dups = [sorted(v) for v in by_content.values() if len(v) > 1]
in_dup = {p for g in dups for p in g}
dup_pages = sum(pages(size[p]) for p in in_dup)
dup_bytes = sum(size[p] for p in in_dup)

# The others: a file whose first page no other file of its size shares
# differs within it; the rest are compared to find where they part.
heads = {}
def first_page(p):
    if p not in heads:
        with open(p, 'rb') as f:
            heads[p] = f.read(PAGE)
    return heads[p]
def common_prefix(a, b):
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        at = 0
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                n = min(len(x), len(y))
                return at + next((i for i in range(n) if x[i] != y[i]), n)
            if not x:
                return at
            at += len(x)
others = collections.defaultdict(list)
for p, s in size.items():
    if p not in in_dup and s > 0:
        others[s].append(p)
other_pages = 0
simple_pages = 0
late_files = 0
copies_of_size = collections.defaultdict(list)
for g in dups:
    copies_of_size[size[g[0]]].append(g[0])
for s, ps in others.items():
    # Against the copies of its size too: a file may share its beginning
    # with a duplicate group's files.
    rivals = ps + copies_of_size[s]
    starts = collections.Counter(first_page(q) for q in rivals) if pages(s) > PAGE else {}
    for p in ps:
        simple_pages += PAGE
        if pages(s) == PAGE:
            other_pages += PAGE
            continue
        if starts[first_page(p)] < 2:
            other_pages += PAGE
            continue
        same_start = [q for q in rivals if q != p and first_page(q) == first_page(p)]
        late_files += 1
        apart = max(common_prefix(p, q) for q in same_start)
        other_pages += min(pages(apart + 1), pages(s))
with open(sys.argv[3], 'w') as f:
    f.write(f"{dup_bytes} {dup_pages} {other_pages} {simple_pages} {len(in_dup)} "
            f"{sum(len(v) for v in others.values())} {late_files}\n")
with open(sys.argv[4], 'wb') as f:
    for g in sorted(dups):
        f.write(b'\t'.join(g) + b'\n')
PY
  local rc=$?
  rm -f "$list" "$list.sizes" "$list.sums"
  return $rc
}

printf '%-12s %-12s %-12s %-12s %-12s %-12s %-8s %-8s %s\n' tree walk duplicates others \
  bound "scan read" ratio simple results >&2
for tree in "${TREES[@]}"; do
  [ -d "$tree" ] || die "no tree $tree (run bench/run_bench.sh first)"
  name=$(basename "$tree")
  proof="$WORK_DIR/$name.proof" groups="$WORK_DIR/$name.groups"
  stamp="$(cat "$tree.done" 2> /dev/null)"
  if [ ! -f "$proof" ] || [ "$(cat "$proof.stamp" 2> /dev/null)" != "$stamp" ] || [ -z "$stamp" ]; then
    prove "$tree" "$proof" "$groups" || die "cannot group $tree"
    printf '%s' "$stamp" > "$proof.stamp"
  fi
  read -r dup_bytes dup_pages other_pages simple_pages dup_files other_files late_files < "$proof"

  say "  $tree: warm scan for the rows"
  "$SCAN" --settings "$SETTINGS" --no-cache --tsv "$tree" > "$WORK_DIR/$name.warm.tsv" 2> /dev/null ||
    die "the warm scan failed"
  say "  $tree: find with the cache dropped"
  walk=$(cold_bytes /dev/null find "$tree" -printf '%s\n') || die "find failed"
  for mode in ${PM_BENCH_MODES:-no-cache first-cached}; do
  # no-cache: --no-cache; first-cached: the content cache on (the default)
  # in a new home, so the scan starts with an empty cache and writes it.
  case $mode in
    no-cache) scan_args=(--no-cache) scan_home=$HOME ;;
    first-cached) scan_args=() scan_home=$(mktemp -d "$WORK_DIR/home.XXXXXX") ;;
    *) die "unknown mode $mode" ;;
  esac
  say "  $tree: the scan ($mode) with the cache dropped"
  read_scan=$(HOME=$scan_home cold_bytes "$WORK_DIR/$name.cold.tsv" "$SCAN" --settings "$SETTINGS" \
    "${scan_args[@]}" --tsv "$tree") || die "the scan failed"
  [ "$scan_home" = "$HOME" ] || rm -rf "$scan_home"
  bound=$((walk + dup_pages + other_pages))
  simple=$((walk + dup_pages + simple_pages))

  results=same
  strip() { grep -v -e $'^/\\*\tScan Finished' -e $'^/\\*\tScan Time' "$1"; }
  if ! cmp -s <(strip "$WORK_DIR/$name.cold.tsv") <(strip "$WORK_DIR/$name.warm.tsv"); then
    results="DIFFER(warm scan)"
  elif ! cmp -s <(groups_of_tsv "$WORK_DIR/$name.cold.tsv" | LC_ALL=C sort) <(LC_ALL=C sort "$groups"); then
    results="DIFFER(sha256sum)"
  fi
  ratio=$(awk -v a="$read_scan" -v b="$bound" 'BEGIN { printf "%.3f", a / b }')
  ratio_simple=$(awk -v a="$read_scan" -v b="$simple" 'BEGIN { printf "%.3f", a / b }')
  say "  $name: $dup_files files with a copy ($(gb "$dup_bytes"), $(gb "$dup_pages") in pages);" \
    "$other_files other files of a shared size, $late_files of them share their first page with another"
  printf '%-12s %-12s %-12s %-12s %-12s %-12s %-8s %-8s %s\n' "$name:$mode" "$(gb "$walk")" \
    "$(gb "$dup_pages")" "$(gb "$other_pages")" "$(gb "$bound")" "$(gb "$read_scan")" "$ratio" \
    "$ratio_simple" "$results"
  verdict=$(awk -v r="$ratio" -v t="$TARGET" 'BEGIN { print (r <= t ? "ok" : "MISSED") }')
  say "  scan / bound = $ratio (<= $TARGET: $verdict); scan / (walk + duplicates + one page per other) = $ratio_simple"
  done
done
