// How the pairs are found. Every folder of a member's path (its directory
// and each folder above it) is given a number once. For two members i and
// j of a group that are not one file, the folders the two paths share (from
// the root down to their lowest common folder) are below or above both, so
// they make no pair; every folder of i's path below that common folder,
// taken with every folder of j's path below it, makes a pair (a, b) in which
// i has a copy. Each file counts once per pair however many copies it has
// there, so a member's pairs are sorted and made unique before they are
// counted. A group of k members costs k * (k - 1) walks of a few folders
// each: the list's 150,000 grouped files make a few million counts.
//
// Copies shuffled over a tree (as the benchmark tree's are) meet about a
// million pairs of folders, nearly all sharing a file or two. So a pair is
// one slot of an open-addressing table, both directions in it (what a holds
// of b and what b holds of a: the relation needs both), 32 bytes; what the
// folding needs of each pair is a few bytes beside it, and the pairs one
// level up are found again by their keys rather than kept.
#include "list_text/folder_copies.h"

#include <sys/mman.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "core/hard_links.h"

const char* folder_relation_name(FolderRelation relation) {
  switch (relation) {
    case FolderRelation::IDENTICAL:
      return "identical";
    case FolderRelation::INSIDE:
      return "inside";
    case FolderRelation::OVERLAP:
      break;
  }
  return "overlap";
}

namespace {

// The folders met, each once, with its parent, its depth, and the depth of
// the deepest folder of its path (itself included) named like a backup
// folder (-1: none).
class FolderTable {
 public:
  // The number of the folder `dir` ("/a/b", "/" for the root), made with
  // those of the folders above it when new.
  std::int32_t folder(std::string_view dir) {
    auto found = index_.find(dir);
    if (found != index_.end()) return found->second;
    std::int32_t parent = -1;
    std::size_t slash = std::string_view::npos;
    if (dir != "/") {
      slash = dir.rfind('/');
      if (slash != std::string_view::npos) parent = folder(slash == 0 ? "/" : dir.substr(0, slash));
    }
    const std::string_view kept = paths_.emplace_back(dir);
    const auto number = static_cast<std::int32_t>(parents_.size());
    const std::int32_t depth = parent < 0 ? 0 : depths_[parent] + 1;
    std::int32_t backup = parent < 0 ? -1 : backup_depths_[parent];
    if (slash != std::string_view::npos && is_backup_folder_name(dir.substr(slash + 1))) {
      backup = depth;
    }
    parents_.push_back(parent);
    depths_.push_back(depth);
    backup_depths_.push_back(backup);
    listed_.push_back(0);
    index_.emplace(kept, number);
    return number;
  }

