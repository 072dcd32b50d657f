/*
 * Builds the mix screen's section header: a label filling the content margins on the leading side
 * and a switch centred vertically at the trailing margin. build wires the switch to
 * switchValueChanged, which passes the switch's new state to the delegate if it still exists.
 */
#include "screens/MixTableViewHeaderCell.h"

#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

// build runs after make_shared because it calls shared_from_this, which needs an owning shared_ptr
// to exist.
std::shared_ptr<MixTableViewHeaderCell> MixTableViewHeaderCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto header = std::make_shared<MixTableViewHeaderCell>(reuseIdentifier);
  header->build();
  return header;
}

void MixTableViewHeaderCell::build() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();
  innerSwitch_ = UISwitch::create();
  auto self = std::static_pointer_cast<MixTableViewHeaderCell>(shared_from_this());
  // The target is the header itself, taken from its owning pointer, so each change of the switch
  // reaches switchValueChanged.
  innerSwitch_->addTarget(self, &MixTableViewHeaderCell::switchValueChanged, UIControlEventValueChanged);
  innerSwitch_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerSwitch_);
  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerTextLabel_->setTextColor(UIAppearance::shared().textColor());
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);
  // The label is pinned to the top, bottom and leading margins. Its trailing edge may come no
  // closer than 16 points to the switch, so long text stops before the switch.
  NSLayoutConstraint::activateConstraints({
      innerSwitch_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
      innerSwitch_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
      innerTextLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(innerSwitch_->leadingAnchor(), -16),
  });
}

void MixTableViewHeaderCell::switchValueChanged() {
  // Nothing is reported once the delegate has gone.
  if (auto d = delegate_.lock()) d->switchDidChange(*this, innerSwitch_->isOn());
}
