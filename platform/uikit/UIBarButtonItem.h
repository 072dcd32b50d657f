#pragma once
// An item of a navigation bar or toolbar: a system item, a title, an image, a custom view, or a
// flexible/fixed space. Tapping it (window host or test driver: tap()) runs its action when it is
// enabled. The bar that shows an item gives it a view (`view()`), which popovers can point at.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/FoundationTypes.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

class UIImage;
class UIView;

enum class UIBarButtonSystemItem {
  Done,
  Cancel,
  Edit,
  Save,
  Add,
  FlexibleSpace,
  FixedSpace,
  Compose,
  Reply,
  Action,
  Organize,
  Bookmarks,
  Search,
  Refresh,
  Stop,
  Camera,
  Trash,
  Play,
  Pause,
  Rewind,
  FastForward,
  Undo,
  Redo,
};

enum class UIBarButtonItemStyle { Plain, Bordered, Done };

class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
 public:
  // The sender is the item itself.
  using Action = std::function<void(UIBarButtonItem& sender)>;

  UIBarButtonItem() = default;
  virtual ~UIBarButtonItem() = default;
  UIBarButtonItem(const UIBarButtonItem&) = delete;
  UIBarButtonItem& operator=(const UIBarButtonItem&) = delete;

  static std::shared_ptr<UIBarButtonItem> itemWithBarButtonSystemItem(UIBarButtonSystemItem item, Action action = {});
  static std::shared_ptr<UIBarButtonItem> itemWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                        Action action = {});
  static std::shared_ptr<UIBarButtonItem> itemWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style,
                                                        Action action = {});
  static std::shared_ptr<UIBarButtonItem> itemWithCustomView(std::shared_ptr<UIView> view);
  // Binds the action to a member of a weakly held target (skipped once the target is gone).
  template <class T>
  static Action action(const std::shared_ptr<T>& target, void (T::*method)()) {
    std::weak_ptr<T> weak = target;
    return [weak, method](UIBarButtonItem&) {
      if (auto t = weak.lock()) ((*t).*method)();
    };
  }

  std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
  void setSystemItem(std::optional<UIBarButtonSystemItem> item) { systemItem_ = item; }
  bool isSpace() const {
    return systemItem_ == UIBarButtonSystemItem::FlexibleSpace || systemItem_ == UIBarButtonSystemItem::FixedSpace;
  }

  // The title shown: the set title, or the system item's word ("Done", "Edit", ...).
  std::string displayTitle() const;
  virtual const std::string& title() const { return title_; }
  virtual void setTitle(const std::string& title) { title_ = title; }
  const std::shared_ptr<UIImage>& image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }
  UIBarButtonItemStyle style() const { return style_; }
  void setStyle(UIBarButtonItemStyle style) { style_ = style; }
  const std::shared_ptr<UIView>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<UIView> view) { customView_ = std::move(view); }
  // Width of a fixed space (or of the item; 0 = natural).
  CGFloat width() const { return width_; }
  void setWidth(CGFloat width) { width_ = width; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const std::optional<UIColor>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<UIColor> color) { tintColor_ = std::move(color); }
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger tag) { tag_ = tag; }

  // The look of a title item's text for a control state (UIControlStateNormal = 0, disabled
  // = 1 << 1): a foreground colour (else the tint) and a font (else the bar's). A state without
  // attributes of its own uses the normal state's.
  struct TitleTextAttributes {
    std::optional<UIColor> foregroundColor;
    std::optional<UIFont> font;
    bool operator==(const TitleTextAttributes&) const = default;
  };
  void setTitleTextAttributes(std::optional<TitleTextAttributes> attributes, unsigned state);
  std::optional<TitleTextAttributes> titleTextAttributesForState(unsigned state) const;

  const Action& actionBlock() const { return action_; }
  void setAction(Action action) { action_ = std::move(action); }

  // The view that shows the item: its custom view, or the view the bar made for it while the item
  // is on a bar; null otherwise.
  std::shared_ptr<UIView> view() const;
  // Set by the bar that lays the item out.
  void setBarView(const std::shared_ptr<UIView>& view) { barView_ = view; }

  // A tap: runs the action when enabled. Returns whether it ran.
  bool tap();

 private:
  std::optional<UIBarButtonSystemItem> systemItem_;
  std::string title_;
  std::shared_ptr<UIImage> image_;
  UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
  std::shared_ptr<UIView> customView_;
  std::weak_ptr<UIView> barView_;  // owned by the bar that shows the item
  CGFloat width_ = 0;
  bool enabled_ = true;
  std::optional<UIColor> tintColor_;
  NSInteger tag_ = 0;
  Action action_;
  std::map<unsigned, TitleTextAttributes> titleAttributes_;
};
