/*
 * Builds a recording row: an icon column that is also a button, a filename, a duration badge and a
 * detail line. setItem() switches the layout for folders and reminders, fills in the text, picks
 * the icon and tints it read or unread. A missing duration is read later and shown only if the row
 * still shows that item. rename() lays a text field over the filename until editing ends. The item
 * and delegate are held weakly, and a theme observer recolours the row.
 */
#include "browser/RecordCell.h"

#include "audio/PlayingCenter.h"
#include "library/DurationReader.h"
#include "library/LibraryFiles.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "screens/PlayViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/ThemeObserver.h"

// initWithStyle() runs before build(), and both run after make_shared, because build() needs
// shared_from_this() for the button target and the theme observer.
std::shared_ptr<RecordCell> RecordCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<RecordCell>(reuseIdentifier);
  cell->initWithStyle();
  cell->build();
  return cell;
}

void RecordCell::build() {
  auto content = contentView();
  // Rows keep the lists' 16 pt inset on both sides, as the section headers do.
  const UIEdgeInsets inset = content->layoutMargins();
  content->setLayoutMargins(UIEdgeInsetsMake(inset.top, 16, inset.bottom, 16));
  auto margins = content->layoutMarginsGuide();

  innerImageView_ = UIImageView::create();
  // Centre mode shows the icon unscaled inside its 24 × 24 box.
  innerImageView_->setContentMode(UIViewContentMode::Center);
  innerImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerImageView_);
  NSLayoutConstraint::activateConstraints({
      innerImageView_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
      innerImageView_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerImageView_->widthAnchor().constraintEqualToConstant(24),
      innerImageView_->heightAnchor().constraintEqualToConstant(24),
  });

  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);
  NSLayoutConstraint::activateConstraints({
      innerTextLabel_->topAnchor().constraintEqualToAnchor(content->topAnchor(), 10),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(innerImageView_->trailingAnchor(), 16),
      innerTextLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(margins.trailingAnchor()),
  });

  innerDurationLabel_ = UILabel::create();
  innerDurationLabel_->setTextAlignment(NSTextAlignment::Center);
  innerDurationLabel_->setAdjustsFontSizeToFitWidth(true);
  innerDurationLabel_->layer().setCornerRadius(8);
  innerDurationLabel_->layer().setBorderWidth(0.5);
  innerDurationLabel_->setClipsToBounds(true);
  innerDurationLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerDurationLabel_);
  NSLayoutConstraint::activateConstraints({
      innerDurationLabel_->topAnchor().constraintEqualToAnchor(innerTextLabel_->bottomAnchor(), 8),
      innerDurationLabel_->leadingAnchor().constraintEqualToAnchor(innerTextLabel_->leadingAnchor()),
      innerDurationLabel_->widthAnchor().constraintEqualToConstant(54),
      innerDurationLabel_->heightAnchor().constraintEqualToConstant(16),
      innerDurationLabel_->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -10),
  });

  innerDetailTextLabel_ = UILabel::create();
  innerDetailTextLabel_->setAdjustsFontSizeToFitWidth(true);
  innerDetailTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerDetailTextLabel_);
  // The two leading constraints below are alternatives; neither is active until setItem() turns
  // one on.
  detailTextLabelRight_ = innerDetailTextLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor());
  constrantFolder_ = innerDetailTextLabel_->leadingAnchor().constraintEqualToAnchor(innerTextLabel_->leadingAnchor());
  constrantRecord_ =
      innerDetailTextLabel_->leadingAnchor().constraintEqualToAnchor(innerDurationLabel_->trailingAnchor(), 8);
  NSLayoutConstraint::activateConstraints({
      innerDetailTextLabel_->topAnchor().constraintEqualToAnchor(innerTextLabel_->bottomAnchor(), 8),
      innerDetailTextLabel_->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -10),
      detailTextLabelRight_,
  });

  innerButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  innerButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto self = std::static_pointer_cast<RecordCell>(shared_from_this());
  // The icon button reports taps to this cell, and buttonAction() passes them to the delegate.
  innerButton_->addTarget(self, &RecordCell::buttonAction, UIControlEventTouchUpInside);
  content->addSubview(innerButton_);
  NSLayoutConstraint::activateConstraints({
      innerButton_->topAnchor().constraintEqualToAnchor(content->topAnchor()),
      innerButton_->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor()),
      innerButton_->trailingAnchor().constraintEqualToAnchor(innerTextLabel_->leadingAnchor()),
      // The tap area covers the icon column from the top to the bottom of the row.
      innerButton_->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
  });

  contentSizeCategoryDidChange();
  setAccessoryType(UITableViewCellAccessoryType::None);
  // The token is kept in a member for the cell's life, and themeDidChange() runs once now for the
  // first colours.
  themeToken_ = observeThemeChanges(self, &RecordCell::themeDidChange);
  themeDidChange();
}

