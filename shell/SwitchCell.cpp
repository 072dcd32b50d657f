/*
 * Builds a label-and-switch cell and keeps the switch in step with a user-defaults boolean. The
 * factory runs the base set-up first, then build(), which needs shared_from_this and so cannot run
 * in the constructor. User toggles reach switchValueChanged(true) through the switch's target,
 * where the delegate may claim them; setOn goes through switchValueChanged(false) and writes the
 * bound key directly.
 */
#include "shell/SwitchCell.h"

#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"

std::shared_ptr<SwitchCell> SwitchCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<SwitchCell>(reuseIdentifier);
  cell->initWithStyle();
  cell->build();
  return cell;
}

void SwitchCell::build() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();
  innerSwitch_ = UISwitch::create();
  // The target holds the cell only weakly, so the switch, which the cell owns, does not keep the
  // cell alive.
  std::weak_ptr<SwitchCell> weak = std::static_pointer_cast<SwitchCell>(shared_from_this());
  innerSwitch_->addTarget(std::weak_ptr<void>(shared_from_this()), [weak](UIControl&) {
    if (auto self = weak.lock()) self->switchValueChanged(true);
  }, UIControlEventValueChanged);
  innerSwitch_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerSwitch_);
  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerTextLabel_->setTextColor(UIAppearance::shared().textColor());
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);
  NSLayoutConstraint::activateConstraints({
      innerSwitch_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
      innerSwitch_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
      innerTextLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(innerSwitch_->leadingAnchor(), -16),
  });
  // Called once here so the label has its font before any size-category change arrives.
  contentSizeCategoryDidChange();
}

void SwitchCell::contentSizeCategoryDidChange() {
  TableBaseCell::contentSizeCategoryDidChange();
  innerTextLabel_->setFont(UIFont::systemFontOfSize(14));
}

void SwitchCell::setKey(const std::string& key) {
  key_ = key;
  // An empty key reads as false. For an off key the switch shows the inverse: a stored true leaves
  // the switch off.
  bool stored = !key.empty() && NSUserDefaults::standardUserDefaults().boolForKey(key);
  innerSwitch_->setOn(isOFF_ ? !stored : stored, false);
}

void SwitchCell::switchValueChanged(bool fromUser) {
  bool isOn = innerSwitch_->isOn();
  if (fromUser) {
    if (auto d = delegate_.lock()) {
      // A delegate that returns true has handled the toggle, and the default is left unwritten.
      if (isOn ? d->switchCellOn(*this) : d->switchCellOff(*this)) return;
    }
  }
  if (key_.empty()) return;
  auto& defaults = NSUserDefaults::standardUserDefaults();
  // Stores the inverse for an off key: turning the switch on writes false.
  defaults.setBool(isOFF_ ? !isOn : isOn, key_);
  defaults.synchronize();
}

void SwitchCell::setOn(bool on) {
  innerSwitch_->setOn(on, false);
  switchValueChanged(false);
}

bool SwitchCell::on() const { return innerSwitch_->isOn(); }
bool SwitchCell::enabled() const { return innerSwitch_->isEnabled(); }
void SwitchCell::setEnabled(bool enabled) { innerSwitch_->setEnabled(enabled); }
std::string SwitchCell::text() const { return innerTextLabel_->text(); }
void SwitchCell::setText(const std::string& text) { innerTextLabel_->setText(text); }
