/*
 * Builds a calendar screen: a month grid on top and, pinned below it, a timeline panel that holds
 * a moments list and starts at zero height. Picking a day or a month in the grid records the
 * picked range, points the list at that day or month, and animates the panel open to a share of
 * the root view's height. Dragging the grid collapses the panel, clears the selection and ends
 * list editing once the animation finishes. The Edit and Done bar buttons toggle list editing and
 * the editingTimeline_ flag, which decides whether the navigation toolbar shows. Per-day counts in
 * the grid's date source are raised on insert and lowered on trash, then the source is set back on
 * the grid.
 */
#include "browser/CalendarViewController.h"

#include <algorithm>

#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"

namespace {
constexpr double kTimelineAnimationDuration = 0.25;
constexpr CGFloat kTimelineShare = 0.5;  // of the screen's height, while the timeline is open
}  // namespace

// init runs only after make_shared because it calls shared_from_this, which needs the object to be
// owned by a shared_ptr already.
std::shared_ptr<CalendarViewController> CalendarViewController::create() {
  auto controller = std::make_shared<CalendarViewController>();
  controller->init();
  return controller;
}

void CalendarViewController::init() {
  setTitle(NSLocalizedString("Calendar"));
  // This pointer is bound into the bar button actions and handed out as a weak delegate to both
  // the moments list and the grid.
  auto self = std::static_pointer_cast<CalendarViewController>(shared_from_this());
  editBarButtonItem_ = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Edit,
                                                                    UIBarButtonItem::action(self, &CalendarViewController::beginEdit));
  doneBarButtonItem_ = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Done,
                                                                    UIBarButtonItem::action(self, &CalendarViewController::endEdit));

  auto root = view();
  root->setBackgroundColor(UIAppearance::shared().backgroundColor());
  timelineView_ = UIView::create();
  timelineView_->setBackgroundColor(UIAppearance::shared().backgroundColor());
  timelineView_->setClipsToBounds(true);
  timelineView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(timelineView_);
  // Both height constraints are kept so that opening and closing only swap which one is active;
  // activating only the zero-height one here makes the panel start closed.
  constrantTimelineHidden_ = timelineView_->heightAnchor().constraintEqualToConstant(0);
  // With a root view 800 points tall and kTimelineShare 0.5, the open panel is 400 points tall.
  constrantTimelineShow_ = timelineView_->heightAnchor().constraintEqualToAnchorMultiplier(root->heightAnchor(), kTimelineShare);
  NSLayoutConstraint::activateConstraints({
      timelineView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      timelineView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      timelineView_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
      constrantTimelineHidden_,
  });

  momentsViewController_ = MomentsViewController::create();
  momentsViewController_->disableSearch();
  momentsViewController_->setDelegate(std::weak_ptr<MomentsViewControllerDelegate>(self));
  addChildViewController(momentsViewController_);
  auto listView = momentsViewController_->view();
  listView->setTranslatesAutoresizingMaskIntoConstraints(false);
  timelineView_->addSubview(listView);
  NSLayoutConstraint::activateConstraints({
      listView->leadingAnchor().constraintEqualToAnchor(timelineView_->leadingAnchor()),
      listView->trailingAnchor().constraintEqualToAnchor(timelineView_->trailingAnchor()),
      listView->topAnchor().constraintEqualToAnchor(timelineView_->topAnchor()),
      listView->bottomAnchor().constraintEqualToAnchor(timelineView_->bottomAnchor()),
  });
  momentsViewController_->didMoveToParentViewController(self);

  calendarView_ = MonthGridView::initWithFrame(root->bounds());
  calendarView_->setBackgroundColor(UIAppearance::shared().backgroundColor());
  calendarView_->setDateSource(MonthGridDateSourceFromRecords(RecordsManager::shared().generateRecordsDictionary()));
  calendarView_->setDelegate(std::weak_ptr<MonthGridViewDelegate>(self));
  calendarView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(calendarView_);
  // The grid's bottom follows the panel's top, so the grid shrinks as the panel grows and fills
  // the screen while the panel is closed.
  NSLayoutConstraint::activateConstraints({
      calendarView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      calendarView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      calendarView_->topAnchor().constraintEqualToAnchor(root->topAnchor()),
      calendarView_->bottomAnchor().constraintEqualToAnchor(timelineView_->topAnchor()),
  });
}

std::vector<std::shared_ptr<UIBarButtonItem>> CalendarViewController::toolbarItems() const {
  return momentsViewController_->toolbarItems();
}

void CalendarViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  std::weak_ptr<MonthGridView> weak = calendarView_;
  // The flash is posted for a later pass of the main run loop; the weak pointer makes it a no-op
  // if the grid has been released by then.
  dispatch_after_main(0, [weak] {
    if (auto grid = weak.lock()) grid->flashScrollIndicators();
  });
}

void CalendarViewController::didShowViewController(bool animated) {
  ContentViewController::didShowViewController(animated);
  // The toolbar shows only while the timeline list is being edited.
  if (auto navigation = navigationController()) navigation->setToolbarHidden(!editingTimeline_, animated);
}

// --- Editing ---

void CalendarViewController::beginEdit() {
  // A row whose swipe actions are open leaves them before the whole list edits.
  auto table = momentsViewController_->tableView();
  if (table->isEditing()) table->setEditing(false, true);
  momentsViewController_->beginEdit();
  setRightBarButtonItems({doneBarButtonItem_});
  editingTimeline_ = true;
}

void CalendarViewController::endEdit() {
  momentsViewController_->endEdit();
  setRightBarButtonItems({editBarButtonItem_});
  editingTimeline_ = false;
}

