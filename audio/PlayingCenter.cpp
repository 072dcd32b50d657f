/*
 * Runs the play queue on top of the playback engine. setItems takes the shared list, observes
 * route changes and starts the status timer. play, playWithIndex and playItem load and start
 * items, and the end-of-item and previous/next paths pick what plays next. The current item is
 * held weakly and found again by searching the list each time, so it may vanish from the list at
 * any moment. Random order draws from a pool of playable items that loses each current item and is
 * refilled once empty.
 */
#include "audio/PlayingCenter.h"

#include <algorithm>

#include "library/RecordItem.h"
#include "platform/foundation/Random.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPNowPlayingInfoCenter.h"

std::shared_ptr<PlayingCenter> PlayingCenter::shared() {
  // A function-local static, so the instance is made once, on the first call.
  static std::shared_ptr<PlayingCenter> instance = create();
  return instance;
}

std::shared_ptr<PlayingCenter> PlayingCenter::create() {
  std::shared_ptr<PlayingCenter> center(new PlayingCenter());
  center->init();
  return center;
}

int64_t PlayingCenter::currentIndex() const {
  auto item = currentItem_.lock();
  if (!item || !items_) return kNotFound;
  // Compares pointers, not contents: kNotFound when nothing is current or the current item has
  // left the list.
  auto it = std::find(items_->begin(), items_->end(), item);
  return it == items_->end() ? kNotFound : int64_t(it - items_->begin());
}

bool PlayingCenter::isPlayable(int64_t index) const {
  return index >= 0 && size_t(index) < count() && (*items_)[size_t(index)] && !(*items_)[size_t(index)]->isFolder();
}

int64_t PlayingCenter::playableFrom(int64_t from, int step) const {
  const int64_t n = int64_t(count());
  for (int64_t k = 1; k <= n; ++k) {
    // The double modulo keeps backward steps non-negative: from 0, step -1, n 5 gives ((-1) % 5 +
    // 5) % 5 = 4. k runs up to n, so every index is tried once and `from` itself comes last; with
    // n 0 the loop never runs, so there is no modulo by zero.
    int64_t i = ((from + step * k) % n + n) % n;
    if (isPlayable(i)) return i;
  }
  return -1;
}

void PlayingCenter::setItems(std::shared_ptr<Items> items) {
  stop();
  items_ = std::move(items);
  if (isRandom()) randomItems_ = generateRandomItems();
  addRemoteControl();
  // The observer holds the center weakly, so it does not keep the center alive.
  std::weak_ptr<PlayerBase> weak = weak_from_this();
  routeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      AVAudioSessionRouteChangeNotification, [weak](const NSNotification& n) {
        if (auto self = weak.lock()) self->routeChange(n);
      });
  startTimer();
}

void PlayingCenter::stop() {
  items_.reset();
  currentItem_.reset();
  routeObserver_.reset();
  PlayerBase::stop();
}

void PlayingCenter::play() {
  // A new player is made only when none exists; otherwise the existing one resumes where it was.
  if (!audioPlayer()) {
    auto item = currentItem_.lock();
    if (!item || item->isFolder()) return;
    initPlayerWithItem(item);
  }
  PlayerBase::play();
}

void PlayingCenter::playWithIndex(int64_t index, bool startPlay) {
  // Asking for the index already current does not reload it; it only plays when asked to.
  if (isPlayable(index) && index != currentIndex()) {
    playItem((*items_)[size_t(index)], startPlay);
    return;
  }
  if (startPlay) play();
}

void PlayingCenter::playItem(const std::shared_ptr<RecordItem>& item, bool startPlay) {
  if (!item || item->isFolder()) return;
  // Keeps the center alive while the loading and the delegate calls run.
  auto protector = shared_from_this();
  currentItem_ = item;
  initPlayerWithItem(item);
  if (startPlay) {
    play();
  } else if (MPNowPlayingInfoCenter::defaultCenter().nowPlayingInfo()) {
    // The desktop's media controls, once they show an item, name the item now shown (paused),
    // not the one before it.
    changeProgress();
    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Paused);
  }
  tell([this](PlayerCneterDelegate& d) { d.playerCurrentIndexDidChange(this); });
}

void PlayingCenter::previousItem() { stepItem(-1); }

