#include "scan/read_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "scan/content_cache.h"
#include "scan/emit.h"
#include "scan/scan_context.h"

namespace {

// Jobs handed over (and taken by a reader) at a time: one lock per batch.
// A reader holds the files it takes open together, so it takes fewer where
// the scan may hold few files open: what is left once the others have what
// they may hold at most (the walk 64 directories, the CRC pass 16 readers
// of 32 files side by side, 64 for the rest: the standard streams, the
// content cache, the list's channel, the readers' rings), shared among the
// readers.
constexpr std::size_t HAND_OVER_BATCH = 32;
constexpr std::size_t TAKE_BATCH = 16;
constexpr std::size_t HELD_OPEN_ELSEWHERE = 64 + 16 * 32 + 64;

}  // namespace

ReadAhead::ReadAhead(ScanContext& ctx, unsigned threads, unsigned disk_threads)
    : ctx_(ctx), first_count_(std::max<std::int32_t>(2, ctx.options.group_min)) {
  pending_.reserve(HAND_OVER_BATCH);
  threads = std::max(threads, 1u);
  take_at_once_ = open_files_each(threads + disk_threads, HELD_OPEN_ELSEWHERE, TAKE_BATCH);
  held_from_.assign(threads + disk_threads, NONE);
  for (unsigned i = 0; i < threads + disk_threads; ++i) {
    threads_.emplace_back([this, i, for_the_disk = i >= threads] {
      // The walk finds the work, so it goes first: a reader that competes
      // with it for a processor gives way (Linux sets the priority of a
      // thread of its own).
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + 10);
      if (for_the_disk) {
        // Theirs is waiting for the disk: they run only on a processor
        // nothing else wants, so from the page cache they take no time
        // from the walk or the other readers.
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
      }
      read_jobs(i, for_the_disk);
    });
  }
}

ReadAhead::~ReadAhead() { finish(); }

void ReadAhead::file_added(const GroupNode& group, std::int32_t count) {
  if (count < first_count_) return;
  if (count == first_count_) {
    for (std::uint32_t n : group.members) hand_over(n);
  } else {
    hand_over(group.members.back());
  }
}

void ReadAhead::hand_over(std::uint32_t file) {
  GroupMember& m = ctx_.files[file];
  if (m.read_ahead) return;
  // What an earlier scan read of an unchanged file is not read again.
  if (ctx_.cache != nullptr && ctx_.cache->has(m.facts)) return;
  m.read_ahead = 1;
  ctx_.files.contents_for(file);  // made here, on the walk's thread
  pending_.push_back(file);
  if (pending_.size() >= HAND_OVER_BATCH) publish_pending();
}

void ReadAhead::publish_pending() {
  if (pending_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    jobs_.insert(jobs_.end(), pending_.begin(), pending_.end());
  }
  pending_.clear();
  work_.notify_all();
}

void ReadAhead::read_jobs(unsigned me, bool for_the_disk) {
  if (for_the_disk) {
    // On a condition of their own: the others are woken with every batch.
    std::unique_lock lock(mutex_);
    disk_needed_.wait(lock, [&] { return disk_readers_on_.load() || closing_; });
    if (!disk_readers_on_.load()) return;
  }
  FileReader reader;
  std::uint32_t taken[TAKE_BATCH];
  std::string paths[TAKE_BATCH];
  ProbeRequest requests[TAKE_BATCH];
  FileProbe probes[TAKE_BATCH];
  unsigned read = 0;
  std::size_t n = 0;  // jobs held
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (n > 0) {
        // The batch held is done.
        if (held_from_[me] == NONE) --held_before_;
        held_from_[me] = NONE;
        if (walk_ended_) progress_.notify_all();
      }
      n = 0;
      work_.wait(lock, [&] { return !jobs_.empty() || closing_; });
      for (; n < take_at_once_ && !jobs_.empty(); jobs_.pop_front()) taken[n++] = jobs_.front();
      if (n == 0) return;  // closing, and nothing is left
      if (walk_ended_) {
        held_from_[me] = taken_after_walk_;
        taken_after_walk_ += n;
      } else {
        ++held_before_;
      }
    }
    // A stopped pass leaves the rest unread; the CRC pass decides then.
    if (!crc_pass_may_go_on(ctx_)) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const GroupMember& m = ctx_.files[taken[i]];
      const FileFacts& facts = m.facts;
      ctx_.files.path_of(m, paths[i]);
      const bool ask =
          !disk_readers_on_.load(std::memory_order_relaxed) && read++ % SAMPLE_EVERY == 0;
      requests[i] = {paths[i].c_str(), FileSeen{facts.mode & S_IFMT, facts.size}, ask};
    }
    reader.probe_all(requests, n, PROBE_BYTES, probes);
    for (std::size_t i = 0; i < n; ++i) {
      const FileProbe& probe = probes[i];
      record_probe(ctx_.files, taken[i], probe);
      if (probe.from_disk) {
        bool wake = false;
        {
          std::lock_guard lock(mutex_);
          wake = ++from_disk_seen_ == FROM_DISK_SEEN;
          if (wake) disk_readers_on_ = true;
        }
        if (wake) disk_needed_.notify_all();
      }
    }
  }
}

void ReadAhead::walk_ended(const std::vector<GroupTree::Entry>& groups, std::int32_t group_min) {
  if (threads_.empty()) return;
  publish_pending();
  {
    std::lock_guard lock(mutex_);
    walk_ended_ = true;
    closing_ = true;
    // A re-scan, whose files the content cache knew, often leaves none.
    if (!jobs_.empty()) {
      after_walk_.assign(ctx_.files.size(), false);
      for (std::uint32_t file : jobs_) after_walk_[file] = true;
      std::deque<std::uint32_t>().swap(jobs_);
      // Every job is a member of a group the pass takes, so the order has
      // them all (one it had not would be a file the pass never looks at).
      for (auto [key, node] : groups) {
        if (node->count < group_min) continue;
        for (std::uint32_t file : node->members) {
          if (after_walk_[file]) jobs_.push_back(file);
        }
      }
    }
  }
  work_.notify_all();
  disk_needed_.notify_all();
}

void ReadAhead::wait_for_first(std::size_t count) {
  if (threads_.empty()) return;  // finished
  std::unique_lock lock(mutex_);
  if (!walk_ended_) return;  // not told: finish() waits for everything
  progress_.wait(lock, [&] {
    if (held_before_ > 0 || taken_after_walk_ < count) return false;
    for (std::size_t from : held_from_) {
      if (from < count) return false;
    }
    return true;
  });
}

void ReadAhead::finish() {
  if (threads_.empty()) return;
  publish_pending();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  disk_needed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::vector<bool>().swap(after_walk_);
}
