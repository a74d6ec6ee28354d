// Reading beginnings while the walk goes on.
//
// The CRC pass first reads the beginning of every file whose key another
// file shares (emit.cc). Which files those are is known long before the
// walk ends: the moment a key gets its second member (its group_min-th),
// both are sure to be read. The read-ahead reads those beginnings on its
// own threads while the walk is still listing directories, so the listing
// and the reading overlap, and reads are in flight on every processor.
// The CRC pass then takes what it found (the files' contents records)
// instead of reading again. A reader takes a few files at a time and sends
// their reads at once (FileReader::probe_all). When the walk ends, the
// files left are read in the order the pass takes them, and the pass
// begins at once, each of its batches waiting only for its own files: the
// reading of its first files' contents overlaps the later beginnings'.
//
// The walk's thread only hands files over (a few at a time, under one lock);
// the tree stays the walk's. A reader works from the handed-over member,
// which neither moves nor changes until the scan ends, and its path, whose
// texts are in the file store before the member is handed over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/file_digest.h"
#include "scan/group_tree.h"

struct ScanContext;

class ReadAhead {
 public:
  // Starts `threads` readers, and `disk_threads` more that join them once
  // beginnings are seen to come from the disk: there more reads in flight
  // finish sooner, while from the page cache more readers only take
  // processor time from the walk. They read while `may_go_on(ctx)` says so.
  ReadAhead(ScanContext& ctx, unsigned threads, unsigned disk_threads = 0);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The walk has put a file into `group`, which now has `count` members:
  // hands over every member whose beginning is now sure to be read.
  void file_added(const GroupNode& group, std::int32_t count);

  // The walk has ended, and no file comes any more. The files no reader
  // has taken yet are read in the order in which the CRC pass takes them:
  // the members of `groups` (the pass's descending order) with at least
  // `group_min` members. So the pass can start on its first files while
  // the readers are still on later ones.
  void walk_ended(const std::vector<GroupTree::Entry>& groups, std::int32_t group_min);

  // Whether `file` was left to be read after the walk (from walk_ended on).
  bool read_after_walk(std::uint32_t file) const {
    return file < after_walk_.size() && after_walk_[file];
  }
  // Waits until the first `count` files left to be read after the walk, in
  // the pass's order, have been read (or skipped because the scan is
  // ending), and every file taken before has: the pass may then look at
  // the contents records of its files up to there.
  void wait_for_first(std::size_t count);

  // Waits until every handed-over file has been read (or skipped because
  // the scan is ending) and ends the readers. A file read has BEGINNING or
  // UNREADABLE in its contents record (and WHOLE when it ended within the
  // beginning); one skipped has neither.
  void finish();

  // The walk's thread only adds jobs; what a reader finds goes into the
  // file's contents record (made before the file is handed over) and its
  // member's crc, which nothing else touches until finish().
  void hand_over(std::uint32_t file);
  void publish_pending();
  // A reader's life; one of the disk's waits for it first.
  void read_jobs(unsigned me, bool for_the_disk);
  // Every SAMPLE_EVERY-th beginning a reader reads is asked whether it came
  // from the disk; after FROM_DISK_SEEN such, the disk's readers join.
  static constexpr unsigned SAMPLE_EVERY = 16;
  static constexpr unsigned FROM_DISK_SEEN = 2;

  ScanContext& ctx_;
  std::int32_t first_count_;  // a group is read from this many members on
  std::size_t take_at_once_;  // jobs a reader takes (and files it opens) at a time

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable disk_needed_;  // the disk's readers wait on it
  std::deque<std::uint32_t> jobs_;       // the files no reader has taken yet, by number
  bool closing_ = false;                 // no more jobs will come
  unsigned from_disk_seen_ = 0;          // sampled beginnings that came from the disk
  std::atomic<bool> disk_readers_on_{false};

  // Once the walk has ended, jobs_ holds the files left to read, in the
  // pass's order, marked in after_walk_ (written before the pass starts,
  // only read after). A reader holds one batch of jobs at a time:
  // held_from_[reader] is where its batch starts (NONE: it holds none, or
  // one taken before the walk ended; those are counted in held_before_).
  // taken_after_walk_ counts the jobs taken since: every one before the
  // lowest start held, and before that count, is done.
  static constexpr std::size_t NONE = SIZE_MAX;
  bool walk_ended_ = false;
  unsigned held_before_ = 0;
  std::size_t taken_after_walk_ = 0;
  std::vector<std::size_t> held_from_;
  std::vector<bool> after_walk_;
  std::condition_variable progress_;  // a batch was done after the walk ended

  std::vector<std::uint32_t> pending_;  // the walk's jobs not yet handed over
  std::vector<std::thread> threads_;
};
