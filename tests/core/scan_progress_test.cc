// The bar through the phases of a scan, and when a time left can be told.
#include "core/scan_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Sequences of published values as the intake may take them (late ones,
// totals that grew, phases that follow each other): the bar never goes
// back within a phase, and starts each phase at that phase's own value.
TEST(ProgressBarState, NeverGoesBackWithinAPhase) {
  using Step = std::pair<ProgressPhase, double>;
  struct Case {
    const char* name;
    std::vector<Step> taken;
    std::vector<double> shown;
  };
  const Case cases[] = {
      {"rising",
       {{PROGRESS_COMPARE, 0.1}, {PROGRESS_COMPARE, 0.5}, {PROGRESS_COMPARE, 1.0}},
       {0.1, 0.5, 1.0}},
      {"a late value and a grown total",
       {{PROGRESS_COMPARE, 0.96}, {PROGRESS_COMPARE, 0.23}, {PROGRESS_COMPARE, 0.97}},
       {0.96, 0.96, 0.97}},
      {"walk, pass, listing",
       {{PROGRESS_WALK, 0.0},
        {PROGRESS_COMPARE, 0.0},
        {PROGRESS_COMPARE, 0.7},
        {PROGRESS_LISTING, 0.0},
        {PROGRESS_LISTING, 0.4},
        {PROGRESS_LISTING, 1.0}},
       {0.0, 0.0, 0.7, 0.0, 0.4, 1.0}},
      {"the limit's walk, then the listing",
       {{PROGRESS_WALK, 0.5}, {PROGRESS_WALK, 0.2}, {PROGRESS_WALK, 1.0}, {PROGRESS_LISTING, 0.3}},
       {0.5, 0.5, 1.0, 0.3}},
      {"outside the bar's range", {{PROGRESS_LISTING, -0.5}, {PROGRESS_LISTING, 7.0}}, {0.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressBarState bar;
    std::vector<double> shown;
    for (auto [phase, fraction] : c.taken) shown.push_back(bar.take(phase, fraction));
    EXPECT_EQ(shown, c.shown);
    // Whatever the sequence: within a phase, never lower than before.
    ProgressBarState again;
    ProgressPhase phase = PROGRESS_NONE;
    double last = 0.0;
    for (auto [p, fraction] : c.taken) {
      const double now = again.take(p, fraction);
      if (p == phase) {
        EXPECT_GE(now, last);
      }
      phase = p;
      last = now;
    }
  }
}

TEST(ProgressBarState, ANewScanStartsEmpty) {
  ProgressBarState bar;
  bar.take(PROGRESS_LISTING, 1.0);
  bar.reset();
  EXPECT_EQ(bar.phase(), PROGRESS_NONE);
  EXPECT_EQ(bar.shown(), 0.0);
  EXPECT_EQ(bar.take(PROGRESS_LISTING, 0.25), 0.25) << "the same phase in the next scan";
}

TEST(TimeLeft, OnlyOnceItCanBeEstimated) {
  struct Case {
    const char* name;
    double seconds;
    std::int64_t done, total;
    bool estimable;
  };
  const Case cases[] = {
      {"nothing done", 5.0, 0, 100, false},
      {"nothing left", 5.0, 100, 100, false},
      {"no total", 5.0, 0, 0, false},
      {"the first second", 1.0, 50, 100, false},
      {"a remembered half at once", 0.1, 50, 100, false},
      {"two seconds, a tenth done", 2.0, 10, 100, true},
      {"two seconds, 0.5% done", 2.0, 5, 1000, false},
      {"two seconds, 1% done", 2.0, 10, 1000, true},
      {"ten seconds, little done", 10.0, 1, 100000, true},
      {"more done than the total", 5.0, 200, 100, false},
      {"sizes near the 64-bit limit", 3.0, std::int64_t{1} << 60, std::int64_t{1} << 62, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(time_left_estimable(c.seconds, c.done, c.total), c.estimable) << c.name;
  }
  EXPECT_DOUBLE_EQ(time_left_seconds(10.0, 25, 100), 30.0);
}

}  // namespace
