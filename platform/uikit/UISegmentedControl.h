#pragma once
// A row of segments (titles or images), one of them selected. A tap on a segment selects it and
// sends ValueChanged; setSelectedSegmentIndex sends nothing. Index -1 means no segment.
//
// Main thread only.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

inline constexpr NSInteger UISegmentedControlNoSegment = -1;

class UISegmentedControl : public UIControl {
 public:
  using Item = std::variant<std::string, std::shared_ptr<UIImage>>;
  explicit UISegmentedControl(std::vector<Item> items = {});
  static std::shared_ptr<UISegmentedControl> create(std::vector<Item> items) {
    return std::make_shared<UISegmentedControl>(std::move(items));
  }

  NSInteger numberOfSegments() const { return static_cast<NSInteger>(segments_.size()); }
  NSInteger selectedSegmentIndex() const { return selected_; }
  // Out-of-range indexes (other than -1) are refused with a log line.
  void setSelectedSegmentIndex(NSInteger index);
  std::string titleForSegmentAtIndex(NSInteger index) const;
  void setTitle(const std::string& title, NSInteger forSegmentAtIndex);
  std::shared_ptr<UIImage> imageForSegmentAtIndex(NSInteger index) const;
  void setImage(std::shared_ptr<UIImage> image, NSInteger forSegmentAtIndex);
  void insertSegmentWithTitle(const std::string& title, NSInteger atIndex, bool animated);
  void removeSegmentAtIndex(NSInteger index, bool animated);
  void removeAllSegments();
  bool isEnabledForSegmentAtIndex(NSInteger index) const;
  void setEnabled(bool enabled, NSInteger forSegmentAtIndex);
  using UIControl::setEnabled;
  // Momentary: the selection does not stay after a tap.
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool m) { momentary_ = m; }

  // The segment under a point of the bounds (segments share the width equally), or -1.
  NSInteger segmentIndexAtPoint(CGPoint point) const;
  CGSize intrinsicContentSize() const override;
  void endTrackingWithTouch(const UITouch* touch, UIEvent* event) override;

 private:
  struct Segment {
    Item item;
    bool enabled = true;
  };
  bool valid(NSInteger i) const { return i >= 0 && i < numberOfSegments(); }
  std::vector<Segment> segments_;
  NSInteger selected_ = UISegmentedControlNoSegment;
  bool momentary_ = false;
};
