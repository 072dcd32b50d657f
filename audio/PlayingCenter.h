#pragma once
// The application's one shared player: the playback engine plus the play queue (the list the
// list on screen handed over, the current item, sequential or random order) and the rules that
// pick the next item when one ends or when previous or next is asked for.
//
// The queue is the very array last handed to setItems (shared, not copied): the lists change it
// in place. So the current item may leave it at any time: a step from an item that is no longer
// in the list goes to the first (next) or last (previous) playable item, and a random pick skips
// pool entries that left the list. Folders in the list are never made current.
//
// Threads: main thread.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "audio/PlayerBase.h"

class RecordItem;

class PlayingCenter : public PlayerBase {
 public:
  using Items = std::vector<std::shared_ptr<RecordItem>>;
  // currentIndex when the current item is not in the list.
  static constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

  // The single instance, made on first use (main thread).
  static std::shared_ptr<PlayingCenter> shared();
  // A separate instance (tests).
  static std::shared_ptr<PlayingCenter> create();

  // Stops, keeps `items` itself as the queue (null or empty too), redraws the random pool when
  // random order is on, registers the remote commands, observes route changes and starts the
  // status timer.
  void setItems(std::shared_ptr<Items> items);
  std::shared_ptr<Items> items() const { return items_; }
  std::shared_ptr<RecordItem> currentItem() const { return currentItem_.lock(); }
  void setCurrentItem(const std::shared_ptr<RecordItem>& item) { currentItem_ = item; }
  int64_t currentIndex() const;
  const std::optional<Items>& randomItems() const { return randomItems_; }

  void play() override;
  // Clears the queue and the current item, stops observing route changes, then stops the engine.
  void stop() override;
  void playWithIndex(int64_t index, bool startPlay);
  void playItem(const std::shared_ptr<RecordItem>& item, bool startPlay);
  void previousItem();
  void nextItem();
  void rewind() override { previousItem(); }
  void forward() override { nextItem(); }
  void setIsRandom(bool isRandom) override;
  void playerDidFinishPlaying(Player* player, bool successfully) override;

 protected:
  PlayingCenter() = default;

 private:
  // One item back (-1) or on (+1) in the play order; with one item, a skip within it.
  void stepItem(int direction);
  Items generateRandomItems() const;
  // The index in items of the next random pick; -1 when the pass is over.
  int64_t generateRandomIndex();
  static int64_t getRandomNumberForm(int64_t from, int64_t to);
  void listFinishPlaying();
  // The nearest item that is not a folder, stepping by `step` from `from` (exclusive) and wrapping
  // around; -1 when the list holds none.
  int64_t playableFrom(int64_t from, int step) const;
  bool isPlayable(int64_t index) const;
  size_t count() const { return items_ ? items_->size() : 0; }

  std::shared_ptr<Items> items_;
  std::weak_ptr<RecordItem> currentItem_;
  std::optional<Items> randomItems_;
  std::shared_ptr<NSNotificationCenter::Token> routeObserver_;
};