void PlayingCenter::nextItem() { stepItem(1); }

void PlayingCenter::stepItem(int direction) {
  if (count() == 0) return;
  // With a single item, previous and next skip within it.
  if (count() == 1) {
    if (direction < 0)
      rewindSeconds();
    else
      forwardSeconds();
    return;
  }
  int64_t index;
  if (isRandom()) {
    index = generateRandomIndex();
    // No random pick is left, so the item ends by the single-item rules.
    if (index < 0) {
      singleFinishPlaying();
      return;
    }
  } else {
    // Without a current item, backwards starts past the end and forwards before the start.
    const int64_t current = currentIndex();
    // Example: 4 items, none current, previous: the search starts from 4 stepping -1, so index 3
    // is tried first.
    index = playableFrom(current == kNotFound ? (direction < 0 ? int64_t(count()) : -1) : current, direction);
    if (index < 0) return;
  }
  playItem((*items_)[size_t(index)], isPlaying());
}

void PlayingCenter::setIsRandom(bool isRandom) {
  PlayerBase::setIsRandom(isRandom);
  if (isRandom) randomItems_ = generateRandomItems();
  else randomItems_.reset();
}

PlayingCenter::Items PlayingCenter::generateRandomItems() const {
  Items pool;
  for (size_t i = 0; i < count(); ++i)
    if (isPlayable(int64_t(i))) pool.push_back((*items_)[i]);
  return pool;
}

int64_t PlayingCenter::getRandomNumberForm(int64_t from, int64_t to) {
  if (to <= from) return from;
  return from + int64_t(Random::uniform(uint32_t(to - from + 1)));
}

int64_t PlayingCenter::generateRandomIndex() {
  if (!randomItems_) randomItems_ = generateRandomItems();
  Items& pool = *randomItems_;
  // The current item leaves the pool, so it is not drawn again in this pass.
  if (auto current = currentItem_.lock()) std::erase(pool, current);
  for (;;) {
    if (pool.empty()) {
      pool = generateRandomItems();
      // An emptied pool is refilled, but only repeat mode 3 draws again; otherwise -1 ends the
      // pass and the refilled pool waits for the next one.
      if (repeatMode() != PlayerRepeatModeList || pool.empty()) return -1;
    }
    const size_t pick = size_t(getRandomNumberForm(0, int64_t(pool.size()) - 1));
    auto it = items_ ? std::find(items_->begin(), items_->end(), pool[pick]) : Items::iterator{};
    if (items_ && it != items_->end()) return int64_t(it - items_->begin());
    pool.erase(pool.begin() + long(pick));  // left the list since the pool was drawn
  }
}

void PlayingCenter::playerDidFinishPlaying(Player* player, bool successfully) {
  if (!audioPlayer() || player != audioPlayer().get()) return;  // a player no longer in use
  auto protector = shared_from_this();
  if (!successfully) {
    finishPlaying();  // a broken file ends the queue, whatever the mode
    return;
  }
  // List modes and random order choose through the queue; modes 0 and 1 use the single-item rules.
  if (repeatMode() == PlayerRepeatModeListOnce || repeatMode() == PlayerRepeatModeList || isRandom())
    listFinishPlaying();
  else
    singleFinishPlaying();
}

void PlayingCenter::listFinishPlaying() {
  const int64_t current = currentIndex();
  int64_t index;
  if (isRandom()) {
    index = generateRandomIndex();
    if (index < 0) {
      singleFinishPlaying();
      return;
    }
  } else {
    index = -1;
    if (current != kNotFound)
      for (int64_t i = current + 1; i < int64_t(count()) && index < 0; ++i)
        if (isPlayable(i)) index = i;
    // Past the end, mode 3 wraps to the first playable item; otherwise current is kept, which the
    // check below treats as the end, kNotFound included.
    if (index < 0) index = repeatMode() == PlayerRepeatModeList ? playableFrom(-1, 1) : current;
  }
  // Example: mode 2 on the last item gives index == current, so the item ends with nothing after
  // it.
  if (index < 0 || (index == current && repeatMode() != PlayerRepeatModeList)) {
    singleFinishPlaying();
    return;
  }
  playItem((*items_)[size_t(index)], true);
}
