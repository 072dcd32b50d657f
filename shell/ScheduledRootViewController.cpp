/*
 * Runs one page of the scheduled-recording editor. create makes the date picker in date-and-time
 * mode. setIsEnds gives the page its title, toolbar button, picker range and first date, so a page
 * gets it before it is shown. A start page's Select makes an end page with the same delegate,
 * seeded from the chosen date, and shows it. The end page's Record takes the start date from the
 * first page on the navigation stack and reports both dates to the delegate.
 */
#include "shell/ScheduledRootViewController.h"

#include <cmath>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationController.h"

std::shared_ptr<ScheduledRootViewController> ScheduledRootViewController::create() {
  auto page = std::make_shared<ScheduledRootViewController>();
  page->datePiker_ = UIDatePicker::create();
  page->datePiker_->setDatePickerMode(UIDatePickerMode::DateAndTime);
  return page;
}

void ScheduledRootViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIAppearance::shared().backgroundColor());
  // With autoresizing off, only the four constraints place the picker, and they pin it to every
  // edge of the view.
  datePiker_->setTranslatesAutoresizingMaskIntoConstraints(false);
  view()->addSubview(datePiker_);
  NSLayoutConstraint::activateConstraints({
      datePiker_->leadingAnchor().constraintEqualToAnchor(view()->leadingAnchor()),
      datePiker_->topAnchor().constraintEqualToAnchor(view()->topAnchor()),
      datePiker_->trailingAnchor().constraintEqualToAnchor(view()->trailingAnchor()),
      datePiker_->bottomAnchor().constraintEqualToAnchor(view()->bottomAnchor()),
  });
}

void ScheduledRootViewController::setIsEnds(bool isEnds, const NSDate& date) {
  isEnds_ = isEnds;
  // Held weakly, so the button's action does not keep the page alive.
  std::weak_ptr<ScheduledRootViewController> weak = std::static_pointer_cast<ScheduledRootViewController>(shared_from_this());
  setTitle(NSLocalizedString(isEnds ? "Ends" : "Starts"));
  buttonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString(isEnds ? "Record" : "Select"), UIBarButtonItemStyle::Plain,
                                               [weak, isEnds](UIBarButtonItem&) {
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 // Which action runs is fixed when the button is
                                                 // made; calling setIsEnds again replaces the button.
                                                 if (isEnds) self->recordAction();
                                                 else self->selectAction();
                                               });
  // The flexible spaces on both sides centre the single button in the toolbar.
  setToolbarItems({UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace), buttonItem_,
                   UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace)});
  // The end page starts a minute after the chosen start; each page offers the following day.
  const double earliest = isEnds ? 60 : 0;
  // Example: for a start page opened at time T the range is T to T+86400. For an end page given
  // start S it is S+60 to S+86460.
  datePiker_->setMinimumDate(date.dateByAddingTimeInterval(earliest));
  datePiker_->setMaximumDate(date.dateByAddingTimeInterval(earliest + 86400));
  // The start page opens one minute ahead of the reference date; the end page opens five minutes
  // after the chosen start.
  NSDate initial = date.dateByAddingTimeInterval(isEnds ? 300 : 60);
  // The picker shows whole minutes: a start left as it opened begins on the minute it shows, not
  // at the seconds the page happened to open at.
  if (!isEnds)
    initial = NSDate::dateWithTimeIntervalSince1970(std::floor(initial.timeIntervalSince1970() / 60) * 60);
  datePiker_->setDate(initial);
}

void ScheduledRootViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Shows the toolbar without animation, because the page's only button lives in its toolbar
  // items.
  if (auto nav = navigationController()) nav->setToolbarHidden(false, false);
}

void ScheduledRootViewController::selectAction() {
  // Every press makes a new end page, even after going back from an earlier one.
  auto end = ScheduledRootViewController::create();
  end->setDelegate(delegate_);
  // The end page's range and first date are counted from the start picker's current value.
  end->setIsEnds(true, datePiker_->date());
  showViewController(end, shared_from_this());
}

void ScheduledRootViewController::recordAction() {
  auto nav = navigationController();
  // The first controller on the stack is the start page. Without a navigation controller, or if
  // the cast fails, the page falls back to its own picker date as the start.
  auto first = nav ? std::dynamic_pointer_cast<ScheduledRootViewController>(nav->viewControllers().front()) : nullptr;
  NSDate start = first ? first->datePiker()->date() : datePiker_->date();
  // Nothing is reported if the delegate is gone.
  if (auto d = delegate_.lock()) d->startTime(*this, start, datePiker_->date());
}
