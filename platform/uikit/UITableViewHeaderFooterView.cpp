/*
 * Lays out a section header or footer whose content view and labels are created on first access,
 * with the labels added under the content view. A background view, when set, sits behind them.
 * layoutSubviews stretches the background and content views over the bounds. It then places the
 * text label at the left margin and the detail label against the right margin. The margin depends
 * on the enclosing table's style, and the vertical position depends on whether this view's frame
 * matches one of the table's footer rects.
 */
#include "platform/uikit/UITableViewHeaderFooterView.h"

#include <algorithm>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

namespace {
constexpr CGFloat kMargin = 15;
}

const std::shared_ptr<UIView>& UITableViewHeaderFooterView::contentView() {
  if (!contentView_) {
    // The content view is created at the current bounds size; layoutSubviews resizes it later.
    contentView_ = UIView::create({{0, 0}, bounds().size});
    addSubview(contentView_);
  }
  return contentView_;
}

const std::shared_ptr<UILabel>& UITableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    textLabel_ = UILabel::create();
    textLabel_->setFont(UIFont::systemFontOfSize(13));
    textLabel_->setTextColor(UIColor(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6));
    textLabel_->setNumberOfLines(0);
    contentView()->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

const std::shared_ptr<UILabel>& UITableViewHeaderFooterView::detailTextLabel() {
  if (!detailTextLabel_) {
    detailTextLabel_ = UILabel::create();
    detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
    contentView()->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

void UITableViewHeaderFooterView::setBackgroundView(std::shared_ptr<UIView> view) {
  // The old background is removed only while it is still this view's subview, so a view the caller
  // has since moved elsewhere stays put.
  if (backgroundView_ && backgroundView_->superview().get() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts the background behind the content view and its labels.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void UITableViewHeaderFooterView::didMoveToSuperview() { setNeedsLayout(); }

void UITableViewHeaderFooterView::layoutSubviews() {
  CGRect b = bounds();
  if (backgroundView_) backgroundView_->setFrame({{0, 0}, b.size});
  if (contentView_) contentView_->setFrame({{0, 0}, b.size});
  // In a grouped table the text lines up with the cards' content; a footer's text hangs below
  // its section, a header's stands on the section.
  CGFloat margin = kMargin;
  bool footer = false;
  if (auto table = std::dynamic_pointer_cast<UITableView>(superview())) {
    if (table->style() == UITableViewStyle::Grouped) margin = UITableViewCell::kGroupedSectionInset + 16;
    // No flag records whether this is a header or a footer; the view compares its own frame with
    // each section's footer rect and stops at the first match.
    for (NSInteger s = 0; s < table->numberOfSections() && !footer; ++s)
      footer = CGRectEqualToRect(frame(), table->rectForFooterInSection(s));
  }
  // For example, a plain table 320 wide gives 320 - 2*15 = 290; a view narrower than both margins
  // gets 0.
  CGFloat available = std::max<CGFloat>(0, b.size.width - 2 * margin);
  if (textLabel_) {
    CGSize t = textLabel_->sizeThatFits({available, b.size.height});
    t.height = std::min(t.height, b.size.height);
    // A footer's text starts 7 from the top, pulled up when it would overflow. A header's text
    // ends 6 above the bottom. For example, height 28 with text 16 tall: a header gets y = 6, a
    // footer gets min(7, 12) = 7.
    CGFloat y = footer ? std::min<CGFloat>(7, b.size.height - t.height) : b.size.height - t.height - 6;
    textLabel_->setFrame(CGRectMake(margin, std::max<CGFloat>(0, y), std::min(t.width, available), t.height));
  }
  if (detailTextLabel_) {
    CGSize d = detailTextLabel_->sizeThatFits({available, b.size.height});
    // The detail label's right edge sits at the right margin and its bottom 6 above the view's
    // bottom.
    detailTextLabel_->setFrame(CGRectMake(b.size.width - margin - std::min(d.width, available),
                                          b.size.height - d.height - 6, std::min(d.width, available), d.height));
  }
}
