#pragma once
// Drives the interface the way a user would, for tests (and scripted runs): taps on controls, bar
// items and rows; typing and Return; choosing alert actions, menu items and row actions; long
// presses and peeks; slider drags; taps outside popovers; and pumping the main queue so that
// queued completions run. Every call goes through the same entry points the window host uses, so
// disabled, hidden or refusing elements behave as they would on screen.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSIndexPath.h"

class UIView;
class UIControl;
class UIBarButtonItem;
class UITableView;
class UITableViewRowAction;
class UITextField;
class UISlider;
class UIViewController;
class UIAlertController;
class UIViewControllerPreviewing;

class UITestDriver {
 public:
  // Runs every queued task and due timer; returns how many ran.
  static size_t pump();
  // Moves the virtual clock (tests) forward, firing timers, then pumps.
  static void advance(double seconds);

  // Touch down and up inside; false when the control cannot take touches.
  static bool tap(const std::shared_ptr<UIControl>& control);
  // A bar item's control (its custom view) when it has one, else the item itself.
  static bool tapBarItem(const std::shared_ptr<UIBarButtonItem>& item);
  static bool tapRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath);
  // Makes the field first responder when needed and types the text; false when refused.
  static bool typeText(const std::shared_ptr<UITextField>& field, const std::string& text);
  static bool pressReturn(const std::shared_ptr<UITextField>& field);
  // Drags the thumb to `value`: touch down on the thumb, move, lift.
  static bool dragSlider(const std::shared_ptr<UISlider>& slider, float value);
  // A long press on the first long-press recognizer of the view (or of an ancestor) at `point`
  // (the view's coordinates); false when none recognized it.
  static bool longPress(const std::shared_ptr<UIView>& view, CGPoint point);

  // The topmost controller presented above `root` (root itself when nothing is presented).
  static std::shared_ptr<UIViewController> topmostViewController(const std::shared_ptr<UIViewController>& root);
  // The alert or sheet on top of `root`'s presentations, or null.
  static std::shared_ptr<UIAlertController> presentedAlert(const std::shared_ptr<UIViewController>& root);
  // Chooses the action with that title on the topmost alert, then pumps so the handler runs.
  static bool chooseAlertAction(const std::shared_ptr<UIViewController>& root, const std::string& title);
  // Taps outside the topmost popover above `root`, then pumps.
  static bool tapOutsidePopover(const std::shared_ptr<UIViewController>& root);

  // Opens a row's swipe actions and returns their titles.
  static std::vector<std::string> swipeRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath);
  // Opens the row's actions and taps the one with that title.
  static bool tapRowAction(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath,
                           const std::string& title);

  // Peek at `point` of the context's source view; returns the previewed controller.
  static std::shared_ptr<UIViewController> peek(const std::shared_ptr<UIViewControllerPreviewing>& context,
                                                CGPoint point);
  // Chooses a visible edit-menu item by title.
  static bool chooseMenuItem(const std::string& title);
};