  // The folder that holds a file, or -1 for a name without a folder.
  std::int32_t folder_of_file(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return -1;
    return folder(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  }

  // The folders of a file's path, from the root down to its own.
  void chain(std::int32_t folder, std::vector<std::int32_t>& out) const {
    out.clear();
    for (std::int32_t f = folder; f >= 0; f = parents_[f]) out.push_back(f);
    std::reverse(out.begin(), out.end());
  }

  // The depth of the lowest folder above (or at) both.
  std::int32_t common_depth(std::int32_t a, std::int32_t b) const {
    while (a != b) {
      if (depths_[a] >= depths_[b]) {
        a = parents_[a];
      } else {
        b = parents_[b];
      }
      if (a < 0 || b < 0) return -1;
    }
    return depths_[a];
  }

  // Whether `a` lies below a folder named like a backup folder that is
  // not above `b` too.
  bool named_like_backup(std::int32_t a, std::int32_t b) const {
    return backup_depths_[a] > common_depth(a, b);
  }

  std::size_t size() const { return parents_.size(); }
  std::int32_t parent(std::int32_t f) const { return parents_[f]; }
  std::int32_t depth(std::int32_t f) const { return depths_[f]; }
  const std::string& path(std::int32_t f) const { return paths_[f]; }
  std::int64_t& listed(std::int32_t f) { return listed_[f]; }
  std::int64_t listed(std::int32_t f) const { return listed_[f]; }

 private:
  std::deque<std::string> paths_;  // never moves a text: the index holds views of them
  std::vector<std::int32_t> parents_, depths_, backup_depths_;
  std::vector<std::int64_t> listed_;  // the listed files below each folder
  std::unordered_map<std::string_view, std::int32_t> index_;
};

// One pair of folders lo < hi: the files below each with a copy below the
// other, and their bytes.
struct PairSlot {
  std::uint64_t key = EMPTY;
  std::uint32_t files_lo = 0, files_hi = 0;
  std::int64_t bytes_lo = 0, bytes_hi = 0;
  static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
};

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  return (std::uint64_t{lo} << 32) | hi;
}

std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The table's slots, on 2 MB pages where the system has them: a million
// pairs looked up at random cost a page-table walk each on 4 KiB pages.
class SlotArray {
 public:
  SlotArray() = default;
  explicit SlotArray(std::size_t n) : size_(n) {
    // A small table (a list of a few thousand groups) stays on small pages.
    constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
    const bool large = n * sizeof(PairSlot) >= 4 * LARGE_PAGE;
    const std::size_t unit = large ? LARGE_PAGE : 4096;
    bytes_ = (n * sizeof(PairSlot) + unit - 1) / unit * unit + (large ? LARGE_PAGE : 0);
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    map_ = p;
    auto aligned = reinterpret_cast<std::uintptr_t>(p);
    if (large) {
      aligned = (aligned + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
      madvise(reinterpret_cast<void*>(aligned), bytes_ - LARGE_PAGE, MADV_HUGEPAGE);
    }
    data_ = reinterpret_cast<PairSlot*>(aligned);
    std::uninitialized_fill_n(data_, n, PairSlot{});
  }
  SlotArray(SlotArray&& other) noexcept { *this = std::move(other); }
  SlotArray& operator=(SlotArray&& other) noexcept {
    std::swap(map_, other.map_);
    std::swap(bytes_, other.bytes_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~SlotArray() {
    if (map_ != nullptr) munmap(map_, bytes_);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  PairSlot& operator[](std::size_t i) { return data_[i]; }
  const PairSlot& operator[](std::size_t i) const { return data_[i]; }
  const PairSlot* begin() const { return data_; }
  const PairSlot* end() const { return data_ + size_; }

 private:
  void* map_ = nullptr;
  std::size_t bytes_ = 0;
  PairSlot* data_ = nullptr;
  std::size_t size_ = 0;
};

class PairTable {
 public:
  static constexpr std::size_t NONE = ~std::size_t{0};

  PairSlot& at(std::uint64_t key) {
    if ((used_ + 1) * 10 > slots_.size() * 7) grow();
    const std::size_t i = place(key);
    if (slots_[i].key == PairSlot::EMPTY) {
      slots_[i].key = key;
      ++used_;
    }
    return slots_[i];
  }
  std::size_t find(std::uint64_t key) const {
    if (slots_.empty()) return NONE;
    const std::size_t i = place(key);
    return slots_[i].key == key ? i : NONE;
  }
  std::size_t capacity() const { return slots_.size(); }
  const PairSlot& operator[](std::size_t i) const { return slots_[i]; }

 private:
  std::size_t place(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = mixed(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i].key == key || slots_[i].key == PairSlot::EMPTY) return i;
    }
  }
  void grow() {
    SlotArray old(slots_.empty() ? 1024 : slots_.size() * 2);
    std::swap(old, slots_);
    for (const PairSlot& s : old) {
      if (s.key != PairSlot::EMPTY) slots_[place(s.key)] = s;
    }
  }
  SlotArray slots_;
  std::size_t used_ = 0;
};

struct Shared {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  bool operator==(const Shared&) const = default;
};

int strength(FolderRelation r) {
  return r == FolderRelation::IDENTICAL ? 2 : r == FolderRelation::INSIDE ? 1 : 0;
}

}  // namespace

FolderCopies folder_copies(const std::vector<std::vector<RuleMember>>& groups,
                           const FolderFileCount& count) {
  FolderTable folders;
  PairTable table;
  FolderCopies result;
  result.unlisted_known = true;

  // First the folders, the listed files below each, and for each folder
  // the depth of the highest folder some file below it has all its copies
  // in (a file with every copy in a folder has none outside it).
  std::vector<std::int32_t> own_folder;  // each member's folder, group after group
  std::vector<std::int32_t> inside_depth;
  std::vector<std::int32_t> ci, cj;
  for (const std::vector<RuleMember>& group : groups) {
    const std::size_t first = own_folder.size();
    for (const RuleMember& m : group) own_folder.push_back(folders.folder_of_file(m.path));
    inside_depth.resize(folders.size(), -1);
    for (std::size_t i = 0; i < group.size(); ++i) {
      const std::int32_t own = own_folder[first + i];
      if (own < 0) continue;
      folders.chain(own, ci);
      // The depth of the highest folder that holds this file and one of
      // its copies: it has a copy outside every folder below that one.
      std::int32_t highest_shared = std::numeric_limits<std::int32_t>::max() / 2;
      for (std::size_t j = 0; j < group.size(); ++j) {
        if (j == i || own_folder[first + j] < 0 || one_file(group[i].identity, group[j].identity)) {
          continue;
        }
        highest_shared = std::min(highest_shared, folders.common_depth(own, own_folder[first + j]));
      }
      for (std::int32_t f : ci) {
        ++folders.listed(f);
        auto& d = inside_depth[static_cast<std::size_t>(f)];
        d = std::max(d, highest_shared);
      }
    }
  }
  inside_depth.resize(folders.size(), -1);

  // Whether a folder may be covered by another (every file below it with a
  // copy there): every file below it has a copy outside it, and it holds
  // no file the list does not (asked of the disk once a folder). Without a
  // count, or where the disk cannot tell, only the listed files count.
  std::vector<std::uint8_t> coverable(folders.size(), 0);
  for (std::size_t f = 0; f < folders.size(); ++f) {
    const auto folder = static_cast<std::int32_t>(f);
    if (inside_depth[f] >= folders.depth(folder)) continue;
    if (!count) {
      result.unlisted_known = false;
      coverable[f] = 1;
      continue;
    }
    const std::int64_t all = count(folders.path(folder));
    if (all < 0) result.unlisted_known = false;
    coverable[f] = all <= folders.listed(folder) ? 1 : 0;
  }

  // Then the pairs. A pair of two folders neither of which may be covered
  // is an overlap; below the pair of the folders one level up it is folded
  // into that overlap (see below), so it is counted only where there is
  // none: right below the lowest folder the two share. Copies shuffled over
  // a tree then make the pairs of its top folders, not a million.
  std::vector<std::uint64_t> keys;  // ordered: a << 32 | b
  std::size_t at = 0;
  for (const std::vector<RuleMember>& group : groups) {
    const std::size_t first = at;
    at += group.size();
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (own_folder[first + i] < 0) continue;
      keys.clear();
      folders.chain(own_folder[first + i], ci);
      for (std::size_t j = 0; j < group.size(); ++j) {
        if (j == i || own_folder[first + j] < 0 || one_file(group[i].identity, group[j].identity)) {
          continue;
        }
        folders.chain(own_folder[first + j], cj);
        std::size_t common = 0;
        while (common < ci.size() && common < cj.size() && ci[common] == cj[common]) ++common;
        for (std::size_t x = common; x < ci.size(); ++x) {
          const bool a_coverable = coverable[static_cast<std::size_t>(ci[x])] != 0;
          for (std::size_t y = common; y < cj.size(); ++y) {
            if (!a_coverable && !coverable[static_cast<std::size_t>(cj[y])] &&
                (x != common || y != common)) {
              continue;
            }
            keys.push_back((std::uint64_t{static_cast<std::uint32_t>(ci[x])} << 32) |
                           static_cast<std::uint32_t>(cj[y]));
          }
        }
      }
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      for (std::uint64_t key : keys) {
        const auto a = static_cast<std::int32_t>(key >> 32);
        const auto b = static_cast<std::int32_t>(key & 0xFFFFFFFF);
        PairSlot& s = table.at(pair_key(a, b));
        if (a < b) {
          ++s.files_lo;
          s.bytes_lo += group[i].size;
        } else {
          ++s.files_hi;
          s.bytes_hi += group[i].size;
        }
      }
    }
  }
  own_folder = {};

