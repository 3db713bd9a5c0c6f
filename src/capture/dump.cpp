// --dump=DIR: every presented frame as DIR/frame-NNNNNN.png, encoded on worker
// threads.
#include <fenv.h>

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "capture/held_line.h"
#include "capture/shown_text.h"
#include "pc/frame_observer.h"
#include "pc/machine.h"

int FrameNumberDigits(uint64_t first, int64_t frames) {
  uint64_t last = frames > 0 ? first + static_cast<uint64_t>(frames) - 1 : 0;
  int digits = 1;
  while (last >= 10) {
    last /= 10;
    ++digits;
  }
  return digits < 6 ? 6 : digits;
}

namespace {

// zlib's level for the dumped frames, by measurement (3000 frames; the run without
// --dump takes 0.09 s): on one thread level 6, zlib's default, took 1.19 s for
// 8.2 MB, level 3 0.57 s for 9.8 MB, level 1 0.53 s for 10.3 MB; on four threads
// level 6 0.6-0.8 s, level 3 0.35-0.46 s, level 1 0.45 s, level 9 2.2 s for 7.6 MB.
constexpr int kZlibLevel = 3;

// The frames waiting for a writer: each is copied when it is presented and written
// by one of a few threads, so the frame loop waits only when they are all behind.
// The pictures take their names in the order of the frames, each once those before
// it have theirs: after the first frame that could not be written no later one
// appears, and the failure named is that frame's. Where no thread can be started (a process limit, no room for a stack), the frame
// loop writes each frame itself.
class FrameWriters {
 public:
  FrameWriters() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::min(cores, 4u);
    for (unsigned i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { Run(); });
      } catch (const std::exception&) {
        break;  // as many as could be started (std::system_error, or std::bad_alloc)
      }
    }
    most_waiting_ = 2 * std::max<size_t>(threads_.size(), 1);
  }
  ~FrameWriters() { Finish(); }
  FrameWriters(const FrameWriters&) = delete;
  FrameWriters& operator=(const FrameWriters&) = delete;

  void Add(std::string path, const uint8_t* frame, const uint8_t* dac) {
    Job job{std::move(path), std::vector<uint8_t>(frame, frame + kScreenWidth * kScreenHeight),
            std::vector<uint8_t>(dac, dac + 768), 0};
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty()) {
      if (!failure_.empty() || finishing_) return;
      job.turn = next_turn_++;
      lock.unlock();
      Write(job);
      return;
    }
    changed_.wait(lock, [this] { return waiting_.size() < most_waiting_ || !failure_.empty() || finishing_; });
    if (!failure_.empty() || finishing_) return;
    job.turn = next_turn_++;
    waiting_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
  }

  // The first failure, once one has happened (the writers then stop).
  std::string Failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

  // Writes what is waiting, then ends the threads.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  struct Job {
    std::string path;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> dac;
    uint64_t turn;  // the frame's place in the order of names
  };

  // Waits until every earlier frame has its name or has failed; whether this one
  // may take its own (no earlier frame failed).
  bool AwaitTurn(uint64_t turn) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, turn] { return named_ == turn; });
    return failure_.empty();
  }

  void Write(const Job& job) {
    std::string reason;
    bool ok = false;
    bool had_turn = false;
    bool keep = false;
    try {
      ok = WriteFramePngOnOwnThread(job.path, job.frame.data(), job.dac.data(), kZlibLevel, &reason, [&] {
        had_turn = true;
        keep = AwaitTurn(job.turn);
        return keep;
      });
    } catch (const std::bad_alloc&) {
      reason = "not enough memory";
    }
    if (!had_turn) keep = AwaitTurn(job.turn);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok && keep && failure_.empty()) {
      failure_ = "cannot write " + Shown(job.path) + ": " + reason;
      waiting_.clear();
    }
    ++named_;
    changed_.notify_all();
  }

  void Run() {
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);  // the program's traps are for its own thread
#endif
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !waiting_.empty() || finishing_ || !failure_.empty(); });
      if (!failure_.empty() || waiting_.empty()) return;
      Job job = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      changed_.notify_all();
      Write(job);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  size_t most_waiting_ = 2;
  uint64_t next_turn_ = 0;  // of the next frame added
  uint64_t named_ = 0;      // frames before this one have their names (or failed)
  bool finishing_ = false;
  std::string failure_;
  std::vector<std::thread> threads_;
};

class DumpObserver : public FrameObserver {
 public:
  DumpObserver(std::string directory, int64_t frames) : directory_(std::move(directory)), frames_(frames) {
    // Made before the demo starts, so that a path that cannot be a folder is said
    // at once; files left by a run that was killed go.
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
      Stop("cannot create the directory " + Shown(directory_) + ": " + error.message());
      return;
    }
    RemoveStaleTemporaries(directory_);
  }

  void OnFrame(int32_t, const uint8_t* frame, const uint8_t* dac, uint64_t) override {
    if (stopped_) return;
    if (std::string failure = writers_.Failure(); !failure.empty()) return Stop(failure);
    try {
      // The frame's number never wraps, and the names are as wide as the last
      // frame's of a run with --frames, so that they sort in order.
      const uint64_t number = machine::FrameNumber();
      if (width_ == 0) width_ = FrameNumberDigits(number, frames_);
      char name[48];
      std::snprintf(name, sizeof name, "/frame-%0*" PRIu64 ".png", width_, number);
      const std::string path = directory_ + name;
      writers_.Add(path, frame, dac);
    } catch (const std::bad_alloc&) {
      Stop("cannot write the frames in " + Shown(directory_) + ": not enough memory");
    }
  }

  void OnEnd() override {
    writers_.Finish();
    if (std::string failure = writers_.Failure(); !failure.empty() && !stopped_) Stop(failure);
    stop_line_.SayHeld();
  }

 private:
  void Stop(const std::string& problem) {
    stopped_ = true;
    machine::NoteCaptureFailure();
    stop_line_.Say("umbralux: " + problem + "; no further frames are dumped\n");
  }

  std::string directory_;
  int64_t frames_;
  int width_ = 0;  // digits of the frame numbers, set at the first frame
  bool stopped_ = false;
  HeldLine stop_line_;
  FrameWriters writers_;
};

}  // namespace

std::unique_ptr<FrameObserver> MakeDumpObserver(const std::string& directory, int64_t frames) {
  return std::make_unique<DumpObserver>(directory, frames);
}
