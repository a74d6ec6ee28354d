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
// A pair is kept as the two folder numbers in one 64-bit key, in both
// directions (what a holds of b and what b holds of a differ); the relation
// needs both.
#include "list_text/folder_copies.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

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

// The folders met, each once, with its parent.
class FolderTable {
 public:
  // The number of the folder `dir` ("/a/b", "/" for the root), made with
  // those of the folders above it when new.
  std::int32_t folder(std::string_view dir) {
    auto found = index_.find(dir);
    if (found != index_.end()) return found->second;
    std::int32_t parent = -1;
    if (dir != "/") {
      const std::size_t slash = dir.rfind('/');
      if (slash != std::string_view::npos) parent = folder(slash == 0 ? "/" : dir.substr(0, slash));
    }
    const std::string_view kept = paths_.emplace_back(dir);
    const auto number = static_cast<std::int32_t>(parents_.size());
    parents_.push_back(parent);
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

  std::int32_t parent(std::int32_t f) const { return parents_[f]; }
  const std::string& path(std::int32_t f) const { return paths_[f]; }
  std::int64_t& listed(std::int32_t f) { return listed_[f]; }
  std::int64_t listed(std::int32_t f) const { return listed_[f]; }

 private:
  std::deque<std::string> paths_;  // never moves a text: the index holds views of them
  std::vector<std::int32_t> parents_;
  std::vector<std::int64_t> listed_;  // the listed files below each folder
  std::unordered_map<std::string_view, std::int32_t> index_;
};

struct Shared {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

bool named_like_backup(const std::string& folder, const std::string& other) {
  return below_backup_folder(folder + "/", common_folder({folder, other}));
}

}  // namespace

FolderCopies folder_copies(const std::vector<std::vector<RuleMember>>& groups,
                           const FolderFileCount& count) {
  FolderTable folders;
  std::unordered_map<std::uint64_t, Shared> shared;
  std::vector<std::vector<std::int32_t>> chains;
  std::vector<std::uint64_t> keys;
  for (const std::vector<RuleMember>& group : groups) {
    if (chains.size() < group.size()) chains.resize(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
      const std::int32_t own = folders.folder_of_file(group[i].path);
      if (own < 0) {
        chains[i].clear();
        continue;
      }
      folders.chain(own, chains[i]);
      for (std::int32_t f : chains[i]) ++folders.listed(f);
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
      keys.clear();
      const std::vector<std::int32_t>& ci = chains[i];
      for (std::size_t j = 0; j < group.size(); ++j) {
        if (j == i || one_file(group[i].identity, group[j].identity)) continue;
        const std::vector<std::int32_t>& cj = chains[j];
        std::size_t common = 0;
        while (common < ci.size() && common < cj.size() && ci[common] == cj[common]) ++common;
        for (std::size_t x = common; x < ci.size(); ++x) {
          for (std::size_t y = common; y < cj.size(); ++y) keys.push_back(pair_key(ci[x], cj[y]));
        }
      }
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      for (std::uint64_t key : keys) {
        Shared& s = shared[key];
        ++s.files;
        s.bytes += group[i].size;
      }
    }
  }

  FolderCopies result;
  result.unlisted_known = true;
  // Whether every file below `f` has a copy: all its listed files do
  // (`files`), and it holds no other file.
  std::unordered_map<std::int32_t, bool> no_unlisted;
  auto covered = [&](std::int32_t f, std::int64_t files) {
    if (files != folders.listed(f)) return false;
    if (!count) {
      result.unlisted_known = false;
      return true;
    }
    auto [it, added] = no_unlisted.emplace(f, true);
    if (added) {
      const std::int64_t all = count(folders.path(f));
      if (all < 0) result.unlisted_known = false;
      it->second = all <= files;
    }
    return it->second;
  };

  struct Found {
    std::int32_t a, b;
    FolderRelation relation;
    Shared from_a, from_b;
  };
  std::vector<Found> found;
  std::unordered_map<std::uint64_t, std::size_t> by_pair;  // both orders of a found pair
  for (const auto& [key, ab] : shared) {
    const auto a = static_cast<std::int32_t>(key >> 32);
    const auto b = static_cast<std::int32_t>(key & 0xFFFFFFFF);
    if (a > b) continue;  // each pair once: from its smaller number
    const Shared& ba = shared.at(pair_key(b, a));
    const bool a_covered = covered(a, ab.files), b_covered = covered(b, ba.files);
    Found f{a, b, FolderRelation::OVERLAP, ab, ba};
    if (a_covered && b_covered) {
      f.relation = FolderRelation::IDENTICAL;
    } else if (a_covered || b_covered) {
      f.relation = FolderRelation::INSIDE;
    }
    bool swap = false;
    if (f.relation == FolderRelation::INSIDE) {
      swap = b_covered;
    } else {
      const std::string &pa = folders.path(a), &pb = folders.path(b);
      const bool a_backup = named_like_backup(pa, pb), b_backup = named_like_backup(pb, pa);
      if (a_backup != b_backup) {
        swap = b_backup;
      } else if (ab.bytes != ba.bytes) {
        swap = ba.bytes > ab.bytes;
      } else if (pa.size() != pb.size()) {
        swap = pb.size() > pa.size();
      } else {
        swap = pb > pa;
      }
    }
    if (swap) {
      std::swap(f.a, f.b);
      std::swap(f.from_a, f.from_b);
    }
    by_pair.emplace(pair_key(f.a, f.b), found.size());
    by_pair.emplace(pair_key(f.b, f.a), found.size());
    found.push_back(f);
  }

  // Pairs that share the very same files both ways, one folder of the two
  // a level above in the one than in the other, say the same of different
  // folders. Of each such chain only the strongest relation is shown; among
  // equally strong ones, a folder every file of which has a copy is taken
  // as high as it goes (when Backup holds only Photos, "Backup identical
  // Photos"), any other as low (the folder that holds the copies, not the
  // one above it). So "Backup/Photos inside Photos" is shown, not "Backup
  // overlap Photos" beside it.
  auto same_files = [](const Found& low, const Found& up, bool up_a_is_low_a) {
    const Shared& ua = up_a_is_low_a ? up.from_a : up.from_b;
    const Shared& ub = up_a_is_low_a ? up.from_b : up.from_a;
    return ua.files == low.from_a.files && ua.bytes == low.from_a.bytes &&
           ub.files == low.from_b.files && ub.bytes == low.from_b.bytes;
  };
  auto strength = [](FolderRelation r) {
    return r == FolderRelation::IDENTICAL ? 2 : r == FolderRelation::INSIDE ? 1 : 0;
  };
  // Whether every file of `folder`, one side of `f`, has a copy on the other.
  auto covered_side = [](const Found& f, std::int32_t folder) {
    return f.relation == FolderRelation::IDENTICAL ||
           (f.relation == FolderRelation::INSIDE && f.a == folder);
  };
  std::vector<std::size_t> chain(found.size());
  for (std::size_t i = 0; i < chain.size(); ++i) chain[i] = i;
  auto root = [&](std::size_t i) {
    while (chain[i] != i) i = chain[i] = chain[chain[i]];
    return i;
  };
  // For each pair, the pairs of its chain one level up and one level down,
  // each with the folder that differs as it is in the upper pair.
  struct Step {
    std::size_t pair;
    std::int32_t upper_folder;
  };
  std::vector<std::vector<Step>> ups(found.size()), downs(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    const std::int32_t pa = folders.parent(f.a), pb = folders.parent(f.b);
    const std::int32_t up[2][3] = {{pa, f.b, pa}, {f.a, pb, pb}};
    for (const auto& [ua, ub, stepped] : up) {
      if (ua < 0 || ub < 0) continue;
      auto it = by_pair.find(pair_key(ua, ub));
      if (it == by_pair.end() || !same_files(f, found[it->second], found[it->second].a == ua))
        continue;
      ups[i].push_back({it->second, stepped});
      downs[it->second].push_back({i, stepped});
      chain[root(i)] = root(it->second);
    }
  }
  std::vector<int> strongest(found.size(), -1);
  for (std::size_t i = 0; i < found.size(); ++i) {
    int& s = strongest[root(i)];
    s = std::max(s, strength(found[i].relation));
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Found& f = found[i];
    const int own = strength(f.relation);
    if (own < strongest[root(i)]) continue;
    if (std::any_of(ups[i].begin(), ups[i].end(), [&](const Step& u) {
          const Found& q = found[u.pair];
          return strength(q.relation) == own && covered_side(q, u.upper_folder);
        }))
      continue;
    if (std::any_of(downs[i].begin(), downs[i].end(), [&](const Step& d) {
          return strength(found[d.pair].relation) == own && !covered_side(f, d.upper_folder);
        }))
      continue;
    // Folded into the pair of both parents when that implies it: the same
    // relation (for "inside", with the same side inside), or, below a pair
    // that is identical or inside, a stronger one: the identical year
    // folders of "Backup/Photos inside Photos". A child pair weaker than
    // its parents' (a year folder only partly copied in "Backup identical
    // Photos": moved files), or stronger than an overlap, is news and stays.
    const std::int32_t pa = folders.parent(f.a), pb = folders.parent(f.b);
    if (pa >= 0 && pb >= 0) {
      auto parent = by_pair.find(pair_key(pa, pb));
      if (parent != by_pair.end()) {
        const Found& p = found[parent->second];
        const bool turned = f.relation == FolderRelation::INSIDE &&
                            p.relation == FolderRelation::INSIDE && p.a != pa;
        const bool implied = p.relation == f.relation ||
                             (p.relation != FolderRelation::OVERLAP && own > strength(p.relation));
        if (implied && !turned) continue;
      }
    }
    result.pairs.push_back(
        {folders.path(f.a), f.relation, folders.path(f.b), f.from_a.files, f.from_a.bytes});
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
