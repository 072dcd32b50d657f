#pragma once
// A row of a table: a content view for the row's own subviews, optional standard labels and image,
// an accessory, and the selected / highlighted / editing states the table sets. Cells are reused:
// the table calls prepareForReuse before handing a queued cell out again.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UILabel;
class UIImageView;

enum class UITableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class UITableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class UITableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class UITableViewCell : public UIView {
 public:
  static constexpr CGFloat kDefaultHeight = 44;
  // While editing: the width of the leading editing control (delete or insert) and of the trailing
  // reorder grip, each a place a press can take.
  static constexpr CGFloat kEditingControlWidth = 38;
  static constexpr CGFloat kReorderControlWidth = 48;

  explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                           std::string reuseIdentifier = {})
      : UIView(CGRectMake(0, 0, 320, kDefaultHeight)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

  UITableViewCellStyle cellStyle() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // Made on first use.
  const std::shared_ptr<UIView>& contentView();
  const std::shared_ptr<UILabel>& textLabel();
  // Null for the default style, which has no detail label.
  const std::shared_ptr<UILabel>& detailTextLabel();
  const std::shared_ptr<UIImageView>& imageView();

  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType type);
  const std::shared_ptr<UIView>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<UIView> view);
  UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
  void setEditingAccessoryType(UITableViewCellAccessoryType type) { editingAccessoryType_ = type; }
  UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
  const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UIView>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<UIView> view) { selectedBackgroundView_ = std::move(view); }
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(UIEdgeInsets insets) { separatorInset_ = insets; }
  bool showsReorderControl() const { return showsReorderControl_; }
  void setShowsReorderControl(bool shows) { showsReorderControl_ = shows; }
  bool shouldIndentWhileEditing() const { return shouldIndentWhileEditing_; }
  void setShouldIndentWhileEditing(bool indent) { shouldIndentWhileEditing_ = indent; }

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated);
  void setSelected(bool selected) { setSelected(selected, false); }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  // The editing control the table shows while editing (None while not editing).
  UITableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  void setEditingStyle(UITableViewCellEditingStyle style);
  // Whether the row's swipe actions are open.
  bool showingRowActions() const { return showingRowActions_; }
  void setShowingRowActions(bool showing) { showingRowActions_ = showing; }

  // Resets per-row state before the table hands the cell out again.
  virtual void prepareForReuse() {}

  void layoutSubviews() override;
  // Height for automatic row heights: the labels' height with margins, at least the default.
  CGSize sizeThatFits(CGSize size) const override;
  // A grouped table shows its sections as cards inset from both sides; the cell keeps the full
  // row width (so the whole row takes taps) and lays its content out inside the card.
  static constexpr CGFloat kGroupedSectionInset = 20;
  CGFloat groupedInset() const;
  void didMoveToSuperview() override { setNeedsLayout(); }

 private:
  CGRect contentFrame() const;

  UITableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailTextLabel_;
  std::shared_ptr<UIImageView> imageView_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
  UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryType::None;
  std::shared_ptr<UIView> accessoryView_;
  UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIView> selectedBackgroundView_;
  UIEdgeInsets separatorInset_{0, 15, 0, 0};
  bool showsReorderControl_ = false;
  bool shouldIndentWhileEditing_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyle::None;
  bool showingRowActions_ = false;
};