  // Whether every file below `f` has a copy in the pair's other folder:
  // all its listed files do (`files`), and it holds no other file.
  auto covered = [&](std::int32_t f, std::int64_t files) {
    return files == folders.listed(f) && coverable[static_cast<std::size_t>(f)] != 0;
  };

  // Each pair's relation, and which of its two folders is A.
  const std::size_t slots = table.capacity();
  std::vector<std::uint8_t> relation(slots), a_is_lo(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    const PairSlot& s = table[i];
    if (s.key == PairSlot::EMPTY) continue;
    const auto lo = static_cast<std::int32_t>(s.key >> 32);
    const auto hi = static_cast<std::int32_t>(s.key & 0xFFFFFFFF);
    const bool lo_covered = covered(lo, s.files_lo), hi_covered = covered(hi, s.files_hi);
    FolderRelation r = FolderRelation::OVERLAP;
    if (lo_covered && hi_covered) {
      r = FolderRelation::IDENTICAL;
    } else if (lo_covered || hi_covered) {
      r = FolderRelation::INSIDE;
    }
    bool lo_first = true;
    if (r == FolderRelation::INSIDE) {
      lo_first = lo_covered;
    } else {
      const bool lo_backup = folders.named_like_backup(lo, hi);
      const bool hi_backup = folders.named_like_backup(hi, lo);
      if (lo_backup != hi_backup) {
        lo_first = lo_backup;
      } else if (s.bytes_lo != s.bytes_hi) {
        lo_first = s.bytes_lo > s.bytes_hi;
      } else if (folders.path(lo).size() != folders.path(hi).size()) {
        lo_first = folders.path(lo).size() > folders.path(hi).size();
      } else {
        lo_first = folders.path(lo) > folders.path(hi);
      }
    }
    relation[i] = static_cast<std::uint8_t>(r);
    a_is_lo[i] = lo_first ? 1 : 0;
  }
  auto rel = [&](std::size_t i) { return static_cast<FolderRelation>(relation[i]); };
  auto a_of = [&](std::size_t i) {
    const std::uint64_t key = table[i].key;
    return static_cast<std::int32_t>(a_is_lo[i] ? key >> 32 : key & 0xFFFFFFFF);
  };
  auto b_of = [&](std::size_t i) {
    const std::uint64_t key = table[i].key;
    return static_cast<std::int32_t>(a_is_lo[i] ? key & 0xFFFFFFFF : key >> 32);
  };
  // What the pair's folder `f` holds of the other, and the reverse.
  auto from = [&](std::size_t i, std::int32_t f) {
    const PairSlot& s = table[i];
    return static_cast<std::int32_t>(s.key >> 32) == f ? Shared{s.files_lo, s.bytes_lo}
                                                       : Shared{s.files_hi, s.bytes_hi};
  };
  auto to = [&](std::size_t i, std::int32_t f) {
    const PairSlot& s = table[i];
    return static_cast<std::int32_t>(s.key >> 32) == f ? Shared{s.files_hi, s.bytes_hi}
                                                       : Shared{s.files_lo, s.bytes_lo};
  };
  // Whether every file of `folder`, one side of pair i, has a copy on the other.
  auto covered_side = [&](std::size_t i, std::int32_t folder) {
    return rel(i) == FolderRelation::IDENTICAL ||
           (rel(i) == FolderRelation::INSIDE && a_of(i) == folder);
  };

