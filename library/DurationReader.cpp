#include "library/DurationReader.h"

#include <algorithm>

#include "library/RecordItem.h"
#include "platform/foundation/RunLoop.h"

DurationReader& DurationReader::shared() {
  static DurationReader reader;
  return reader;
}

DurationReader::DurationReader() {
  // The main queue outlives the reader: it is made first, so it is destroyed after it.
  RunLoop::main();
}

DurationReader::~DurationReader() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DurationReader::read(const std::shared_ptr<RecordItem>& item, Done done) {
  if (!item) return;
  {
    std::lock_guard lock(mutex_);
    auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Request& r) { return r.item.lock() == item; });
    Request request;
    if (same != waiting_.end()) {
      request = std::move(*same);
      waiting_.erase(same);
    } else {
      request.item = item;
      ++unfinished_;
    }
    if (done) request.done.push_back(std::move(done));
    waiting_.push_front(std::move(request));
    while (waiting_.size() > kMaxWaiting) {
      waiting_.pop_back();
      --unfinished_;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void DurationReader::run() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !waiting_.empty(); });
      if (quit_) return;
      request = std::move(waiting_.front());
      waiting_.pop_front();
      ++readsStarted_;
    }
    if (auto item = request.item.lock()) {
      item->assetDuration();
      request.item.reset();
    } else {
      request.done.clear();  // nothing shows a vanished item
    }
    // The request counts as finished when its callbacks ran or when they were dropped unrun (a
    // test's reset clears the main queue): either way nothing is left to wait for.
    auto finished = std::make_shared<Finished>(this);
    dispatch_async_main([finished, done = std::move(request.done)] {
      for (const auto& d : done) d();
    });
  }
}

DurationReader::Finished::~Finished() {
  std::lock_guard lock(reader->mutex_);
  --reader->unfinished_;
}

bool DurationReader::waitUntilIdle(double timeout) {
  return RunLoop::main().runUntil(
      [this] {
        std::lock_guard lock(mutex_);
        return unfinished_ == 0;
      },
      timeout);
}

size_t DurationReader::readsStarted() const {
  std::lock_guard lock(mutex_);
  return readsStarted_;
}
