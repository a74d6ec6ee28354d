// What the window shows of a scan's progress, decided without the window:
// the bar's fraction, phase by phase, and when a time left can be told.
#pragma once

#include <cstdint>

#include "core/scan_block.h"

// The bar's value from the values the scanner publishes. Within a phase the
// bar never goes back: a value below the one shown (one published late, or
// a total that grew) leaves the bar where it is. A new phase starts from
// its own first value; a new scan (reset) from 0.
class ProgressBarState {
 public:
  // The fraction to show for a value published in `phase`.
  double take(ProgressPhase phase, double fraction);
  void reset();
  ProgressPhase phase() const { return phase_; }
  double shown() const { return shown_; }

 private:
  ProgressPhase phase_ = PROGRESS_NONE;
  double shown_ = 0.0;
};

// Whether the time left of a pass that has done `done` of `total` units in
// `seconds` can be estimated: something is done and something is left, the
// pass has run for TIME_LEFT_MIN_SECONDS (the first moments' pace says
// little: files remembered from an earlier scan pass at once), and it has
// done TIME_LEFT_MIN_PERMILLE of the whole or run for TIME_LEFT_SURE_SECONDS.
inline constexpr double TIME_LEFT_MIN_SECONDS = 2.0;
inline constexpr double TIME_LEFT_SURE_SECONDS = 10.0;
inline constexpr std::int64_t TIME_LEFT_MIN_PERMILLE = 10;
bool time_left_estimable(double seconds, std::int64_t done, std::int64_t total);
// The seconds left at the pace so far (call only when estimable).
double time_left_seconds(double seconds, std::int64_t done, std::int64_t total);
