#include "core/scan_progress.h"

#include <algorithm>

double ProgressBarState::take(ProgressPhase phase, double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (phase != phase_) {
    phase_ = phase;
    shown_ = fraction;
  } else {
    shown_ = std::max(shown_, fraction);
  }
  return shown_;
}

void ProgressBarState::reset() {
  phase_ = PROGRESS_NONE;
  shown_ = 0.0;
}

bool time_left_estimable(double seconds, std::int64_t done, std::int64_t total) {
  if (seconds < TIME_LEFT_MIN_SECONDS || done <= 0 || total <= done) return false;
  if (seconds >= TIME_LEFT_SURE_SECONDS) return true;
  // done / total >= permille / 1000, in doubles: no overflow for any size.
  return static_cast<double>(done) * 1000.0 >=
         static_cast<double>(total) * static_cast<double>(TIME_LEFT_MIN_PERMILLE);
}

double time_left_seconds(double seconds, std::int64_t done, std::int64_t total) {
  return seconds * static_cast<double>(total - done) / static_cast<double>(done);
}
