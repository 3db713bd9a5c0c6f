// Frame statistics for --stats, driven with made-up timestamps.
#include "capture/frame_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr uint64_t kUs = 1000;

// A program's stages as the demo names them.
enum Stage { kMotion, kClear, kShadows, kDots, kFaces, kMarker, kPresent };
constexpr const char* kNames[] = {"motion", "clear", "shadows", "dots", "faces", "marker", "present"};

// Durations of one frame in microseconds, in the order the frame loop marks them.
struct FrameTimes {
  uint64_t motion = 5, clear = 20, marker_before = 1, shadows = 30, dots = 40, faces = 50,
           marker_after = 2, wait = 10000, present = 60, between = 5;
};

// Feeds one frame as the loop does (marker twice, the wait between the second
// marker stretch and Present) and returns the time after it.
uint64_t FeedFrame(FrameStats& stats, uint64_t t, const FrameTimes& f, bool mark_wait) {
  stats.Mark(kMotion, t);
  t += f.motion * kUs;
  stats.Mark(kClear, t);
  t += f.clear * kUs;
  stats.Mark(kMarker, t);
  t += f.marker_before * kUs;
  stats.Mark(kShadows, t);
  t += f.shadows * kUs;
  stats.Mark(kDots, t);
  t += f.dots * kUs;
  stats.Mark(kFaces, t);
  t += f.faces * kUs;
  stats.Mark(kMarker, t);
  t += f.marker_after * kUs;
  if (mark_wait) stats.Wait(t);
  t += f.wait * kUs;
  stats.Mark(kPresent, t);
  t += f.present * kUs;
  stats.EndFrame(t);
  return t + f.between * kUs;
}

TEST(FrameStats, EachStageLastsFromItsMarkToTheNext) {
  FrameStats stats;
  uint64_t t = 1'000'000'000;
  const FrameTimes f;
  for (int i = 0; i < 100; ++i) t = FeedFrame(stats, t, f, /*mark_wait=*/true);
  stats.EndRun();
  EXPECT_EQ(stats.frames(), 100u);
  struct Expected {
    Stage stage;
    uint64_t us;
  };
  const Expected expected[] = {
      {kMotion, 5},   {kClear, 20}, {kShadows, 30},
      {kDots, 40},    {kFaces, 50},
      {kMarker, 3},    // both stretches of the frame together
      {kPresent, 65},  // up to the next frame's first mark
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(kNames[e.stage]);
    EXPECT_NEAR(stats.StagePercentile(e.stage, 50), e.us * kUs, e.us * kUs / 100);
    EXPECT_NEAR(stats.StagePercentile(e.stage, 99), e.us * kUs, e.us * kUs / 100);
  }
  EXPECT_EQ(stats.WaitPercentile(50), 10000 * kUs) << "the wait counts in no stage";
  // The last frame's presentation ends with its frame hook.
  EXPECT_NEAR(stats.StagePercentile(kPresent, 0.5), 60 * kUs, 600);
}

TEST(FrameStats, WithoutAWaitMarkTheWaitCountsInTheStageBeforeIt) {
  FrameStats stats;
  uint64_t t = 0;
  for (int i = 0; i < 10; ++i) t = FeedFrame(stats, t, FrameTimes{}, /*mark_wait=*/false);
  stats.EndRun();
  EXPECT_EQ(stats.StagePercentile(kMarker, 50), (1 + 2 + 10000) * kUs);
  EXPECT_EQ(stats.WaitPercentile(50), 0u);
}

TEST(FrameStats, MediansAndPercentilesOfVaryingFrames) {
  // Faces take 1..1000 us, each once, in a shuffled order; dots take 100 us except in
  // 20 slow frames of 5 ms, enough to be the 99th percentile.
  std::vector<uint64_t> faces(1000);
  for (int i = 0; i < 1000; ++i) faces[i] = i + 1;
  std::mt19937 random(3);
  std::shuffle(faces.begin(), faces.end(), random);
  FrameStats stats;
  uint64_t t = 0;
  for (int i = 0; i < 1000; ++i) {
    FrameTimes f;
    f.faces = faces[i];
    f.dots = i % 50 == 7 ? 5000 : 100;
    t = FeedFrame(stats, t, f, true);
  }
  stats.EndRun();
  struct Case {
    Stage stage;
    double percent;
    uint64_t expected_us;
  };
  const Case cases[] = {
      {kFaces, 50, 500}, {kFaces, 99, 990}, {kFaces, 100, 1000},
      {kFaces, 0.1, 1},  {kDots, 50, 100},  {kDots, 97.9, 100},
      {kDots, 99, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << kNames[c.stage] << " at " << c.percent << "%");
    const double expected = static_cast<double>(c.expected_us * kUs);
    EXPECT_NEAR(static_cast<double>(stats.StagePercentile(c.stage, c.percent)), expected, expected * 0.01);
  }
}

