#pragma once
// Reads recordings' file durations on a thread of its own, so a list never waits for a file while it
// scrolls (a long AMR file is read frame by frame, a file on a slow disk may take long to open).
// The latest request is read first (the rows just shown), a request for an item already waiting
// moves it forward, and each finished read runs its callbacks on the main queue. Requests beyond
// kMaxWaiting drop the oldest ones: their rows have long scrolled away, and a row shown again asks
// again.
//
// Threads: read() and waitUntilIdle() on the main thread; the reading thread only calls
// RecordItem::assetDuration, which keeps the result on the item.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class RecordItem;

class DurationReader {
 public:
  using Done = std::function<void()>;
  static constexpr size_t kMaxWaiting = 256;

  static DurationReader& shared();
  DurationReader();
  ~DurationReader();
  DurationReader(const DurationReader&) = delete;
  DurationReader& operator=(const DurationReader&) = delete;

  // Reads `item`'s file duration off the main thread, then runs `done` on the main queue (then
  // RecordItem::knownDuration answers). A dropped or vanished item's `done` never runs.
  void read(const std::shared_ptr<RecordItem>& item, Done done);
  // Runs the main queue until every request was read and its callbacks ran, or `timeout` seconds
  // passed; false on the timeout.
  bool waitUntilIdle(double timeout = 10);
  // Reads started so far (each item once per request that reached the reading thread).
  size_t readsStarted() const;

 private:
  struct Request {
    std::weak_ptr<RecordItem> item;
    std::vector<Done> done;
  };
  // Held by the callbacks posted for one request; its end marks the request finished.
  struct Finished {
    explicit Finished(DurationReader* r) : reader(r) {}
    ~Finished();
    DurationReader* reader;  // not owned: the reader lives on while callbacks it posted wait in the queue
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> waiting_;  // front: the next one read
  size_t unfinished_ = 0;        // requests taken but whose callbacks have not run yet
  size_t readsStarted_ = 0;
  bool quit_ = false;
  std::thread thread_;
};
