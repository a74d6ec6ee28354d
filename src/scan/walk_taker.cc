#include "scan/walk_taker.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/scan_channel.h"
#include "scan/row_format.h"
#include "scan/walk.h"
#include "scan/walk_folder_files.h"

namespace {

using namespace walk_batch;

// An "Access Denied" message is worth a wait for the label mailbox: no
// denied directory goes untold because another was told just before.
constexpr int DENIED_WAIT_MS = 2000;
// How long an "Access Denied" message stays before the counts come back.
constexpr std::chrono::seconds DENIED_SHOWN{3};
using Clock = std::chrono::steady_clock;

// The half that everything else sees: goes through what the lister found
// and counts, tells, filters and files it.
class Taker : public WalkTaker {
 public:
  explicit Taker(ScanContext& ctx) : ctx_(ctx), o_(ctx.options) {
    path_.reserve(PATH_MAX);
    file_path_.reserve(PATH_MAX);
    key_.reserve(256);
    // The local date of a file is worked out only where it can matter: in
    // the key, or near a bound of the date filter. Local time differs from
    // UTC by less than a day, so a file stamped from two days after the
    // first day's start (UTC) to one day before the last day's start is
    // within the bounds in every time zone.
    key_needs_local_time_ = o_.same_date || o_.same_time;
    const std::optional<std::int64_t> first = day_number(o_.min_date);
    const std::optional<std::int64_t> last = day_number(o_.max_date);
    if (first && last) {
      surely_after_min_ = (*first + 2) * SECONDS_A_DAY;
      surely_before_max_ = (*last - 1) * SECONDS_A_DAY;
    }
  }

  // Goes through `batch`; false once the walk is over or stopped.
  bool take(const Batch& batch) override {
    for (const Found& f : batch.found) {
      if (!take_one(batch, f)) {
        ctx_.block.walk_depth.fetch_sub(open_, std::memory_order_relaxed);
        open_ = 0;
        return false;
      }
    }
    return true;
  }

 private:
  bool take_one(const Batch& batch, const Found& f) {
    ScanCounters& counters = ctx_.block.counters;
    switch (f.kind) {
      case Found::ROOT:
        path_.assign(1, '/');
        directory_fate(f.fate, "/");
        if (f.fate == Found::ENTERED && ctx_.folder_files != nullptr) count_entered();
        return true;
      case Found::SUBDIR: {
        if (!walk_may_go_on(ctx_)) return false;
        counters.dirs_count.fetch_add(1, std::memory_order_relaxed);
        const char* name = batch.name_of(f);
        if (f.fate == Found::ENTERED) {
          path_lengths_.push_back(path_.size());
          if (path_.size() > 1) path_.push_back('/');
          path_.append(name, f.name_length);
        }
        directory_fate(f.fate, name);
        if (ctx_.folder_files != nullptr) count_subdir(f, name);
        return true;
      }
      case Found::FILE:
        if (!walk_may_go_on(ctx_)) return false;
        examine_file(batch.name_of(f), f.name_length, f.st);
        return true;
      case Found::LEAVE:
        if (ctx_.folder_files != nullptr) ctx_.folder_files->leave();
        ctx_.block.walk_depth.fetch_sub(1, std::memory_order_relaxed);
        --open_;
        if (!path_lengths_.empty()) {
          path_.resize(path_lengths_.back());
          path_lengths_.pop_back();
        }
        return true;
      case Found::END:
        break;
    }
    return false;
  }

  void directory_fate(Found::Fate fate, const char* name) {
    switch (fate) {
      case Found::PASSED:
        break;
      case Found::EXCLUDED:
        ctx_.block.counters.exdirs_count.fetch_add(1, std::memory_order_relaxed);
        break;
      case Found::DENIED:
        deny(name);
        break;
      case Found::ENTERED:
        begin_directory();
        break;
    }
  }

  // The directory path_ is entered.
  void begin_directory() {
    tell_progress_when_due();
    ctx_.block.walk_depth.fetch_add(1, std::memory_order_relaxed);
    ++open_;
  }

  // At each tick of the interface: the directory in hand and the counts.
  // Asked for at each directory and each file taken, so the counts move in
  // a folder of a hundred thousand files too.
  void tell_progress_when_due() {
    ScanBlock& block = ctx_.block;
    if (block.dir_tick.load(std::memory_order_relaxed) == 0) return;
    post_dir_text(block, path_.c_str());
    show_counts();
    block.dir_tick.store(0, std::memory_order_relaxed);
  }

  // The folder path_ is entered: its files are counted when they are taken.
  void count_entered() {
    ctx_.folder_files->enter(path_, any_mask_matches(o_.include_dirs, path_.c_str()));
  }

