/*
 * Builds a row of an option list: text on the leading margin, a 24-point check image on the
 * trailing margin, and a hidden white ring inset 4 points in the content view. setItem either
 * paints the row in a choice's colour and empties its text, or shows the text through displayText.
 * displayText relies on leadingInteger, which reads a number the way a number field does. The
 * check image and its tint follow the checked state. showSelectionFrame is called from both
 * setItem and setSelected, so the ring tracks both the item and the selection.
 */
#include "shell/SettingDetailCell.h"

#include <cctype>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

// The keyboard's selection on a colour row: a white ring this wide, this far inside the row.
constexpr CGFloat kSelectionFrameWidth = 2;
constexpr CGFloat kSelectionFrameInset = 4;

// The leading whole number of a text, read like a number field reads it: spaces, a sign, digits;
// 0 when there is none.
long long leadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // At most one sign is consumed. For "-5", negative becomes true and i moves on to the digit.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // The cap keeps value * 10 + digit inside long long: the last step starts from at most 10^12
    // and ends below 10^13 + 10. For example, " 12s" gives 12, "abc" gives 0 and "-3" gives -3.
    if (value > 1'000'000'000'000LL) break;  // far beyond any duration a list offers
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::shared_ptr<SettingDetailCell> SettingDetailCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<SettingDetailCell>(reuseIdentifier);
  cell->initWithStyle();
  cell->build();
  return cell;
}

void SettingDetailCell::build() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();
  // A ring inset in the row, in the row's colour all round it, reads on every theme's colour.
  selectionFrame_ = UIView::create();
  selectionFrame_->setTranslatesAutoresizingMaskIntoConstraints(false);
  selectionFrame_->setUserInteractionEnabled(false);
  selectionFrame_->setHidden(true);
  selectionFrame_->layer().setBorderWidth(kSelectionFrameWidth);
  selectionFrame_->layer().setBorderColor(UIColor::whiteColor());
  content->addSubview(selectionFrame_);
  NSLayoutConstraint::activateConstraints({
      selectionFrame_->topAnchor().constraintEqualToAnchor(content->topAnchor(), kSelectionFrameInset),
      selectionFrame_->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), kSelectionFrameInset),
      selectionFrame_->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -kSelectionFrameInset),
      selectionFrame_->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -kSelectionFrameInset),
  });
  innerImageView_ = UIImageView::create();
  innerImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerImageView_);
  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerTextLabel_->setTextColor(UIAppearance::shared().textColor());
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);
  NSLayoutConstraint::activateConstraints({
      innerImageView_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
      innerImageView_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerImageView_->widthAnchor().constraintEqualToConstant(24),
      innerImageView_->heightAnchor().constraintEqualToConstant(24),
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
      innerTextLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(innerImageView_->leadingAnchor(), -16),
  });
  contentSizeCategoryDidChange();
}

void SettingDetailCell::contentSizeCategoryDidChange() {
  TableBaseCell::contentSizeCategoryDidChange();
  auto item = item_.lock();
  // Recommended choices get a bold font. The item is read again here so that the weight stays
  // right after a size-category change.
  innerTextLabel_->setFont(item && item->isRecommend() ? UIFont::boldSystemFontOfSize(14) : UIFont::systemFontOfSize(14));
}

std::string SettingDetailCell::displayText(const std::string& text, bool hasKey) {
  // 1–59 read as seconds; 60 and more show the whole number as it is, never a wrapped "00".
  if (long long seconds = leadingInteger(text); seconds >= 1) {
    return seconds < 60 ? Helper::shared().displaySeconds(double(seconds)) : text;
  }
  // With a key, the text is used as the localization key.
  if (hasKey) return uppercaseString(NSLocalizedString(text));
  return text;
}

void SettingDetailCell::setItem(const SettingDetailItem::Ptr& item) {
  item_ = item;
  if (!item) return;
  const auto& appearance = UIAppearance::shared();
  if (item->isColor()) {
    contentView()->setBackgroundColor(item->color());
    // Colour rows carry no text and no selection highlight, so the colour itself stays visible
    // when the row is clicked.
    innerTextLabel_->setText("");
    setSelectionStyle(UITableViewCellSelectionStyle::None);
  } else {
    setSelectionStyle(UITableViewCellSelectionStyle::Default);
    contentView()->setBackgroundColor(UIColor::clearColor());
    innerTextLabel_->setText(displayText(item->text(), item->key().has_value() && !item->key()->empty()));
    // Reapplies the font, because the bold weight depends on the item just set.
    contentSizeCategoryDidChange();
  }
  bool checked = item->checked();
  auto image = UIImage::imageNamed(checked ? "checked" : "unchecked");
  innerImageView_->setImage(image);
  // The highlighted image is rendered in its original colours, so the tint does not apply while
  // highlighted. Without an image, both images are null.
  innerImageView_->setHighlightedImage(image ? image->imageWithRenderingMode(UIImageRenderingMode::AlwaysOriginal) : nullptr);
  // On colour rows white reads against any colour: opaque when checked, half transparent when not.
  // Other rows use the theme's tint or disabled tint.
  UIColor tint = checked ? (item->isColor() ? UIColor(1, 1, 1, 1) : appearance.tintColor())
                         : (item->isColor() ? UIColor(1, 1, 1, 0.5) : appearance.disabledTintColor());
  innerImageView_->setTintColor(tint);
  showSelectionFrame();
}

void SettingDetailCell::setSelected(bool selected, bool animated) {
  TableBaseCell::setSelected(selected, animated);
  showSelectionFrame();
}

void SettingDetailCell::showSelectionFrame() {
  auto item = item_.lock();
  // The ring shows only when the row is selected, its item is still alive and the item is a colour
  // choice.
  selectionFrame_->setHidden(!(isSelected() && item && item->isColor()));
}
