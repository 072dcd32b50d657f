#pragma once
// Turns a window's mouse, wheel and keyboard input into what the view tree understands as touch
// and typing:
// - left button: a press and release without moving is a tap (a control's touch, a bar button
//   item shown in a toolbar or navigation bar, else the closest tap recognizer or table row); held still for a long-press recognizer's duration it is that long
//   press; moved past a few points it is a drag (a tracking slider, else the closest pan recognizer
//   or scroll view, which also takes the touch away from a button inside it); a drag towards the
//   leading side across a table row opens the row's swipe actions, and a click on an open action
//   runs it (a click elsewhere in the table closes them); in a table's edit mode a click on a row's
//   delete control opens its actions and a drag of its reorder grip moves the row where it is let
//   go (the list scrolls while the pointer is near its top or bottom edge);
// - right button: a firm press (peek) on content registered for previews — the preview is presented
//   over the dimmed window, with its preview actions as a menu under it. Without actions, releasing
//   ends it: over its source it opens for real (pop), elsewhere it goes away. With actions it stays
//   after the release until an action is clicked (the preview goes, then the action runs), a click
//   on the preview itself opens it for real (pop), or a click lands outside both. The preview is always taken down with dismissViewControllerAnimated
//   (animated), so it learns how it ended. Elsewhere a right press is a long press;
// - wheel and touchpad: scroll the scroll view under the pointer (see ScrollAnimator);
// - alerts and action sheets are drawn, not made of views: a press on one of their actions runs it
//   when released over the same action; a press outside an action sheet shown as a popover is a tap
//   outside it (its cancel action); elsewhere an alert takes every press (its text fields too);
// - the edit menu is drawn over everything: a click on an item chooses it (nothing beneath hears of
//   it), a press elsewhere closes the menu and goes on;
// - a date picker turns with a drag, a click on a row, the wheel and, once clicked, Up and Down;
// - text goes to the first responder text field; editing keys and the clipboard work in text
//   fields. In an alert, Return goes first to the edited field (its delegate may refuse), then
//   chooses the focused action or else the preferred one; Escape chooses the cancel action; Tab and
//   Shift+Tab move through its fields and actions, the arrow keys through its actions, Return and
//   Space choose the focused one. Escape closes the edit menu, else the topmost popover, else it
//   presses the button (its Cancel) of a modal panel over the screen on top. Elsewhere
//   Tab and Shift+Tab move between the text fields on top. Escape in a search bar's field cancels
//   the search, in any other field ends the editing unchanged; a left press outside the edited
//   field ends the editing too;
// - Up, Down, Return, Space and Delete that no field takes go to the list the keyboard works on
//   (below) and up its chain, then to the screen on top: a list moves its selection and opens the
//   selected row, a screen plays or removes;
// - arrow keys, Page Up/Down, Home and End that no field or screen takes scroll the list the last
//   press was in (else the largest list on top); Ctrl+F (Find) goes to that list's controller
//   first, then to the screens.
// Input goes to the controller presented on top, however deep the screen that presented it.
// Points are the window's; times come from the main loop's clock (virtual in tests).
//
// Ownership: the window host owns the mapper; the mapper keeps its window alive.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIResponder.h"

class UIWindow;
class UIView;
class UIControl;
class UITextField;
class UIScrollView;
class UITapGestureRecognizer;
class UILongPressGestureRecognizer;
class UIPanGestureRecognizer;
class UIViewControllerPreviewing;
class UIViewController;
class UIAlertController;
class ScrollAnimator;

class InputMapper {
 public:
  enum class Button { Left, Right };
  enum class Key { Return, Escape, Tab, Backspace, Delete, Left, Right, Up, Down, Home, End, PageUp, PageDown, Copy, Cut,
                   Paste, SelectAll, Find, Space };
  // How far (points) a press may move and still be a tap or a long press.
  static constexpr CGFloat kTapSlop = 8;
  // How far a sideways drag across a table row must go to open its actions.
  static constexpr CGFloat kSwipeDistance = 30;
  // How far an arrow key scrolls a list (a page keeps one such line in view).
  static constexpr CGFloat kLineStep = 40;
  // A row dragged by its grip within this many points of the list's top or bottom scrolls the
  // list, up to kEdgeScrollSpeed points a second at the very edge.
  static constexpr CGFloat kEdgeZone = 44;
  static constexpr CGFloat kEdgeScrollSpeed = 600;

