/*
 * Lays out one table row: a content view made on first use that holds the optional labels and
 * image, an accessory type or accessory view at the trailing edge, and a background view behind
 * everything. contentFrame narrows the row by the grouped-card inset, by the editing control while
 * editing, and by the accessory. layoutSubviews puts the content view in that frame and places the
 * standard subviews inside it. The layout-affecting setters defined here call setNeedsLayout, so
 * the next layout pass picks up the change. sizeThatFits gives the automatic row height from the
 * labels.
 */
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

namespace {
constexpr CGFloat kMargin = 15;
constexpr CGFloat kAccessoryWidth = 33;
constexpr CGFloat kVerticalMargin = 11;
}  // namespace

CGFloat UITableViewCell::groupedInset() const {
  // A cell outside a table, or in a plain table, gets an inset of 0.
  auto table = std::dynamic_pointer_cast<UITableView>(superview());
  return table && table->style() == UITableViewStyle::Grouped ? kGroupedSectionInset : 0;
}

const std::shared_ptr<UIView>& UITableViewCell::contentView() {
  if (!contentView_) {
    // Built at the current contentFrame so it has a usable frame before the first layout pass; the
    // label and image getters add their views inside it.
    contentView_ = UIView::create(contentFrame());
    addSubview(contentView_);
  }
  return contentView_;
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = UILabel::create();
    contentView()->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

const std::shared_ptr<UILabel>& UITableViewCell::detailTextLabel() {
  // The default style never gets a detail label, so this returns the null member. Subtitle uses a
  // 12-point font; Value1 and Value2 use 17.
  if (!detailTextLabel_ && style_ != UITableViewCellStyle::Default) {
    detailTextLabel_ = UILabel::create();
    detailTextLabel_->setFont(UIFont::systemFontOfSize(style_ == UITableViewCellStyle::Subtitle ? 12 : 17));
    contentView()->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

const std::shared_ptr<UIImageView>& UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = UIImageView::create();
    contentView()->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
  accessoryType_ = type;
  setNeedsLayout();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
  // The old view is removed only if it is still this cell's child, so a view the caller has moved
  // elsewhere stays where it is.
  if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 keeps the background behind the content view and the accessory.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void UITableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  // Only the text label shows selection, and not when the selection style is None.
  if (textLabel_) textLabel_->setHighlighted(selected && selectionStyle_ != UITableViewCellSelectionStyle::None);
}

void UITableViewCell::setHighlighted(bool highlighted, bool) { highlighted_ = highlighted; }

void UITableViewCell::setEditing(bool editing, bool) {
  // Returning early skips a relayout when nothing changed.
  if (editing_ == editing) return;
  editing_ = editing;
  setNeedsLayout();
}

void UITableViewCell::setEditingStyle(UITableViewCellEditingStyle style) {
  if (editingStyle_ == style) return;
  editingStyle_ = style;
  setNeedsLayout();
}

CGRect UITableViewCell::contentFrame() const {
  CGRect b = bounds();
  const CGFloat inset = groupedInset();
  CGFloat left = inset, right = inset;
  // The editing control width replaces the grouped inset rather than adding to it: a grouped row
  // editing with Delete and indenting gets left = 38, not 58.
  if (editing_ && editingStyle_ != UITableViewCellEditingStyle::None && shouldIndentWhileEditing_)
    left = UITableViewCell::kEditingControlWidth;
  // While editing, editingAccessoryType takes the place of accessoryType. An accessoryView
  // overrides both and takes its own width plus a 15 margin.
  auto accessory = editing_ ? editingAccessoryType_ : accessoryType_;
  if (accessoryView_)
    right += accessoryView_->frame().size.width + kMargin;
  else if (accessory != UITableViewCellAccessoryType::None)
    right += kAccessoryWidth;
  // Example: a 320-wide grouped row, not editing, with a disclosure indicator gives left 20, right
  // 20 + 33 = 53, and a content width of 247.
  return CGRectMake(left, 0, std::max<CGFloat>(0, b.size.width - left - right), b.size.height);
}

void UITableViewCell::layoutSubviews() {
  CGRect b = bounds();
  if (backgroundView_) backgroundView_->setFrame({{0, 0}, b.size});
  CGRect content = contentFrame();
  if (contentView_) contentView_->setFrame(content);
  if (accessoryView_) {
    CGSize s = accessoryView_->frame().size;
    // Placed in cell coordinates, right-aligned inside the grouped inset and centred vertically at
    // its own size.
    accessoryView_->setFrame(CGRectMake(b.size.width - groupedInset() - kMargin - s.width,
                                        (b.size.height - s.height) / 2, s.width, s.height));
  }
  // Standard labels: image at the leading margin, then the text; Value1 puts the detail at the
  // trailing edge, Subtitle below the text.
  CGFloat x = kMargin;
  if (imageView_ && imageView_->image()) {
    // The image is fitted to a square as tall as the content and clamped to that height; the text
    // starts 15 after it.
    CGSize s = imageView_->sizeThatFits({content.size.height, content.size.height});
    s.height = std::min(s.height, content.size.height);
    imageView_->setFrame(CGRectMake(x, (content.size.height - s.height) / 2, s.width, s.height));
    x += s.width + kMargin;
  }
  // Example: content width 247 with a 30-wide image gives x = 60 and 247 − 60 − 15 = 172 for the
  // text.
  const CGFloat available = std::max<CGFloat>(0, content.size.width - x - kMargin);
  if (textLabel_) {
    CGSize t = textLabel_->sizeThatFits({available, content.size.height});
    t.width = std::min(t.width, available);
    if (style_ == UITableViewCellStyle::Subtitle && detailTextLabel_) {
      CGSize d = detailTextLabel_->sizeThatFits({available, content.size.height});
      // The text and detail are stacked and centred as a pair.
      CGFloat top = (content.size.height - t.height - d.height) / 2;
      textLabel_->setFrame(CGRectMake(x, top, t.width, t.height));
      detailTextLabel_->setFrame(CGRectMake(x, top + t.height, std::min(d.width, available), d.height));
    } else {
      textLabel_->setFrame(CGRectMake(x, (content.size.height - t.height) / 2, t.width, t.height));
      if (detailTextLabel_) {
        CGSize d = detailTextLabel_->sizeThatFits({available, content.size.height});
        // The detail is capped at the width the text leaves, so it starts no earlier than the
        // text's end and the two never overlap.
        d.width = std::min(d.width, std::max<CGFloat>(0, available - t.width));
        detailTextLabel_->setFrame(CGRectMake(content.size.width - kMargin - d.width,
                                              (content.size.height - d.height) / 2, d.width, d.height));
      }
    }
  } else if (detailTextLabel_) {
    CGSize d = detailTextLabel_->sizeThatFits({available, content.size.height});
    detailTextLabel_->setFrame(CGRectMake(content.size.width - kMargin - std::min(d.width, available),
                                          (content.size.height - d.height) / 2, std::min(d.width, available), d.height));
  }
}

CGSize UITableViewCell::sizeThatFits(CGSize size) const {
  // A width of zero or less falls back to the cell's current width.
  CGFloat width = size.width > 0 ? size.width : bounds().size.width;
  CGFloat textWidth = std::max<CGFloat>(0, width - 2 * kMargin);
  CGFloat height = 0;
  if (textLabel_) height += textLabel_->sizeThatFits({textWidth, 0}).height;
  if (detailTextLabel_ && style_ == UITableViewCellStyle::Subtitle)
    height += detailTextLabel_->sizeThatFits({textWidth, 0}).height;
  // Only Subtitle's detail adds height. Example: text 20 high gives 20 + 22 = 42, which is raised
  // to the 44 minimum.
  return {width, std::max(kDefaultHeight, height + 2 * kVerticalMargin)};
}