  // Pairs that share the very same files both ways, one folder of the two
  // a level above in the one than in the other, say the same of different
  // folders. Of each such chain only the strongest relation is shown; among
  // equally strong ones, a folder every file of which has a copy is taken
  // as high as it goes (when Backup holds only Photos, "Backup identical
  // Photos"), any other as low (the folder that holds the copies, not the
  // one above it). So "Backup/Photos inside Photos" is shown, not "Backup
  // overlap Photos" beside it.
  //
  // For pair i, its pairs one level up with the same files: each with the
  // folder that differs as it is in the upper pair.
  auto for_each_up = [&](std::size_t i, auto&& visit) {
    const std::int32_t a = a_of(i), b = b_of(i);
    const std::int32_t pa = folders.parent(a), pb = folders.parent(b);
    const std::int32_t ups[2][3] = {{pa, b, pa}, {a, pb, pb}};
    for (const auto& [ua, ub, stepped] : ups) {
      if (ua < 0 || ub < 0) continue;
      const std::size_t u = table.find(pair_key(ua, ub));
      if (u == PairTable::NONE) continue;
      if (from(u, ua) == from(i, a) && to(u, ua) == to(i, a)) visit(u, stepped);
    }
  };
  std::vector<std::uint32_t> chain(slots);
  for (std::size_t i = 0; i < slots; ++i) chain[i] = static_cast<std::uint32_t>(i);
  auto root = [&](std::size_t i) {
    while (chain[i] != i) i = chain[i] = chain[chain[i]];
    return i;
  };
  for (std::size_t i = 0; i < slots; ++i) {
    if (table[i].key == PairSlot::EMPTY) continue;
    for_each_up(i, [&](std::size_t u, std::int32_t) {
      chain[root(i)] = static_cast<std::uint32_t>(root(u));
    });
  }
  std::vector<std::int8_t> strongest(slots, -1);
  for (std::size_t i = 0; i < slots; ++i) {
    if (table[i].key == PairSlot::EMPTY) continue;
    std::int8_t& s = strongest[root(i)];
    s = std::max<std::int8_t>(s, static_cast<std::int8_t>(strength(rel(i))));
  }
  std::vector<std::uint8_t> dropped(slots, 0);
  for (std::size_t i = 0; i < slots; ++i) {
    if (table[i].key == PairSlot::EMPTY) continue;
    const int own = strength(rel(i));
    if (own < strongest[root(i)]) dropped[i] = 1;
    for_each_up(i, [&](std::size_t u, std::int32_t stepped) {
      if (strength(rel(u)) != own) return;
      if (covered_side(u, stepped)) {
        dropped[i] = 1;  // the covered folder goes up
      } else {
        dropped[u] = 1;  // the other side stays low
      }
    });
  }
  chain = {};
  strongest = {};