// --- Opening and closing the timeline ---

void CalendarViewController::didSelectDate(MonthGridView& calendarView, NSDate startOfDay) {
  // The range ends at the start of the next day; if that date can't be computed, the end falls
  // back to startOfDay and the range is empty.
  const NSDate end = calendarView.calendar().dateByAddingUnit(NSCalendarUnitDay, 1, startOfDay).value_or(startOfDay);
  pickedRange_ = PickedRange{startOfDay, end, false};
  momentsViewController_->setDay(startOfDay);
  openTimeline(startOfDay);
}

void CalendarViewController::didSelectMonth(MonthGridView& calendarView, NSDate firstOfMonth) {
  const NSCalendar& calendar = calendarView.calendar();
  // The start is snapped to the first day of the month key for firstOfMonth, and the end is one
  // month after that start.
  const NSDate start = calendar.dateFromComponents(MonthGridMonthKey(calendar, firstOfMonth)).value_or(firstOfMonth);
  const NSDate end = calendar.dateByAddingUnit(NSCalendarUnitMonth, 1, start).value_or(start);
  pickedRange_ = PickedRange{start, end, true};
  momentsViewController_->setMonth(start);
  openTimeline(start);
}

void CalendarViewController::openTimeline(NSDate scrollTo) {
  ControllerFactory::mainViewController()->hidePlayView(true);
  // Laying out before swapping the constraints makes the animation start from the current frame;
  // the animation block's layoutIfNeeded then moves the panel to its new height.
  timelineView_->layoutIfNeeded();
  constrantTimelineHidden_->setActive(false);
  constrantTimelineShow_->setActive(true);
  std::weak_ptr<CalendarViewController> weak = std::static_pointer_cast<CalendarViewController>(shared_from_this());
  UIView::animateWithDuration(
      kTimelineAnimationDuration,
      [weak] {
        if (auto self = weak.lock()) self->view()->layoutIfNeeded();
      },
      [weak, scrollTo](bool) {
        auto self = weak.lock();
        if (!self) return;
        const auto& items = self->rightBarButtonItems();
        // Edit is put up only when Done isn't already showing, so reopening the panel mid-edit
        // keeps the Done button.
        if (std::find(items.begin(), items.end(), self->doneBarButtonItem_) == items.end())
          self->setRightBarButtonItems({self->editBarButtonItem_});
        // After the panel has opened, the picked date is scrolled to the bottom of the now shorter
        // grid.
        self->calendarView_->scrollDate(scrollTo, UITableViewScrollPosition::Bottom, true);
      });
}

void CalendarViewController::calendarViewWillBeginDragging(MonthGridView& calendarView) {
  // A closed panel has nothing to collapse, so drags then leave the buttons and selection alone.
  if (!constrantTimelineShow_->isActive()) return;
  ControllerFactory::mainViewController()->hidePlayView(true);
  setRightBarButtonItems({});
  if (calendarView.selectedDate()) calendarView.setSelectedDate(std::nullopt);
  constrantTimelineShow_->setActive(false);
  constrantTimelineHidden_->setActive(true);
  std::weak_ptr<CalendarViewController> weak = std::static_pointer_cast<CalendarViewController>(shared_from_this());
  UIView::animateWithDuration(
      kTimelineAnimationDuration,
      [weak] {
        if (auto self = weak.lock()) self->view()->layoutIfNeeded();
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        // Editing ends only after the panel has finished collapsing, and the flag is cleared with
        // it so the toolbar stays hidden next time.
        self->momentsViewController_->endEdit();
        self->editingTimeline_ = false;
      });
}

// --- Counts ---

void CalendarViewController::changeCount(NSDate date, bool create, const std::function<void(NSInteger&)>& change) {
  const NSCalendar& calendar = calendarView_->calendar();
  MonthGridDateSource source = calendarView_->dateSource();
  // Indexing the source adds an empty entry for a month it lacks; when create is false the
  // function returns before that source is set back on the grid.
  auto& days = source[MonthGridMonthKey(calendar, date)];
  if (!days) {
    if (!create) return;
    days = std::make_shared<MonthGridDayTable>();
  }
  // The callback gets a reference to the day's entry in the month's table and changes it in place.
  change((*days)[MonthGridDayKey(calendar, date)]);
  calendarView_->setDateSource(source);
}

void CalendarViewController::insertItem(const RecordItem::Ptr& item, size_t /*index*/, bool /*selected*/) {
  if (!item) return;
  // An item without a date changes no count, but the selection still moves to the current date.
  if (auto date = item->date()) changeCount(*date, true, [](NSInteger& count) { ++count; });
  calendarView_->setSelectedDate(NSDate::date());
}

void CalendarViewController::didMoveToTrash(UIViewController& /*momentsViewController*/,
                                            const std::vector<RecordItem::Ptr>& items) {
  const NSCalendar& calendar = calendarView_->calendar();
  MonthGridDateSource source = calendarView_->dateSource();
  for (const auto& item : items) {
    // The item's own date (kept from before the move), not its trash entry's moment of trashing.
    auto date = item ? item->date() : std::nullopt;
    if (!date) continue;
    auto month = source.find(MonthGridMonthKey(calendar, *date));
    if (month == source.end() || !month->second) continue;
    NSInteger& count = (*month->second)[MonthGridDayKey(calendar, *date)];
    // Counts are clamped at zero: a day at 0 stays 0 instead of going to -1, and months missing
    // from the source are skipped rather than created.
    count = std::max<NSInteger>(0, count - 1);
  }
  calendarView_->setDateSource(source);
}
