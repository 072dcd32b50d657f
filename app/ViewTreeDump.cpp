#include "app/ViewTreeDump.h"

#include <cxxabi.h>

#include <cmath>
#include <map>
#include <vector>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/render/OverlayGeometry.h"
#include "platform/render/RowActionLayout.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIWindow.h"
#include "screens/ScrubberBubble.h"

namespace {

std::string className(const UIView& view) {
  const char* mangled = typeid(view).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string out = status == 0 && name ? name.get() : mangled;
  // One word per name: a class of an unnamed namespace is listed by its own name.
  static const std::string unnamed = "(anonymous namespace)::";
  for (size_t at; (at = out.find(unnamed)) != std::string::npos;) out.erase(at, unnamed.size());
  return out;
}

// Quotes `text` on one line: newlines and quotes escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// " image=NAME" for an image loaded by name, else "".
std::string imageName(const std::shared_ptr<UIImage>& image) {
  return image && !image->name().empty() ? " image=" + image->name() : "";
}

std::string frameText(CGRect r, CGFloat units) {
  auto n = [units](CGFloat v) { return std::to_string(std::lround(v * units)); };
  return n(r.origin.x) + "," + n(r.origin.y) + " " + n(r.size.width) + "x" + n(r.size.height);
}

std::string indent(int depth) { return std::string(static_cast<size_t>(depth) * 2, ' '); }

// What an alert or action sheet draws: its title, message and actions (window frames).
void describeAlert(UIAlertController& alert, int depth, CGFloat units, std::string& out) {
  AlertGeometry g = OverlayGeometry::alertInWindow(alert);
  if (!alert.title().empty())
    out += indent(depth) + "AlertTitle " + frameText(g.titleRect, units) + " text=" + quoted(alert.title()) + "\n";
  if (!alert.message().empty())
    out += indent(depth) + "AlertMessage " + frameText(g.messageRect, units) + " text=" + quoted(alert.message()) + "\n";
  const auto& actions = alert.actions();
  for (size_t i : alert.actionsInDrawnOrder()) {
    if (i >= g.actionRects.size()) continue;
    const auto& a = *actions[i];
    out += indent(depth) + "AlertAction " + frameText(g.actionRects[i], units) + " title=" + quoted(a.title());
    if (a.style() == UIAlertActionStyle::Cancel) out += " cancel";
    if (a.style() == UIAlertActionStyle::Destructive) out += " destructive";
    if (alert.preferredAction().get() == &a) out += " preferred";
    if (alert.focusedActionIndex() == static_cast<int>(i)) out += " focused";
    if (!a.isEnabled()) out += " disabled";
    out += "\n";
  }
}

// A date picker's drawn rows, the chosen one in the middle (row=0).
void describePicker(const UIDatePicker& picker, int depth, CGFloat units, std::string& out) {
  const CGFloat rowH = UIDatePicker::kRowHeight, cy = picker.bounds().size.height / 2;
  for (int i = -picker.neighbourRows(); i <= picker.neighbourRows(); ++i) {
    CGRect r = picker.convertRectToView(CGRectMake(0, cy - rowH / 2 + i * rowH, picker.bounds().size.width, rowH), nullptr);
    out += indent(depth) + "PickerRow " + frameText(r, units) + " text=" + quoted(picker.titleForRow(i)) +
           " row=" + std::to_string(i) + "\n";
  }
}

// The edit menu, drawn over its target's window: its frame and items.
void describeEditMenu(int depth, CGFloat units, std::string& out) {
  auto menu = UIMenuController::sharedMenuController();
  std::vector<CGRect> items;
  CGRect frame = OverlayGeometry::editMenuFrame(*menu, &items);
  if (CGRectIsEmpty(frame)) return;
  out += indent(depth) + "EditMenu " + frameText(frame, units) + "\n";
  const auto offered = menu->visibleMenuItems();
  for (size_t i = 0; i < offered.size() && i < items.size(); ++i)
    out += indent(depth + 1) + "MenuItem " + frameText(items[i], units) + " title=" + quoted(offered[i]->title()) + "\n";
}

std::string says(const UIView& view, CGFloat units) {
  auto n = [units](CGFloat v) { return std::to_string(std::lround(v * units)); };
  if (auto* label = dynamic_cast<const UILabel*>(&view)) return " text=" + quoted(label->text());
  if (auto* button = dynamic_cast<const UIButton*>(&view)) {
    // A button drawn by its background image alone (the lock screen's lock) is named by that image.
    auto image = button->currentImage() ? button->currentImage() : button->currentBackgroundImage();
    return " title=" + quoted(button->currentTitle()) + imageName(image) + (button->isEnabled() ? "" : " disabled");
  }
  if (auto* imageView = dynamic_cast<const UIImageView*>(&view))
    if (auto image = imageName(imageView->image()); !image.empty()) return image;
  if (auto* field = dynamic_cast<const UITextField*>(&view)) {
    // What a secure field holds is never written anywhere.
    std::string out = field->isSecureTextEntry() ? " secure" : " text=" + quoted(field->text());
    if (!field->placeholder().empty()) out += " placeholder=" + quoted(field->placeholder());
    if (field->isEditing()) out += " editing";
    return out;
  }
  if (auto* picker = dynamic_cast<const UIDatePicker*>(&view)) {
    return " text=" + quoted(picker->titleForRow(0)) + " date=" + std::to_string(std::llround(picker->date().timeIntervalSince1970())) +
           " duration=" + std::to_string(std::llround(picker->countDownDuration())) + (picker->isFirstResponder() ? " focused" : "");
  }
  if (auto* bubble = dynamic_cast<const ScrubberBubble*>(&view))  // drawn in its layer, shown by its opacity
    return " text=" + quoted(bubble->text()) + (bubble->pathLayer()->opacity() > 0 ? " shown" : "");
  if (auto* slider = dynamic_cast<const UISlider*>(&view)) {
    const CGRect bounds = slider->bounds();
    CGRect thumb = slider->thumbRectForBounds(bounds, slider->trackRectForBounds(bounds), slider->value());
    CGPoint at = slider->convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
    return " value=" + std::to_string(slider->value()) + " range=" + std::to_string(slider->minimumValue()) + ".." +
           std::to_string(slider->maximumValue()) + " thumb=" + n(at.x) + "," + n(at.y);
  }
  if (auto* bar = dynamic_cast<const UINavigationBar*>(&view))  // the title is drawn, not a view
    return bar->topItem() ? " heading=" + quoted(bar->topItem()->title()) : "";
  if (auto* segments = dynamic_cast<const UISegmentedControl*>(&view))
    return " segments=" + std::to_string(segments->numberOfSegments()) +
           " selected=" + std::to_string(segments->selectedSegmentIndex());
  return "";
}

// The bar button items a bar shows, by the view it made for each.
using BarItems = std::map<const UIView*, const UIBarButtonItem*>;

void addBarItems(const UIView& view, BarItems& items) {
  std::vector<std::shared_ptr<UIBarButtonItem>> shown;
  if (auto* toolbar = dynamic_cast<const UIToolbar*>(&view)) shown = toolbar->items();
  if (auto* bar = dynamic_cast<const UINavigationBar*>(&view)) {
    if (auto top = bar->topItem()) {
      shown = top->leftBarButtonItems();
      shown.insert(shown.end(), top->rightBarButtonItems().begin(), top->rightBarButtonItems().end());
    }
    if (auto back = bar->backButtonItem()) shown.push_back(back);
  }
  for (const auto& item : shown)
    if (auto shownView = item ? item->view() : nullptr) items[shownView.get()] = item.get();
}

// Every drawn view is listed, by the rules the drawing and the hit test go by (UIView::isDrawn,
// takesClicks). `reach` is the part of the window where a click still gets through the superviews
// to this view (hit testing passes only through superviews that take clicks and contain the
// point); a view that takes none of it says "inert".
void describeView(const UIView& view, int depth, CGFloat units, std::string& out, BarItems& items, CGRect reach) {
  if (!view.isDrawn()) return;
  addBarItems(view, items);
  CGRect r = view.convertRectToView(view.bounds(), nullptr);
  reach = view.takesClicks() ? CGRectIntersection(reach, r) : CGRectZero;
  auto n = [units](CGFloat v) { return std::to_string(std::lround(v * units)); };
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + className(view) + " " + n(r.origin.x) + "," +
         n(r.origin.y) + " " + n(r.size.width) + "x" + n(r.size.height) + (CGRectIsEmpty(reach) ? " inert" : "") +
         says(view, units);
  if (auto item = items.find(&view); item != items.end()) {
    const UIBarButtonItem& i = *item->second;
    out += " item=" + quoted(i.displayTitle()) + imageName(i.image()) + (i.isEnabled() ? "" : " disabled");
  }
  out += "\n";
  for (const auto& sub : view.subviews()) describeView(*sub, depth + 1, units, out, items, reach);
  // Alerts, sheets and pickers draw their parts: they are listed as the view's last children.
  if (auto* alert = dynamic_cast<UIAlertController*>(view.owningResponder()); alert && alert->presentingViewController())
    describeAlert(*alert, depth + 1, units, out);
  if (auto* picker = dynamic_cast<const UIDatePicker*>(&view)) describePicker(*picker, depth + 1, units, out);
  // A row's open swipe actions are drawn, not views: they are listed as the table's last children.
  auto* table = dynamic_cast<const UITableView*>(&view);
  if (!table || !table->swipedRow()) return;
  const auto& actions = table->shownRowActions();
  CGRect rowRect = const_cast<UITableView*>(table)->rectForRowAtIndexPath(*table->swipedRow());
  auto rects = RowActionLayout::actionRects(rowRect, actions.size());
  for (size_t i = 0; i < actions.size() && i < rects.size(); ++i) {
    CGRect a = table->convertRectToView(rects[i], nullptr);
    out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + "RowAction " + n(a.origin.x) + "," + n(a.origin.y) +
           " " + n(a.size.width) + "x" + n(a.size.height) + " title=" + quoted(actions[i]->title()) + "\n";
  }
}

}  // namespace

std::string ViewTreeDump::describe(CGFloat unitsPerPoint) {
  std::string out;
  for (const auto& window : UIApplication::shared().windows())
    if (window) {
      window->layoutIfNeeded();  // as the next frame will show it
      BarItems items;
      describeView(*window, 0, unitsPerPoint, out, items, window->convertRectToView(window->bounds(), nullptr));
      if (auto target = UIMenuController::sharedMenuController()->targetView(); target && target->window() == window)
        describeEditMenu(1, unitsPerPoint, out);
    }
  return out;
}
