#pragma once
// The groups a list shows, one per table section. Each group is an array held by reference, so
// that a list can make a section of an array others hold too (the playlist's section is the very
// array the player plays): a change through either is seen by both. Groups added by value are
// arrays of their own.
//
// Read and changed like a vector of item arrays: indexing and iteration give the arrays
// themselves. Main thread only, like the lists.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "library/RecordItem.h"

class RecordGroups {
 public:
  using Items = std::vector<RecordItem::Ptr>;

  RecordGroups() = default;
  RecordGroups(std::initializer_list<Items> groups) {
    for (const auto& group : groups) push_back(group);
  }

  template <typename Base, typename Value>
  class Iterator {
   public:
    explicit Iterator(Base base) : base_(base) {}
    Value& operator*() const { return **base_; }
    Value* operator->() const { return base_->get(); }
    Iterator& operator++() {
      ++base_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return base_ == other.base_; }
    bool operator!=(const Iterator& other) const { return base_ != other.base_; }

   private:
    Base base_;
  };
  using iterator = Iterator<std::vector<std::shared_ptr<Items>>::iterator, Items>;
  using const_iterator = Iterator<std::vector<std::shared_ptr<Items>>::const_iterator, const Items>;

  size_t size() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  void clear() { groups_.clear(); }
  Items& operator[](size_t index) { return *groups_[index]; }
  const Items& operator[](size_t index) const { return *groups_[index]; }
  Items& at(size_t index) { return *groups_.at(index); }
  const Items& at(size_t index) const { return *groups_.at(index); }
  Items& front() { return *groups_.front(); }
  Items& back() { return *groups_.back(); }
  const Items& back() const { return *groups_.back(); }
  iterator begin() { return iterator(groups_.begin()); }
  iterator end() { return iterator(groups_.end()); }
  const_iterator begin() const { return const_iterator(groups_.begin()); }
  const_iterator end() const { return const_iterator(groups_.end()); }

  // A new group of its own, holding a copy of `items`.
  void push_back(Items items) { groups_.push_back(std::make_shared<Items>(std::move(items))); }
  void emplace_back() { groups_.push_back(std::make_shared<Items>()); }
  void insert(size_t index, Items items) {
    groups_.insert(groups_.begin() + static_cast<std::ptrdiff_t>(index), std::make_shared<Items>(std::move(items)));
  }
  void erase(size_t index) { groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(index)); }
  // A group that is `items` itself, not a copy.
  void share(const std::shared_ptr<Items>& items) { groups_.push_back(items); }
  // The array of group `index`, for whoever must hold the very same one.
  const std::shared_ptr<Items>& shared(size_t index) const { return groups_.at(index); }

 private:
  std::vector<std::shared_ptr<Items>> groups_;
};