  for (std::size_t i = 0; i < slots; ++i) {
    if (table[i].key == PairSlot::EMPTY || dropped[i]) continue;
    const std::int32_t a = a_of(i), b = b_of(i);
    const FolderRelation r = rel(i);
    // The relation of the pair (ua, ub), a folder of it one level above
    // one of this pair's: -1 when the two are no pair (one holds the
    // other); a pair not counted is an overlap (see above).
    const std::int32_t shared_depth = folders.common_depth(a, b);
    auto relation_up = [&](std::int32_t ua, std::int32_t ub, std::size_t& p) {
      p = PairTable::NONE;
      if (ua < 0 || ub < 0 || folders.depth(ua) <= shared_depth ||
          folders.depth(ub) <= shared_depth) {
        return -1;
      }
      p = table.find(pair_key(ua, ub));
      return p == PairTable::NONE ? static_cast<int>(FolderRelation::OVERLAP)
                                  : static_cast<int>(rel(p));
    };
    const std::int32_t pa = folders.parent(a), pb = folders.parent(b);
    std::size_t p = PairTable::NONE;
    // Folded into the pair of both parents when that implies it: the same
    // relation (for "inside", with the same side inside), or, below a pair
    // that is identical or inside, a stronger one: the identical year
    // folders of "Backup/Photos inside Photos". A child pair weaker than
    // its parents' (a year folder only partly copied in "Backup identical
    // Photos": moved files), or stronger than an overlap, is news and stays.
    if (const int up = relation_up(pa, pb, p); up >= 0) {
      const auto pr = static_cast<FolderRelation>(up);
      const bool turned = r == FolderRelation::INSIDE && pr == FolderRelation::INSIDE &&
                          p != PairTable::NONE && a_of(p) != pa;
      const bool implied = pr == r || (pr != FolderRelation::OVERLAP && strength(r) > strength(pr));
      if (implied && !turned) continue;
    }
    // Folded too into the pair one level up on one side when that implies
    // it: "A inside B" below "parent of A inside B" (every folder below a
    // covered folder is covered), and an overlap below an overlap, which
    // says no more than it (copies shuffled over a tree are one overlap
    // of its top folders, not a million of their subfolders).
    bool folded = false;
    const std::int32_t ups[2][3] = {{pa, b, pa}, {a, pb, pb}};
    for (const auto& [ua, ub, moved] : ups) {
      const int up = folded ? -1 : relation_up(ua, ub, p);
      if (up < 0) continue;
      const auto pr = static_cast<FolderRelation>(up);
      folded = (r == FolderRelation::OVERLAP && pr == FolderRelation::OVERLAP) ||
               (r == FolderRelation::INSIDE && moved == pa && p != PairTable::NONE &&
                covered_side(p, pa));
    }
    if (folded) continue;
    const Shared shared = from(i, a);
    result.pairs.push_back({folders.path(a), r, folders.path(b), shared.files, shared.bytes});
  }
  std::sort(result.pairs.begin(), result.pairs.end(), [](const FolderPair& x, const FolderPair& y) {
    if (x.bytes != y.bytes) return x.bytes > y.bytes;
    if (x.files != y.files) return x.files > y.files;
    if (x.a != y.a) return x.a < y.a;
    return x.b < y.b;
  });
  return result;
}

FolderTagPlan plan_folder_tags(std::string_view folder, const std::vector<RuleMember>& members,
                               const std::vector<std::string>& protected_folders,
                               const KeepCheck& may_keep) {
  FolderTagPlan plan;
  std::vector<const RuleMember*> below, kept_outside;
  bool any_outside = false;
  for (const RuleMember& m : members) {
    if (is_below(m.path, folder)) {
      below.push_back(&m);
    } else {
      any_outside = true;
      if (!m.tagged && (!may_keep || may_keep(m))) kept_outside.push_back(&m);
    }
  }
  const bool any_untagged_below =
      std::any_of(below.begin(), below.end(), [](const RuleMember* m) { return !m->tagged; });
  if (!any_untagged_below) return plan;  // NONE_BELOW
  if (!any_outside) {
    plan.outcome = FolderTagPlan::ALL_BELOW;
    return plan;
  }
  for (const RuleMember* m : below) {
    if (m->tagged) continue;
    if (std::any_of(protected_folders.begin(), protected_folders.end(),
                    [&](const std::string& p) { return is_below(m->path, p); })) {
      continue;
    }
    const bool has_copy =
        std::any_of(kept_outside.begin(), kept_outside.end(),
                    [&](const RuleMember* o) { return !one_file(m->identity, o->identity); });
    if (has_copy) plan.tag.push_back(m->row);
  }
  plan.outcome = plan.tag.empty() ? FolderTagPlan::NO_COPY_KEPT : FolderTagPlan::TAGGED;
  return plan;
}

void FolderTagSummary::add(const FolderTagPlan& plan, const std::vector<RuleMember>& members) {
  switch (plan.outcome) {
    case FolderTagPlan::TAGGED:
      ++groups;
      files += plan.tag.size();
      for (std::size_t row : plan.tag) {
        for (const RuleMember& m : members) {
          if (m.row == row) bytes += m.size;
        }
      }
      break;
    case FolderTagPlan::ALL_BELOW:
      ++all_below;
      break;
    case FolderTagPlan::NO_COPY_KEPT:
      ++no_copy_kept;
      break;
    case FolderTagPlan::NONE_BELOW:
      break;
  }
}

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
  return thousands(static_cast<std::int64_t>(n)) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string FolderTagSummary::tagged_line() const {
  return "Tagged " + counted(files, "file", "files") + " in " + counted(groups, "group", "groups") +
         " (" + thousands(bytes) + " bytes)";
}

std::string FolderTagSummary::left_alone_line() const {
  std::string line;
  if (all_below > 0) {
    line += counted(all_below, "group", "groups") + " with every copy in this folder left alone";
  }
  if (no_copy_kept > 0) {
    if (!line.empty()) line += "; ";
    line +=
        counted(no_copy_kept, "group", "groups") + " without an untagged copy elsewhere left alone";
  }
  return line;
}