void RecordCell::contentSizeCategoryDidChange() {
  TableBaseCell::contentSizeCategoryDidChange();
  innerTextLabel_->setFont(UIFont::systemFontOfSize(12));
  innerDurationLabel_->setFont(UIFont::systemFontOfSize(10));
  innerDetailTextLabel_->setFont(UIFont::systemFontOfSize(10));
}

void RecordCell::themeDidChange() {
  const auto& appearance = UIAppearance::shared();
  innerTextLabel_->setTextColor(appearance.textColor());
  innerDurationLabel_->setTextColor(appearance.textColor());
  innerDurationLabel_->layer().setBorderColor(appearance.textColor());
  innerDetailTextLabel_->setTextColor(appearance.infoTextColor());
  applyReadTint();
}

void RecordCell::applyReadTint() {
  auto item = item_.lock();
  const auto& appearance = UIAppearance::shared();
  // An unread item gets the tint colour; a read item, or none, gets the bar background colour.
  innerImageView_->setTintColor(item && !item->isRead() ? appearance.tintColor() : appearance.barBackgroundColor());
}

void RecordCell::setItem(const RecordItem::Ptr& item) {
  item_ = item;
  // Reminders use the folder layout: no badge, and the detail starts under the filename.
  const bool folderLike = item && (item->isFolder() || item->isReminder());
  // Deactivate before activating, so that the two leading constraints never hold at once.
  if (folderLike) {
    constrantRecord_->setActive(false);
    constrantFolder_->setActive(true);
    // The badge text is cleared, so a reused cell shows no duration from its last item.
    innerDurationLabel_->setText("");
    innerDurationLabel_->setHidden(true);
  } else {
    constrantFolder_->setActive(false);
    constrantRecord_->setActive(true);
    showDuration();
    innerDurationLabel_->setHidden(false);
  }
  // The icon first: deciding that a reminder is completed marks it read, which the tint shows.
  updatePlayingStatus();
  innerTextLabel_->setText(item ? item->displayFilename() : "");
  innerDetailTextLabel_->setText(item ? item->displayIntro() : "");
  applyReadTint();
}

void RecordCell::showDuration() {
  auto item = item_.lock();
  auto known = item ? item->knownDisplayDuration() : std::nullopt;
  // A known duration shows at once; otherwise the badge stays empty until the read finishes.
  innerDurationLabel_->setText(known ? *known : "");
  if (known || !item) return;
  // The file is read off the main thread; the badge fills in if the row still shows that item.
  std::weak_ptr<RecordCell> weak = std::static_pointer_cast<RecordCell>(shared_from_this());
  std::weak_ptr<RecordItem> asked = item;
  DurationReader::shared().read(item, [weak, asked] {
    auto self = weak.lock();
    auto shown = asked.lock();
    // The late result is dropped if the cell or item is gone, the cell now shows another item, or
    // the badge is hidden because the item is now folder-like.
    if (!self || !shown || self->item_.lock() != shown || self->innerDurationLabel_->isHidden()) return;
    if (auto text = shown->knownDisplayDuration()) self->innerDurationLabel_->setText(*text);
  });
}

bool RecordCell::isPlaying() const {
  auto item = item_.lock();
  auto center = PlayingCenter::shared();
  // True only when the player is playing and its current item is this item.
  return item && center->isPlaying() && center->currentItem() == item;
}

void RecordCell::updatePlayingStatus() {
  auto item = item_.lock();
  const char* name = "play";
  // The first test that matches wins. For example, a reminder that is playing shows "pause" rather
  // than "completed", and a record that is not playing and not uploaded shows "upload".
  if (!item)
    name = "play";
  else if (item->isFolder())
    name = "folder";
  else if (isPlaying())
    name = "pause";
  else if (item->isReminder() && item->reminderCompleted())
    name = "completed";
  else if (!item->isUploaded())
    name = "upload";
  innerImageView_->setImage(UIImage::imageNamed(name));
}

void RecordCell::reloadData() {
  // Setting the same item again refreshes the layout, icon, text and tint.
  setItem(item_.lock());
  setNeedsLayout();
}

