/*
 * Edits one reminder: a name field, a date picker, a repeats switch and, only while repeats is on,
 * a section of four repeat choices. The cells are made once in create and kept, and reminder_ is
 * the working copy: setItem fills it from a saved reminder, syncReminderInfo copies the cells back
 * into it, and Save hands it to the delegate as an edit or as a new reminder.
 */
#include "shell/ReminderRootViewController.h"

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "shell/SettingDetailCell.h"

std::shared_ptr<ReminderRootViewController> ReminderRootViewController::create() {
  auto page = std::make_shared<ReminderRootViewController>();
  page->setTitle(NSLocalizedString("Reminder"));
  page->setClearsSelectionOnViewWillAppear(false);
  // Weak capture, so the button does not keep the page alive.
  std::weak_ptr<ReminderRootViewController> weak = page;
  page->doneButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("Save"), UIBarButtonItemStyle::Plain,
                                                         [weak](UIBarButtonItem&) {
                                                           if (auto self = weak.lock()) self->doneAction();
                                                         });
  page->setToolbarItems({UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                         page->doneButtonItem_,
                         UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace)});
  // The order sets the repeats mode: a choice's index, 0 to 3, is the mode stored.
  for (const char* key : {"RepeatsEveryDay", "RepeatsEveryWeek", "RepeatsEveryMonth", "RepeatsEveryYear"}) {
    auto choice = SettingDetailItem::create();
    choice->setText(NSLocalizedString(key));
    page->repeatsItems_.push_back(choice);
  }
  // Daily is checked until an item says otherwise.
  page->repeatsItems_[0]->setChecked(true);
  page->inputCell_ = InputCell::initWithReuseIdentifier("CellInput");
  page->datePikerCell_ = DatePikerCell::initWithReuseIdentifier("CellDatePikder");
  page->datePikerCell_->setDatePickerMode(UIDatePickerMode::DateAndTime);
  page->datePikerCell_->setDate(page->reminder_.time());
  page->switchCell_ = SwitchCell::initWithReuseIdentifier("CellSwitch");
  page->switchCell_->setText(NSLocalizedString("Repeats"));
  // Aliasing constructor: the delegate pointer shares the page's ownership.
  page->switchCell_->setDelegate(std::shared_ptr<SwitchCellDelegate>(page, static_cast<SwitchCellDelegate*>(page.get())));
  return page;
}

void ReminderRootViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
  tableView()->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
}

void ReminderRootViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setToolbarHidden(false, animated);
}

void ReminderRootViewController::setItem(const RecordItem::Ptr& item) {
  item_ = item;
  // A null item is stored and nothing else changes.
  if (!item) return;
  // Only a saved reminder loads its values; any other item keeps the defaults and lends only its
  // file name as placeholder.
  if (item->isReminder()) {
    reminder_.setName(item->displayFilename());
    if (auto time = item->reminderTime()) reminder_.setTime(*time);
    reminder_.setIsRepeats(item->reminderRepeats());
    NSInteger mode = item->reminderRepeatsMode();
    reminder_.setRepeatsMode(mode);
    // A mode outside 0 to 3 is kept in the reminder but moves no checkmark.
    if (mode >= 0 && mode <= 3)
      for (size_t i = 0; i < repeatsItems_.size(); ++i) repeatsItems_[i]->setChecked(NSInteger(i) == mode);
  }
  inputCell_->setPlaceholder(item->displayFilename());
  inputCell_->setText(reminder_.name());
  datePikerCell_->setDatePickerMode(UIDatePickerMode::DateAndTime);
  datePikerCell_->setDate(reminder_.time());
  switchCell_->setText(NSLocalizedString("Repeats"));
  switchCell_->innerSwitch()->setOn(reminder_.isRepeats(), false);
  if (isViewLoaded()) tableView()->reloadData();
}

// Sections: 0 name, 1 date, 2 switch, 3 repeat choices.
NSInteger ReminderRootViewController::numberOfSectionsInTableView(UITableView&) { return reminder_.isRepeats() ? 4 : 3; }

NSInteger ReminderRootViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return section == 3 ? NSInteger(repeatsItems_.size()) : 1;
}

std::optional<CGFloat> ReminderRootViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& ip) {
  // Only the date picker row is tall.
  return ip.section == 1 ? 200 : 44;
}

std::shared_ptr<UITableViewCell> ReminderRootViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                   const NSIndexPath& ip) {
  switch (ip.section) {
    case 0: return inputCell_;
    case 1: return datePikerCell_;
    case 2: return switchCell_;
    default: break;
  }
  // The repeat rows are the only reused cells; one is made when none can be dequeued.
  auto cell = std::dynamic_pointer_cast<SettingDetailCell>(tableView.dequeueReusableCellWithIdentifier("CellDetail"));
  if (!cell) cell = SettingDetailCell::initWithReuseIdentifier("CellDetail");
  cell->setItem(repeatsItems_.at(ip.row));
  return cell;
}

bool ReminderRootViewController::shouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath& ip) { return ip.section == 3; }

std::optional<NSIndexPath> ReminderRootViewController::willSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) {
  // Only repeat choices can be selected; the other rows are edited in place.
  if (ip.section == 3) return ip;
  return std::nullopt;
}

void ReminderRootViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& ip) {
  if (ip.section != 3) return;
  // Exactly one choice ends up checked; tapping row 2 picks the monthly mode.
  for (size_t i = 0; i < repeatsItems_.size(); ++i) repeatsItems_[i]->setChecked(NSInteger(i) == ip.row);
  syncReminderInfo();
  tableView.reloadData();
}

bool ReminderRootViewController::switchCellOn(SwitchCell&) {
  reminder_.setIsRepeats(true);
  // Synced before the reload, so the working copy has the latest name and date.
  syncReminderInfo();
  tableView()->reloadData();
  // After the reload section 3 exists, and its last row, row 3 with four choices, is scrolled into
  // view.
  tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(NSInteger(repeatsItems_.size()) - 1, 3),
                                      UITableViewScrollPosition::Bottom, true);
  return true;
}

bool ReminderRootViewController::switchCellOff(SwitchCell&) {
  reminder_.setIsRepeats(false);
  syncReminderInfo();
  tableView()->reloadData();
  return true;
}

void ReminderRootViewController::syncReminderInfo() {
  // Spaces and tabs only: the name is one line.
  std::string name = inputCell_->text();
  const char* blank = " \t";
  size_t first = name.find_first_not_of(blank);
  // Example: "  Walk\t" becomes "Walk"; an all-blank name becomes empty.
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(blank) - first + 1);
  reminder_.setName(name);
  reminder_.setTime(datePikerCell_->date());
  for (size_t i = 0; i < repeatsItems_.size(); ++i) {
    // The first checked choice wins; with none checked the mode is left as it was.
    if (repeatsItems_[i]->checked()) {
      reminder_.setRepeatsMode(NSInteger(i));
      break;
    }
  }
}

void ReminderRootViewController::doneAction() {
  syncReminderInfo();
  auto item = item_.lock();
  // An empty name falls back to the item's file name; without an item it stays empty.
  if (reminder_.name().empty() && item) reminder_.setName(item->displayFilename());
  auto d = delegate_.lock();
  if (!d) return;
  // A saved reminder is modified; any other item, or none, is added as new.
  if (item && item->isReminder()) d->modifyReminder(*this, reminder_, item);
  else d->addReminder(*this, reminder_, item);
}
