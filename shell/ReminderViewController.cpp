/*
 * Builds and runs the reminder editor's popover. create gives it the popover style, makes the
 * container both the popover's delegate and the page's delegate, and pushes a fresh
 * ReminderRootViewController without animation. item and setItem pass through to the top page, so
 * they only reach the page while it is on top of the stack. Save arrives as addReminder or
 * modifyReminder; both go to finish, which reports to the reminder delegate only from the
 * dismissal's completion handler.
 */
#include "shell/ReminderViewController.h"

#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"

// The factories give the container the app's own NavigationBar and Toolbar, upcast to the platform
// types.
ReminderViewController::ReminderViewController()
    : UINavigationController([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                             [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); }) {}

std::shared_ptr<ReminderViewController> ReminderViewController::create() {
  auto editor = std::make_shared<ReminderViewController>();
  editor->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = editor->popoverPresentationController()) {
    // Aliasing constructor: the pointer shares editor's ownership count but points at its popover
    // delegate base.
    popover->setDelegate(std::shared_ptr<UIPopoverPresentationControllerDelegate>(
        editor, static_cast<UIPopoverPresentationControllerDelegate*>(editor.get())));
    popover->setPermittedArrowDirections(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown);
  }
  // Tall enough for the bars and all three fixed rows (44 + 200 + 44): at 340 the repeat switch
  // started below the visible area.
  editor->setPreferredContentSize(CGSizeMake(320, 384));
  auto page = ReminderRootViewController::create();
  page->setDelegate(std::shared_ptr<ReminderRootViewControllerDelegate>(
      editor, static_cast<ReminderRootViewControllerDelegate*>(editor.get())));
  editor->pushViewController(page, false);
  return editor;
}

std::shared_ptr<ReminderRootViewController> ReminderViewController::page() const {
  // Null whenever the top controller is not a ReminderRootViewController.
  return std::dynamic_pointer_cast<ReminderRootViewController>(topViewController());
}

RecordItem::Ptr ReminderViewController::item() const {
  auto p = page();
  return p ? p->item() : nullptr;
}

void ReminderViewController::setItem(const RecordItem::Ptr& item) {
  if (auto p = page()) p->setItem(item);
}

std::optional<UIModalPresentationStyle> ReminderViewController::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController&) {
  // Returning None keeps the editor a popover on compact widths instead of letting it adapt to
  // full screen.
  return UIModalPresentationStyle::None;
}

void ReminderViewController::addReminder(ReminderRootViewController&, const Reminder& reminder, const RecordItem::Ptr&) {
  finish(reminder, false);
}

void ReminderViewController::modifyReminder(ReminderRootViewController&, const Reminder& reminder, const RecordItem::Ptr&) {
  finish(reminder, true);
}

void ReminderViewController::finish(const Reminder& reminder, bool modify) {
  // The completion captures a strong self, so the editor stays alive until the delegate has been
  // told.
  auto self = std::static_pointer_cast<ReminderViewController>(shared_from_this());
  dismissViewControllerAnimated(true, [self, reminder, modify] {
    // With no reminder delegate left, the saved reminder is silently dropped.
    auto d = self->reminderDelegate_.lock();
    if (!d) return;
    // The item is read again at this point through the page instead of using the one Save passed
    // in, so it is null if the page is gone or the item was released.
    if (modify) d->modifyReminder(*self, reminder, self->item());
    else d->addReminder(*self, reminder, self->item());
  });
}