  // A subfolder of the folder in hand, for the count of the files below
  // each folder: entered, left to the disk, or (denied) counted for nothing.
  void count_subdir(const Found& f, const char* name) {
    WalkFolderFiles& counts = *ctx_.folder_files;
    switch (f.fate) {
      case Found::ENTERED:
        count_entered();
        break;
      case Found::PASSED:
      case Found::EXCLUDED: {
        const std::size_t separator = path_.size() > 1 ? 1 : 0;
        if (path_.size() + separator + f.name_length > MAX_PATH_LENGTH) {
          counts.not_known();  // the disk is asked about the whole folder in hand
          break;
        }
        file_path_.assign(path_);
        if (separator) file_path_.push_back('/');
        file_path_.append(name, f.name_length);
        counts.not_entered(file_path_);
        break;
      }
      case Found::DENIED:
        break;
    }
  }

  void deny(const char* name) {
    char text[LABEL_TEXT_SIZE];
    std::snprintf(text, sizeof text, "Access Denied to %s", name);
    post_message(ctx_.block, text, DENIED_WAIT_MS);
    denied_until_ = Clock::now() + DENIED_SHOWN;
  }

  // At each tick the second status line shows the counts so far, but for a
  // while after an "Access Denied" (that one must be read).
  void show_counts() {
    if (Clock::now() < denied_until_) return;
    const ScanCounters& c = ctx_.block.counters;
    post_message(ctx_.block,
                 walk_counts_text(c.files_count.load(std::memory_order_relaxed),
                                  c.dirs_count.load(std::memory_order_relaxed),
                                  c.dup_count.load(std::memory_order_relaxed), o_.same_crc)
                     .c_str());
  }

  void examine_file(const char* name, std::size_t name_length, const struct stat& st) {
    if (st.st_size < o_.min_file_size) return;
    if (o_.max_file_size > 0 && st.st_size > o_.max_file_size) return;
    if (ctx_.folder_files != nullptr) ctx_.folder_files->file();
    if ((static_cast<std::int32_t>(st.st_mode) & o_.attr_care_mask) != o_.attr_set_mask) return;

    // The date in 64 bits: a file dated in any year a time can hold is
    // compared, never dropped; one too far out for the calendar is later
    // (or earlier) than every bound.
    time_t t = chosen_file_time(st, o_.time_kind);
    struct tm local {};
    std::int64_t date;
    if (!key_needs_local_time_ && t >= surely_after_min_ && t < surely_before_max_) {
      date = o_.min_date;  // within the bounds whatever the time zone; the key needs no date
    } else if (localtime_r(&t, &local) != nullptr) {
      date =
          (std::int64_t{local.tm_year} + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    } else {
      date = t < 0 ? std::numeric_limits<std::int64_t>::min()
                   : std::numeric_limits<std::int64_t>::max();
    }
    if (date < o_.min_date || date > o_.max_date) return;

    if (!any_mask_matches(o_.include_file_masks, name)) return;
    if (any_mask_matches(o_.exclude_file_masks, name)) {
      ctx_.block.counters.exfiles_count.fetch_add(1, std::memory_order_relaxed);
      return;
    }

    key_.clear();
    build_key(key_, o_, name, st, local);
    if (key_.empty()) return;

    // A path too long for the list is left out: a cut path would name
    // another file.
    std::size_t separator = path_.size() > 1 ? 1 : 0;
    if (path_.size() + separator + name_length > MAX_PATH_LENGTH) return;
    file_path_.assign(path_);
    if (separator) file_path_.push_back('/');
    file_path_.append(name, name_length);

    ctx_.block.counters.files_count.fetch_add(1, std::memory_order_relaxed);
    insert_file(ctx_, ctx_.key_tree, key_, file_path_, facts_of(st, o_.time_kind), 0);
    tell_progress_when_due();
  }

  static constexpr std::int64_t SECONDS_A_DAY = 86400;

  // Days from 1970-01-01 to the day `yyyymmdd` (none when it names no day).
  static std::optional<std::int64_t> day_number(std::int64_t yyyymmdd) {
    std::int64_t y = yyyymmdd / 10000;
    const std::int64_t m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
    if (yyyymmdd < 0 || y > 1000000 || m < 1 || m > 12 || d < 1) return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > DAYS[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
    // The civil calendar's day count (years starting in March).
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
  }

  ScanContext& ctx_;
  const ScanOptions& o_;
  bool key_needs_local_time_ = true;
  // Times within [surely_after_min_, surely_before_max_) pass the date filter
  // (an empty range when the bounds name no day).
  std::int64_t surely_after_min_ = 1;
  std::int64_t surely_before_max_ = 0;
  std::string path_;                       // absolute path of the directory in hand
  std::vector<std::size_t> path_lengths_;  // path_'s length before each entered level
  int open_ = 0;                           // directories entered and not yet left
  Clock::time_point denied_until_;         // the counts wait for a denial until then
  std::string file_path_;                  // absolute path of the file in hand
  std::string key_;
};

}  // namespace

std::unique_ptr<WalkTaker> make_walk_taker(ScanContext& ctx) {
  return std::make_unique<Taker>(ctx);
}
