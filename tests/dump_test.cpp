// --dump: every presented frame as a PNG in a new directory.
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"
#include "support/failing_allocations.h"
#include "support/machine_fixture.h"
#include "support/scratch_dir.h"

namespace {

class DumpTest : public MachineTest {
 protected:
  ScratchDir scratch_;
  const std::string root_ = scratch_.path();
};

TEST_F(DumpTest, DumpWritesEachPresentedFrameIntoANewDirectory) {
  const std::string dir = root_ + "/frames/deeper";
  StartMachineForTest({"umbralux", "--display=headless", "--dump=" + dir});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  FrameHook(1);
  FrameHook(2);
  machine::EndFrameObservers();  // the frames are written on threads of their own
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-000001.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/frame-000002.png"));
  EXPECT_GT(std::filesystem::file_size(dir + "/frame-000001.png"), 0u);
}

// A path that cannot be a folder is said once, before the first frame, with the
// reason; the run goes on.
TEST_F(DumpTest, DumpFailureIsReportedOnceAndTheRunGoesOn) {
  const std::string file = root_ + "/not-a-directory";
  std::fclose(std::fopen(file.c_str(), "w"));
  ::testing::internal::CaptureStderr();
  StartMachineForTest({"umbralux", "--display=headless", "--dump=" + file + "/frames"});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  const std::string before = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  FrameHook(1);
  FrameHook(2);
  const std::string during = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before.find("umbralux: "), 0u) << before;
  EXPECT_EQ(before.find("umbralux: "), before.rfind("umbralux: ")) << before;
  EXPECT_NE(before.find("Not a directory"), std::string::npos) << before;
  EXPECT_EQ(during, "");
}

// A picture that cannot be written says why, as the system puts it.
TEST_F(DumpTest, AFailedWriteGivesTheReason) {
  const std::string dir = root_ + "/frames";
  StartMachineForTest({"umbralux", "--display=headless", "--dump=" + dir});
  DisarmRealFaults();
  SetConsoleCaptureForTest(true);
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  ::testing::internal::CaptureStderr();
  FrameHook(1);
  machine::EndFrameObservers();
  const std::string said = ::testing::internal::GetCapturedStderr();
  chmod(dir.c_str(), 0700);
  if (geteuid() == 0) {
    // Root writes into a read-only folder all the same; a file size limit is the
    // test's way to fail there.
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame-000001.png"));
    return;
  }
  EXPECT_NE(said.find("cannot write " + dir + "/frame-000001.png: Permission denied"), std::string::npos) << said;
}

// The frames are written on several threads, but they appear in order: after the
// first frame that cannot be written, no later one is left, and the message names
// that first one. The cases: a folder in a frame's place (its rename fails), and a
// file system that fills up (where one can be mounted).
TEST_F(DumpTest, NoFrameAfterTheFirstThatFailsAndTheMessageNamesIt) {
  struct Case {
    const char* name;
    bool full_disk;
  };
  for (const Case c : {Case{"folder in the way", false}, Case{"full disk", true}}) {
    SCOPED_TRACE(c.name);
    ResetMachineForTest();
    std::string dir = root_ + "/" + (c.full_disk ? "small" : "frames");
    std::filesystem::create_directories(dir);
    if (c.full_disk) {
      if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
        std::printf("no small file system can be mounted here; that case is left out\n");
        continue;
      }
    } else {
      std::filesystem::create_directories(dir + "/frame-000005.png");
    }
    ::testing::internal::CaptureStderr();
    StartMachineForTest({"umbralux", "--display=headless", "--dump=" + dir});
    DisarmRealFaults();
    SetConsoleCaptureForTest(true);
    // Frames that differ, so that each is written in full.
    constexpr int kFrames = 400;
    for (int n = 1; n <= (c.full_disk ? kFrames : 12); ++n) {
      FrameMemory()[static_cast<size_t>(n) * 97 % 64000] = static_cast<uint8_t>(n);
      FrameHook(n);
    }
    machine::EndFrameObservers();
    const std::string said = ::testing::internal::GetCapturedStderr();
    int first_missing = 0;
    int last_kept = 0;
    for (int n = 1; n <= kFrames; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06d.png", n);
      if (std::filesystem::is_regular_file(dir + name)) {
        last_kept = n;
      } else if (first_missing == 0) {
        first_missing = n;
      }
    }
    if (c.full_disk) umount(dir.c_str());
    ASSERT_GT(first_missing, 1) << said;
    if (!c.full_disk) {
      EXPECT_EQ(first_missing, 5);
    }
    EXPECT_EQ(last_kept, first_missing - 1) << "a frame after the first missing one is left";
    char missing[32];
    std::snprintf(missing, sizeof missing, "/frame-%06d.png: ", first_missing);
    EXPECT_NE(said.find("umbralux: cannot write " + dir + missing), std::string::npos) << said;
    EXPECT_EQ(said.find("umbralux: cannot write "), said.rfind("umbralux: cannot write ")) << said;
    EXPECT_NE(said.find("; no further frames are dumped"), std::string::npos) << said;
  }
}

