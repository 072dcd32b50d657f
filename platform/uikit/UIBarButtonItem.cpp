/*
 * Builds navigation-bar and toolbar items through four factories, each filling in one kind of
 * content (system item, title, image or custom view) plus an optional action, and answers
 * questions about the item's title, view and text attributes. The bar that lays an item out hands
 * it a view, held weakly, which setEnabled dims and view() returns when there is no custom view.
 * tap runs the stored action only for an enabled, non-space item that has one.
 */
#include "platform/uikit/UIBarButtonItem.h"

#include "platform/uikit/UIView.h"

namespace {
const char* systemTitle(UIBarButtonSystemItem item) {
  switch (item) {
    case UIBarButtonSystemItem::Done: return "Done";
    case UIBarButtonSystemItem::Cancel: return "Cancel";
    case UIBarButtonSystemItem::Edit: return "Edit";
    case UIBarButtonSystemItem::Save: return "Save";
    case UIBarButtonSystemItem::Undo: return "Undo";
    case UIBarButtonSystemItem::Redo: return "Redo";
    // System items without a word here (Add, the spaces, icon items such as Trash) give an empty
    // string, so displayTitle is empty for them.
    default: return "";
  }
}
}  // namespace

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem item,
                                                                              Action action) {
  auto result = std::make_shared<UIBarButtonItem>();
  result->systemItem_ = item;
  result->action_ = std::move(action);
  return result;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                                Action action) {
  auto result = std::make_shared<UIBarButtonItem>();
  result->title_ = title;
  result->style_ = style;
  result->action_ = std::move(action);
  return result;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithImage(std::shared_ptr<UIImage> image,
                                                                UIBarButtonItemStyle style, Action action) {
  auto result = std::make_shared<UIBarButtonItem>();
  result->image_ = std::move(image);
  result->style_ = style;
  result->action_ = std::move(action);
  return result;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithCustomView(std::shared_ptr<UIView> view) {
  auto result = std::make_shared<UIBarButtonItem>();
  result->customView_ = std::move(view);
  return result;
}

std::string UIBarButtonItem::displayTitle() const {
  // A set title wins over the system word, and title() is virtual, so a subclass's override is
  // used. Example: system item Done with no title gives "Done"; the same item titled "Finish"
  // gives "Finish".
  if (!title().empty() || !systemItem_) return title();
  return systemTitle(*systemItem_);
}

void UIBarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  // The flag is stored even when no bar view is alive; a later bar has to read isEnabled to dim
  // the item. 0.35 is the dimmed alpha.
  if (auto v = barView_.lock()) v->setAlpha(enabled ? 1.0 : 0.35);
}

std::shared_ptr<UIView> UIBarButtonItem::view() const {
  // A custom view takes priority over the view the bar made.
  if (customView_) return customView_;
  return barView_.lock();
}

bool UIBarButtonItem::tap() {
  // Spaces never fire, even if an action was set on them.
  if (!enabled_ || isSpace() || !action_) return false;
  // Keeps the item alive while its action runs. This requires the item to be owned by a
  // shared_ptr, as every factory makes it; otherwise shared_from_this throws std::bad_weak_ptr.
  auto protector = shared_from_this();
  // Running a copy keeps the callable alive if the action calls setAction on its sender.
  Action action = action_;  // the action may replace itself
  action(*this);
  return true;
}

void UIBarButtonItem::setTitleTextAttributes(std::optional<TitleTextAttributes> attributes, unsigned state) {
  // Passing no attributes removes the state's entry, so that state falls back to the normal (0)
  // state's attributes.
  if (attributes)
    titleAttributes_[state] = std::move(*attributes);
  else
    titleAttributes_.erase(state);
}

std::optional<UIBarButtonItem::TitleTextAttributes> UIBarButtonItem::titleTextAttributesForState(unsigned state) const {
  auto it = titleAttributes_.find(state);
  // Fallback to the normal state. Example: attributes only for state 0, asking for disabled (2)
  // returns the state-0 attributes.
  if (it == titleAttributes_.end()) it = titleAttributes_.find(0);
  if (it == titleAttributes_.end()) return std::nullopt;
  return it->second;
}
