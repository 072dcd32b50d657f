/*
 * Keeps an ordered list of segments, each holding a title or an image plus its own enabled flag,
 * and a selected index that is either -1 or a valid index. Inserting or removing a segment shifts
 * or clears the selection so that it still names the same segment. Title, image, insert and remove
 * changes all invalidate the intrinsic size. A tap is resolved at the end of tracking:
 * segmentIndexAtPoint splits the bounds into equal columns, and endTrackingWithTouch selects the
 * segment that was hit and sends ValueChanged.
 */
#include "platform/uikit/UISegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/TextMeasurer.h"

UISegmentedControl::UISegmentedControl(std::vector<Item> items) {
  // Each segment starts out enabled.
  for (auto& i : items) segments_.push_back({std::move(i)});
  setOpaque(false);
}

void UISegmentedControl::setSelectedSegmentIndex(NSInteger index) {
  // -1 always passes and clears the selection; any other out-of-range index is logged and leaves
  // the selection unchanged.
  if (index != UISegmentedControlNoSegment && !valid(index)) {
    NSLog("UISegmentedControl: no segment %@ of %@", index, numberOfSegments());
    return;
  }
  selected_ = index;
  setNeedsDisplay();
}

std::string UISegmentedControl::titleForSegmentAtIndex(NSInteger index) const {
  if (!valid(index)) return "";
  // A segment that holds an image has no title, and an image lookup on a titled segment returns
  // null.
  if (auto s = std::get_if<std::string>(&segments_[index].item)) return *s;
  return "";
}

void UISegmentedControl::setTitle(const std::string& title, NSInteger index) {
  if (!valid(index)) return;
  // Replaces whatever the segment held, image or title; the selection is kept.
  segments_[index].item = title;
  invalidateIntrinsicContentSize();
}

std::shared_ptr<UIImage> UISegmentedControl::imageForSegmentAtIndex(NSInteger index) const {
  if (!valid(index)) return nullptr;
  if (auto s = std::get_if<std::shared_ptr<UIImage>>(&segments_[index].item)) return *s;
  return nullptr;
}

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, NSInteger index) {
  if (!valid(index)) return;
  segments_[index].item = std::move(image);
  invalidateIntrinsicContentSize();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, NSInteger atIndex, bool) {
  // Out-of-range positions are clamped: -5 inserts at the front and 99 at the end.
  NSInteger i = std::clamp<NSInteger>(atIndex, 0, numberOfSegments());
  segments_.insert(segments_.begin() + i, Segment{title});
  // For example, with selection 2, an insert at 1 makes the selection 3, so it stays on the same
  // segment; -1 never shifts.
  if (selected_ >= i) ++selected_;
  invalidateIntrinsicContentSize();
}

void UISegmentedControl::removeSegmentAtIndex(NSInteger index, bool) {
  if (!valid(index)) return;
  // Removing the selected segment clears the selection, and removing one before it moves the
  // selection down by one.
  segments_.erase(segments_.begin() + index);
  if (selected_ == index)
    selected_ = UISegmentedControlNoSegment;
  else if (selected_ > index)
    --selected_;
  invalidateIntrinsicContentSize();
}

void UISegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = UISegmentedControlNoSegment;
  invalidateIntrinsicContentSize();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(NSInteger index) const {
  return valid(index) && segments_[index].enabled;
}

void UISegmentedControl::setEnabled(bool enabled, NSInteger index) {
  if (valid(index)) segments_[index].enabled = enabled;
}

NSInteger UISegmentedControl::segmentIndexAtPoint(CGPoint point) const {
  if (segments_.empty() || !CGRectContainsPoint(bounds(), point)) return UISegmentedControlNoSegment;
  // For example, 300 points wide with 3 segments gives w = 100, so x = 250 maps to index 2; the
  // min keeps the index in range if the division reaches the segment count.
  CGFloat w = bounds().size.width / segments_.size();
  return std::min<NSInteger>(numberOfSegments() - 1, static_cast<NSInteger>((point.x - bounds().origin.x) / w));
}

CGSize UISegmentedControl::intrinsicContentSize() const {
  UIFont font = UIFont::systemFontOfSize(13);
  CGFloat widest = 0;
  for (auto& s : segments_) {
    CGFloat w = 0;
    if (auto t = std::get_if<std::string>(&s.item))
      w = TextMeasurer::current().sizeOfText(*t, font).width;
    else if (auto img = std::get<std::shared_ptr<UIImage>>(s.item))
      w = img->size().width;
    // Every segment gets the widest content's width plus 16; for example, titles 40.2 and 60.5
    // wide give 77 each, so the control asks for 154 × 28.
    widest = std::max(widest, std::ceil(w) + 16);
  }
  return {widest * segments_.size(), 28};
}

void UISegmentedControl::endTrackingWithTouch(const UITouch* touch, UIEvent*) {
  if (!touch) return;
  NSInteger i = segmentIndexAtPoint(touch->locationInView(this));
  // A tap outside the bounds or on a disabled segment does nothing.
  if (i == UISegmentedControlNoSegment || !segments_[i].enabled) return;
  // Tapping the segment that is already selected sends nothing unless the control is momentary.
  if (i == selected_ && !momentary_) return;
  // A momentary control ends with no selection but still sends ValueChanged.
  selected_ = momentary_ ? UISegmentedControlNoSegment : i;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventValueChanged);
}