// Names never turn negative and sort in order: the number is the frame's count as
// it would stand without the 32-bit wrap, as wide as the run's last frame needs.
TEST_F(DumpTest, FrameNamesGoOnPastTheCounterWrapAndSort) {
  struct Case {
    const char* name;
    std::vector<int32_t> counts;  // the frame counts the hook sees
    int64_t frames;               // --frames, 0 for none
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"across the wrap", {INT32_MAX, INT32_MIN, INT32_MIN + 1}, 3,
       {"frame-2147483647.png", "frame-2147483648.png", "frame-2147483649.png"}},
      {"a run that ends past a million", {999999, 1000000}, 2, {"frame-0999999.png", "frame-1000000.png"}},
      {"without --frames", {999999, 1000000}, 0, {"frame-999999.png", "frame-1000000.png"}},
      {"the first frames", {1, 2}, 0, {"frame-000001.png", "frame-000002.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMachineForTest();
    const std::string dir = root_ + "/" + std::to_string(&c - cases);
    std::vector<std::string> args{"umbralux", "--display=headless", "--dump=" + dir};
    if (c.frames > 0) args.push_back("--frames=" + std::to_string(c.frames));
    StartMachineForTest(args);
    DisarmRealFaults();
    SetConsoleCaptureForTest(true);
    for (const int32_t count : c.counts) FrameHook(count);
    machine::EndFrameObservers();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> files = c.files;
    // Without --frames the width is not known ahead: names widen past a million.
    if (c.frames == 0) std::sort(files.begin(), files.end());
    EXPECT_EQ(names, files);
  }
}

// Temporary pictures of a run that was killed go when the next run dumps into the
// folder; those of a process still alive stay, as do other files.
TEST_F(DumpTest, StaleTemporariesOfDeadRunsAreRemoved) {
  const std::string dir = root_ + "/frames";
  std::filesystem::create_directories(dir);
  // A process id that is surely gone: a child that has been waited for.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string alive = std::to_string(getppid());
  const std::string gone = std::to_string(dead);
  const std::vector<std::string> stale = {"frame-000001.png.tmp-" + gone + "-0", "frame-000007.png.tmp-" + gone + "-12"};
  const std::vector<std::string> kept = {"frame-000002.png.tmp-" + alive + "-3", "notes.tmp-" + gone,
                                         "frame-000003.png.tmp-" + gone + "-x", "frame-000004.png"};
  for (const auto& name : stale) std::ofstream(dir + "/" + name) << "x";
  for (const auto& name : kept) std::ofstream(dir + "/" + name) << "x";
  StartMachineForTest({"umbralux", "--display=headless", "--dump=" + dir});
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
}

// Whichever allocation of a dumped frame fails, the dump stops with a message and
// the run goes on: no exception leaves the frame hook.
TEST_F(DumpTest, AnAllocationFailureStopsTheDumpAndNothingElse) {
  int64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ResetMachineForTest();
    const std::string dir = root_ + "/" + std::to_string(n);
    StartMachineForTest({"umbralux", "--display=headless", "--dump=" + dir});
    DisarmRealFaults();
    SetConsoleCaptureForTest(true);
    ::testing::internal::CaptureStderr();
    FailAllocation(n);
    EXPECT_NO_THROW(FrameHook(1));
    EXPECT_NO_THROW(machine::EndFrameObservers());  // a writer's allocations count too
    const bool failed = AllocationFailed();
    FailAllocation(0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (!failed) {
      EXPECT_EQ(said, "");
      EXPECT_TRUE(std::filesystem::exists(dir + "/frame-000001.png"));
      break;
    }
    EXPECT_NE(said.find("not enough memory; no further frames are dumped"), std::string::npos) << said;
    EXPECT_TRUE(machine::CaptureFailed());
    for (const auto& entry : std::filesystem::directory_iterator(dir)) ADD_FAILURE() << entry.path();
  }
  EXPECT_GT(n, 2) << "a frame is dumped without allocating";
}

}  // namespace
