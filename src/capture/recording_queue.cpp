#include "capture/recording_queue.h"

#include <fenv.h>

#include <cstring>
#include <system_error>
#include <utility>

namespace {
constexpr size_t kFrameBytes = 320 * 200;
constexpr size_t kDacBytes = 768;
}  // namespace

RecordingQueue::RecordingQueue(Encode encode, int slots)
    : encode_(std::move(encode)), slots_(static_cast<size_t>(slots > 0 ? slots : 1)) {
  for (Slot& slot : slots_) {
    slot.frame.resize(kFrameBytes);
    slot.dac.resize(kDacBytes);
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread (a process limit, no room for its stack): Push encodes each refresh
    // itself. A std::bad_alloc goes to the caller: the recording cannot start.
  }
}

RecordingQueue::~RecordingQueue() { Finish(); }

void RecordingQueue::Push(const uint8_t* frame, const uint8_t* dac, uint64_t repeats) {
  if (repeats == 0) return;
  if (!thread_.joinable()) {
    for (uint64_t done = 0; done < repeats && !stopped_ && !finishing_; ++done) encode_(frame, dac);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_ || finishing_) return;
  if (count_ > 0) {
    // The same picture as the newest queued one: it only lasts longer.
    Slot& newest = slots_[(head_ + count_ - 1) % slots_.size()];
    if (std::memcmp(newest.frame.data(), frame, kFrameBytes) == 0 &&
        std::memcmp(newest.dac.data(), dac, kDacBytes) == 0) {
      newest.repeats += repeats;
      return;
    }
  }
  changed_.wait(lock, [this] { return count_ < slots_.size() || stopped_; });
  if (stopped_) return;
  Slot& slot = slots_[(head_ + count_) % slots_.size()];
  std::memcpy(slot.frame.data(), frame, kFrameBytes);
  std::memcpy(slot.dac.data(), dac, kDacBytes);
  slot.repeats = repeats;
  ++count_;
  lock.unlock();
  changed_.notify_all();
}

void RecordingQueue::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RecordingQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

void RecordingQueue::Run() {
  // The encoder computes with reals of its own: the program's fault traps (armed on
  // its own thread only) stay off on this thread and on any it starts.
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ > 0 || finishing_ || stopped_; });
    if (stopped_ || count_ == 0) break;  // stopped, or finishing with nothing left
    Slot& slot = slots_[head_];
    // The slot stays taken while it is encoded; Push adds to its count meanwhile only
    // if it is the newest, so the count is read again after each refresh.
    lock.unlock();
    for (uint64_t done = 0;;) {
      encode_(slot.frame.data(), slot.dac.data());
      ++done;
      lock.lock();
      const bool more = done < slot.repeats && !stopped_;
      lock.unlock();
      if (!more) break;
    }
    lock.lock();
    head_ = (head_ + 1) % slots_.size();
    --count_;
    changed_.notify_all();
  }
}