  explicit InputMapper(std::shared_ptr<UIWindow> window);
  ~InputMapper();
  InputMapper(const InputMapper&) = delete;
  InputMapper& operator=(const InputMapper&) = delete;

  // The system clipboard (the window host's); without it copy and paste do nothing.
  void setClipboard(std::function<std::string()> read, std::function<void(const std::string&)> write);

  void pointerDown(Button button, CGPoint point);
  void pointerMoved(CGPoint point);
  void pointerUp(Button button, CGPoint point);
  // The press ends without its release (the window lost the pointer): whatever it started is
  // cancelled — no tap, no action.
  void cancelPress();
  // Moves the content offset by `delta` points (positive y shows content further down).
  void wheel(CGPoint delta, CGPoint point);
  // Committed text (after any input method composed it).
  void textInput(const std::string& text);
  // Returns whether the key did something.
  bool keyDown(Key key, bool shift = false);

  // The text field being edited, if the first responder is one.
  static UITextField* editedTextField();
  static UITextField* editedFieldOf(const UIAlertController& alert);
  // The controller on top of the window's presentations, whoever presented it (the root when
  // nothing is presented).
  std::shared_ptr<UIViewController> topmostViewController() const;
  // Whether a scroll view glides, coasts or springs back.
  bool isScrolling() const;

 private:
  struct Press;
  void beginLongPress();
  // A left press in a table's edit mode on a row's editing control or reorder grip.
  bool beginRowEditPress(Press& press, CGPoint point);
  // The dragged row follows the pointer; the list scrolls near its edges.
  void dragRow();
  void scrollRowDragAtEdge(double seconds);
  void endRowDrag(Press& press, bool drop);
  bool moveFocus(bool backwards);
  bool alertKey(UIAlertController& alert, Key key, bool shift);
  bool moveAlertFocus(UIAlertController& alert, bool backwards, bool withFields);
  bool offerToScreen(const std::shared_ptr<UIViewController>& top, UIKeyInput key);
  // Offers the key to the list the keyboard works on (and up its chain: its screen first).
  bool offerToList(UIKeyInput key);
  void showPreview(const std::shared_ptr<UIViewController>& controller);
  void hidePreview();
  // Takes down a preview left open for its menu; its context lets go of it.
  void closePreview();
  // Takes down a preview left open for its menu and hands it to its context's delegate (pop).
  void popPreview();
  bool editField(UITextField& field, Key key);
  // Ends the editing of the edited field when a left press lands outside it.
  void endEditingOutside(const std::vector<std::shared_ptr<UIView>>& chain);
  // Escape in an edited field: a search bar's Cancel, else the editing ends.
  bool escapeField(UITextField& field);
  // The scroll view the keyboard works on: the one the last press was in, else the largest one
  // on top; with `scrollingOnly`, only one whose content can move vertically.
  std::shared_ptr<UIScrollView> keyboardScrollView(bool scrollingOnly) const;
  bool scrollByKey(Key key);
  std::shared_ptr<ScrollAnimator> animatorFor(const std::shared_ptr<UIScrollView>& view);

  std::shared_ptr<UIWindow> window_;
  std::unique_ptr<Press> press_;
  std::map<const UIScrollView*, std::shared_ptr<ScrollAnimator>> animators_;
  std::weak_ptr<UIScrollView> pressedScrollView_;  // the innermost scroll view the last press was in
  std::shared_ptr<UIView> previewBackdrop_;  // in the window while a peek shows
  std::shared_ptr<UIViewController> previewed_;
  std::shared_ptr<UIView> previewMenu_;  // the preview's actions, under it
  std::shared_ptr<UIViewControllerPreviewing> openPreviewing_;  // a preview left open for its menu
  std::function<std::string()> readClipboard_;
  std::function<void(const std::string&)> writeClipboard_;
};
