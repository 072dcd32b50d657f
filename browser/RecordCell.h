#pragma once
// One row of a library list: a state icon that doubles as a play/pause button, the item's name, a
// rounded duration badge, a detail line and, while renaming, an inline text field. The cell follows
// the theme and the shared player's state for its item and reports icon taps to its delegate.
//
// Made with initWithReuseIdentifier (reuse identifier "Cell"); a reused cell is fully reconfigured
// by setItem. Main thread only.
#include <memory>
#include <string>

#include "browser/RecordCellDelegate.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/TableBaseCell.h"

class RecordCell : public TableBaseCell, public UITextFieldDelegate {
 public:
  explicit RecordCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<RecordCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  std::shared_ptr<RecordCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RecordCellDelegate> delegate) { delegate_ = std::move(delegate); }
  RecordItem::Ptr item() const { return item_.lock(); }
  // Stores the item weakly and configures every view for it. A duration not yet known is read off
  // the main thread and shown when it arrives.
  virtual void setItem(const RecordItem::Ptr& item);

  // This cell's item is the shared player's current item and the player plays.
  bool isPlaying() const;
  // Sets the state icon from the item and the player.
  void updatePlayingStatus();
  // Starts renaming in place; does nothing while a rename is under way.
  void rename();
  // setItem with the current item, then a new layout.
  void reloadData();
  void themeDidChange();
  void contentSizeCategoryDidChange() override;
  void setEditing(bool editing, bool animated) override;
  // A row chosen in edit mode is shaded in a light tint over its whole width.
  void setSelected(bool selected, bool animated) override;
  void layoutSubviews() override;
  void buttonAction();

  bool textFieldShouldReturn(UITextField& textField) override;
  void textFieldDidEndEditing(UITextField& textField) override;

  const std::shared_ptr<UIImageView>& innerImageView() const { return innerImageView_; }
  const std::shared_ptr<UIButton>& innerButton() const { return innerButton_; }
  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }
  // Non-null exactly while a rename is under way.
  const std::shared_ptr<UITextField>& innerTextField() const { return innerTextField_; }
  const std::shared_ptr<UILabel>& innerDetailTextLabel() const { return innerDetailTextLabel_; }
  const std::shared_ptr<UILabel>& innerDurationLabel() const { return innerDurationLabel_; }
  const std::shared_ptr<NSLayoutConstraint>& constrantFolder() const { return constrantFolder_; }
  const std::shared_ptr<NSLayoutConstraint>& constrantRecord() const { return constrantRecord_; }
  // The detail line's trailing constraint; a subclass may replace it.
  const std::shared_ptr<NSLayoutConstraint>& detailTextLabelRight() const { return detailTextLabelRight_; }
  void setDetailTextLabelRight(std::shared_ptr<NSLayoutConstraint> c) { detailTextLabelRight_ = std::move(c); }

 protected:
  // Adds the subviews and starts observing the theme; subclasses add theirs after it.
  void build();

 private:
  void refreshChosenShade();
  void applyReadTint();
  // The duration badge: the known duration at once, else empty until the file was read off the
  // main thread.
  void showDuration();

  std::weak_ptr<RecordCellDelegate> delegate_;
  std::weak_ptr<RecordItem> item_;
  std::shared_ptr<NSLayoutConstraint> detailTextLabelRight_;
  std::shared_ptr<UIImageView> innerImageView_;
  std::shared_ptr<UIButton> innerButton_;
  std::shared_ptr<UILabel> innerTextLabel_;
  std::shared_ptr<UITextField> innerTextField_;
  std::shared_ptr<UILabel> innerDetailTextLabel_;
  std::shared_ptr<UILabel> innerDurationLabel_;
  std::shared_ptr<NSLayoutConstraint> constrantFolder_;
  std::shared_ptr<NSLayoutConstraint> constrantRecord_;
  std::shared_ptr<NSNotificationCenter::Token> themeToken_;
};