void RecordCell::rename() {
  // Only one rename field exists at a time; a second call does nothing.
  if (innerTextField_) return;
  innerTextLabel_->setHidden(true);
  auto field = UITextField::create();
  field->setDelegate(std::static_pointer_cast<RecordCell>(shared_from_this()));
  field->setTextColor(UIAppearance::shared().textColor());
  field->setFont(innerTextLabel_->font());
  field->setText(innerTextLabel_->text());
  // The old name is also the placeholder, so clearing the field still shows it.
  field->setPlaceholder(innerTextLabel_->text());
  field->setReturnKeyType(UIReturnKeyType::Done);
  field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto content = contentView();
  content->addSubview(field);
  NSLayoutConstraint::activateConstraints({
      field->topAnchor().constraintEqualToAnchor(innerTextLabel_->topAnchor()),
      field->leadingAnchor().constraintEqualToAnchor(innerTextLabel_->leadingAnchor()),
      field->trailingAnchor().constraintEqualToAnchor(content->layoutMarginsGuide().trailingAnchor()),
      field->bottomAnchor().constraintEqualToAnchor(innerTextLabel_->bottomAnchor(), 2),
  });
  innerTextField_ = field;
  // Layout runs first, so the field has its frame before it takes the keyboard.
  layoutIfNeeded();
  field->becomeFirstResponder();
}

bool RecordCell::textFieldShouldReturn(UITextField& textField) {
  auto item = item_.lock();
  if (!item) return true;
  // A refused rename leaves the field open, because it does not resign first responder here.
  if (!item->rename(textField.text())) {
    // Refused: the field stays open for another name, and an alert says why: the name is another
    // item's in the folder, or not one a file can have.
    const std::string name = LibraryFiles::trimmed(textField.text());
    auto parent = item->parent();
    // For a folder, the bare trimmed name is checked; for a file, the name plus its format, so
    // "memo" with format "m4a" is checked as "memo.m4a".
    const bool taken = parent && parent->childWithFilename(item->isFolder() ? name : name + "." + item->format());
    const std::string message =
        taken ? NSLocalizedStringWithFormat("NameExists", name) : NSLocalizedString("NameNotAllowed");
    auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("Rename"), message,
                                                             UIAlertControllerStyle::Alert);
    auto ok = UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, nullptr);
    alert->addAction(ok);
    alert->setPreferredAction(ok);  // Return, as Escape, closes it
    ControllerFactory::presentViewController(alert, true);
    // Return is always accepted; whether the field closes depends only on whether it resigns.
    return true;
  }
  innerTextLabel_->setText(item->displayFilename());
  textField.resignFirstResponder();
  // The panel shows the new name when this is its current item.
  if (auto play = ControllerFactory::playViewController()) play->updateNameIfNeed();
  applyReadTint();
  return true;
}

void RecordCell::textFieldDidEndEditing(UITextField& textField) {
  // Only this cell's own rename field is torn down here.
  if (innerTextField_.get() != &textField) return;
  innerTextLabel_->setHidden(false);
  auto field = innerTextField_;  // keeps the field alive until it has left the view tree
  field->removeFromSuperview();
  innerTextField_.reset();
}

void RecordCell::setEditing(bool editing, bool animated) {
  TableBaseCell::setEditing(editing, animated);
  // Entering edit mode ends a rename that is in progress.
  if (editing && innerTextField_ && innerTextField_->isFirstResponder()) innerTextField_->resignFirstResponder();
  refreshChosenShade();
}

void RecordCell::setSelected(bool selected, bool animated) {
  TableBaseCell::setSelected(selected, animated);
  refreshChosenShade();
}

void RecordCell::refreshChosenShade() {
  const auto& appearance = UIAppearance::shared();
  if (!isEditing() || !isSelected()) {
    contentView()->setBackgroundColor(appearance.backgroundColor());
    return;
  }
  // The tint mixed with 85 % white, as the table shades the chosen row's editing control.
  const UIColor tint = appearance.tintColor();
  // Each channel moves 85 % of the way to 1; for example, 0.2 becomes 0.2 + 0.8 × 0.85 = 0.88.
  auto light = [](CGFloat c) { return c + (1 - c) * 0.85; };
  contentView()->setBackgroundColor(UIColor(light(tint.red()), light(tint.green()), light(tint.blue()), 1));
}

void RecordCell::layoutSubviews() {
  TableBaseCell::layoutSubviews();
  // In edit mode, the icon button is disabled and the icon is shown at half opacity.
  innerButton_->setEnabled(!isEditing());
  innerImageView_->setAlpha(isEditing() ? 0.5 : 1.0);
}

void RecordCell::buttonAction() {
  auto delegate = delegate_.lock();
  // The delegate is weak; with no delegate, a tap does nothing.
  if (!delegate) return;
  auto self = std::static_pointer_cast<RecordCell>(shared_from_this());
  delegate->actionWithItem(*self, item_.lock());
}