TEST(DurationHistogram, ValuesComeBackWithinOnePercentOverTheWholeRange) {
  const uint64_t values[] = {0,      1,         127,         128,          129,
                             1000,   65535,     123457,      14'285'714,   10'000'000'000,
                             uint64_t{1} << 40, (uint64_t{1} << 62) + 12345, UINT64_MAX - 1};
  for (uint64_t v : values) {
    SCOPED_TRACE(v);
    DurationHistogram one;
    one.Add(v);
    EXPECT_EQ(one.Percentile(50), v) << "a single value is exact";
    // Mixed with a value far below and one far above, the middle one is found again.
    DurationHistogram three;
    three.Add(v);
    if (v > 0) three.Add(0);
    if (v < UINT64_MAX - 1) three.Add(UINT64_MAX - 1);
    if (v > 0 && v < UINT64_MAX - 1) {
      const double got = static_cast<double>(three.Percentile(50));
      EXPECT_NEAR(got, static_cast<double>(v), v < 128 ? 0.0 : static_cast<double>(v) * 0.01);
    }
  }
  DurationHistogram empty;
  EXPECT_EQ(empty.Percentile(50), 0u);
}

// All its state is in the object itself (nothing on the heap that could grow with
// the run), and that is small.
static_assert(std::is_trivially_copyable_v<FrameStats>);
static_assert(sizeof(FrameStats) < 512 * 1024);

TEST(FrameStats, AMillionFrames) {
  FrameStats stats;
  uint64_t t = 0;
  FrameTimes f;
  for (int i = 0; i < 1'000'000; ++i) {
    f.faces = 40 + i % 21;  // 40..60 us
    t = FeedFrame(stats, t, f, true);
  }
  stats.EndRun();
  EXPECT_EQ(stats.frames(), 1'000'000u);
  EXPECT_NEAR(static_cast<double>(stats.StagePercentile(kFaces, 50)), 50.0 * kUs, 0.5 * kUs);
}

// The report's row for `name`: its median and 99th percentile; false when missing.
bool ReportRow(const std::string& report, const std::string& name, std::string& median,
               std::string& p99) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    if (words >> first && first == name) return static_cast<bool>(words >> median >> p99);
  }
  return false;
}

TEST(FrameStats, TheReportGivesFramesRateAndEveryStage) {
  FrameStats stats;
  // 700 frames, one every 14.286 ms: 10.0002 s of wall time from the first mark to
  // the last frame hook.
  const uint64_t period = 14286 * kUs;
  FrameTimes f;
  f.wait = 0;
  f.between = 0;
  for (uint64_t i = 0; i < 700; ++i) {
    f.present = (period - (5 + 20 + 1 + 30 + 40 + 50 + 2) * kUs) / kUs;
    FeedFrame(stats, i * period, f, false);
  }
  stats.EndRun();
  const std::string report = stats.Report(kNames);
  EXPECT_NE(report.find("frames: 700, 70.0 frames per second"), std::string::npos) << report;
  struct Row {
    const char* name;
    const char* median;
  };
  const Row rows[] = {{"motion", "5.0"}, {"clear", "20.0"},  {"shadows", "30.0"},
                      {"dots", "40.0"},  {"faces", "50.0"},  {"marker", "3.0"},
                      {"all", "14286.0"}};
  for (const Row& r : rows) {
    std::string median, p99;
    ASSERT_TRUE(ReportRow(report, r.name, median, p99)) << r.name << " in\n" << report;
    EXPECT_EQ(median, r.median) << r.name;
    EXPECT_EQ(p99, r.median) << r.name;
  }
  std::string median, p99;
  EXPECT_TRUE(ReportRow(report, "present", median, p99)) << report;
  EXPECT_FALSE(ReportRow(report, "wait", median, p99)) << "no waits were marked";
  stats.EndRun();
  EXPECT_EQ(stats.Report(kNames), report) << "a second end and report say the same";
}

TEST(FrameStats, AReportBeforeAnyFrame) {
  FrameStats stats;
  stats.EndRun();
  const std::string report = stats.Report(kNames);
  EXPECT_EQ(report.rfind("frames: 0\n", 0), 0u) << report;
  std::string median, p99;
  ASSERT_TRUE(ReportRow(report, "faces", median, p99)) << report;
  EXPECT_EQ(median, "-");
}

}  // namespace
