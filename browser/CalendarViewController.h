#pragma once
// The library home's calendar segment: the month grid over a timeline of the picked day or month.
// The timeline is collapsed to zero height until the user picks a day or a month in the grid, then
// grows to half the screen's height while the grid shrinks above it, and collapses again as soon as
// the user starts to drag the grid (which also clears the picked day). The grid's counts follow
// recordings inserted while the screen is shown and recordings trashed from the timeline.
//
// New items are handed to this screen (canInsert) and go to the device root (parentItem); the
// recording panel stays hidden under it (canRecording is false).
//
// The timeline is an embedded moments list (without search bar) filling `timelineView`; it is told
// the picked day or month, its edit mode follows the screen's Edit/Done, and it tells this screen
// which recordings it moved to the trash.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "browser/ContentViewController.h"
#include "browser/MomentsViewController.h"
#include "browser/MomentsViewControllerDelegate.h"
#include "browser/MonthGridView.h"
#include "library/RecordItem.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIBarButtonItem.h"

class CalendarViewController : public ContentViewController,
                               public MonthGridViewDelegate,
                               public MomentsViewControllerDelegate {
 public:
  // The dates the timeline shows: from `start` up to, not including, `end` (a day, or a month).
  struct PickedRange {
    NSDate start;
    NSDate end;
    bool isMonth = false;
  };

  // A new calendar screen, built (see init).
  static std::shared_ptr<CalendarViewController> create();

  // --- Content screen contract (canRecording false and parentItem the local root: the base's) ---
  bool canInsert() const override { return true; }
  // Counts a new recording on its own day, then selects today (which opens the timeline on today).
  void insertItem(const RecordItem::Ptr& item, size_t index, bool selected) override;
  // Hides the bottom area (no recording panel here) and the toolbar unless the timeline is editing.
  void didShowViewController(bool animated) override;

  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;
  void beginEdit();
  void endEdit();
  void viewWillAppear(bool animated) override;

  // --- Month grid ---
  void didSelectDate(MonthGridView& calendarView, NSDate startOfDay) override;
  void didSelectMonth(MonthGridView& calendarView, NSDate firstOfMonth) override;
  void calendarViewWillBeginDragging(MonthGridView& calendarView) override;

  // --- Timeline ---
  // Lowers the counts of the trashed items' own days (never below 0).
  void didMoveToTrash(UIViewController& momentsViewController, const std::vector<RecordItem::Ptr>& items) override;

  const std::shared_ptr<MonthGridView>& calendarView() const { return calendarView_; }
  const std::shared_ptr<UIView>& timelineView() const { return timelineView_; }
  const std::shared_ptr<NSLayoutConstraint>& constrantTimelineHidden() const { return constrantTimelineHidden_; }
  const std::shared_ptr<NSLayoutConstraint>& constrantTimelineShow() const { return constrantTimelineShow_; }
  const std::shared_ptr<UIBarButtonItem>& editBarButtonItem() const { return editBarButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& doneBarButtonItem() const { return doneBarButtonItem_; }
  const std::optional<PickedRange>& pickedRange() const { return pickedRange_; }
  bool isEditingTimeline() const { return editingTimeline_; }
  const std::shared_ptr<MomentsViewController>& momentsViewController() const { return momentsViewController_; }

 private:
  void init();
  void openTimeline(NSDate scrollTo);
  // A copy of the grid's date source with `change` applied to the day table of `date`'s month,
  // handed back to the grid. `create` adds an empty table for a month that has none.
  void changeCount(NSDate date, bool create, const std::function<void(NSInteger&)>& change);

  std::shared_ptr<MonthGridView> calendarView_;
  std::shared_ptr<UIView> timelineView_;
  std::shared_ptr<NSLayoutConstraint> constrantTimelineHidden_;
  std::shared_ptr<NSLayoutConstraint> constrantTimelineShow_;
  std::shared_ptr<UIBarButtonItem> editBarButtonItem_;
  std::shared_ptr<UIBarButtonItem> doneBarButtonItem_;
  std::optional<PickedRange> pickedRange_;
  bool editingTimeline_ = false;
  std::shared_ptr<MomentsViewController> momentsViewController_;
};
