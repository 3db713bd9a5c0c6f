// The refreshes a recording is fed, handed from the frame loop to a thread of its
// own that encodes them, through a bounded queue.
//
// Push copies the frame memory and the colour table into a free slot and returns;
// only when every slot is taken (the encoder is behind) does it wait for one. A
// paced run thus goes on at the display's rate while the encoder keeps up on
// average, and a headless run goes as fast as the encoder allows. A refresh that
// repeats the one before (a missed retrace) travels as a count, not a copy.
// Where no thread can be started (a process limit, no room for its stack), Push
// encodes on the caller's thread instead: the recording goes on, only slower.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RecordingQueue {
 public:
  // `encode` runs on the queue's thread for each refresh, in order.
  using Encode = std::function<void(const uint8_t* frame, const uint8_t* dac)>;
  RecordingQueue(Encode encode, int slots);
  ~RecordingQueue();  // Finish, if not yet called
  RecordingQueue(const RecordingQueue&) = delete;
  RecordingQueue& operator=(const RecordingQueue&) = delete;

  // `repeats` refreshes showing the 64000-byte frame and the 768-byte table.
  void Push(const uint8_t* frame, const uint8_t* dac, uint64_t repeats);
  // Lets the thread encode what is queued, then ends it.
  void Finish();
  // Makes the thread drop what is queued and whatever comes later (the recording
  // failed). Safe to call from `encode`.
  void Stop();

 private:
  struct Slot {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> dac;
    uint64_t repeats = 0;
  };
  void Run();

  Encode encode_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t head_ = 0;   // the next slot to encode
  size_t count_ = 0;  // filled slots
  bool finishing_ = false;
  bool stopped_ = false;
  std::thread thread_;
};
