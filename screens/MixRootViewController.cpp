/*
 * Runs the mix page. init builds the "Repeats" header cell with its switch on, the add button and
 * the centred mix button. setItems adopts the caller's vector and builds a parallel params_ vector
 * of volumes. Each row's stepper reports through volumeDidChange, which stores value/100 at that
 * row's index. The header switch decides whether rows can be selected, and the selected row is the
 * reference. Picked files are appended to both vectors on a later main run-loop turn. mixAction
 * dismisses the MixViewController and, once it has gone, reports the switch state and resultIndex
 * to its delegate.
 */
#include "screens/MixRootViewController.h"

#include <cmath>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"
#include "screens/MixViewController.h"
#include "shell/ControllerFactory.h"

std::shared_ptr<MixRootViewController> MixRootViewController::init() {
  auto page = std::make_shared<MixRootViewController>();
  // The selection is kept across appearances because the selected row is the reference.
  page->setClearsSelectionOnViewWillAppear(false);
  // One header cell is kept for the page's lifetime and returned by viewForHeaderInSection every
  // time. Its switch starts on, which matches loadView enabling selection.
  page->headerCell_ = MixTableViewHeaderCell::initWithReuseIdentifier("Header");
  page->headerCell_->setDelegate(
      std::shared_ptr<MixTableViewHeaderCellDelegate>(page, static_cast<MixTableViewHeaderCellDelegate*>(page.get())));
  page->headerCell_->innerTextLabel()->setText(NSLocalizedString("Repeats"));
  page->headerCell_->innerSwitch()->setOn(true);
  page->addButtonItem_ = UIBarButtonItem::itemWithImage(UIImage::imageNamed("add"), UIBarButtonItemStyle::Plain,
                                                        UIBarButtonItem::action(page, &MixRootViewController::addAction));
  page->navigationItem()->setRightBarButtonItem(page->addButtonItem_);
  page->mixButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("MixAction"), UIBarButtonItemStyle::Plain,
                                                        UIBarButtonItem::action(page, &MixRootViewController::mixAction));
  page->toolbar_ = {UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                    page->mixButtonItem_,
                    UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace)};
  return page;
}

void MixRootViewController::loadView() {
  UITableViewController::loadView();
  auto table = tableView();
  table->setSectionHeaderHeight(44);
  table->setRowHeight(68);
  table->setAllowsMultipleSelection(false);
  table->setAllowsMultipleSelectionDuringEditing(false);
  table->setAllowsSelection(true);
  table->setAllowsSelectionDuringEditing(false);
}

std::shared_ptr<MixViewController> MixRootViewController::mixViewController() const {
  return std::dynamic_pointer_cast<MixViewController>(navigationController());
}

void MixRootViewController::setItems(Items items) {
  items_ = items ? std::move(items) : std::make_shared<std::vector<RecordItem::Ptr>>();
  // params_ is replaced by a new vector rather than taken from the caller, and any earlier volumes
  // are discarded. For example, 3 items give [1.0, 1.0, 1.0].
  params_ = std::make_shared<std::vector<float>>(items_->size(), 1.0f);
  setTitle(Helper::shared().recordingStringWithCount(int64_t(items_->size())));
  if (isViewLoaded()) tableView()->reloadData();
}

std::vector<std::shared_ptr<UIBarButtonItem>> MixRootViewController::toolbarItems() const { return toolbar_; }

void MixRootViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  // allowsSelection mirrors the switch, so with "Repeats" off nothing is selected here, and an
  // existing selection is left as it is.
  auto table = tableView();
  // With "Repeats" on, the first recording is the reference until the user taps another row.
  if (!table->indexPathForSelectedRow() && table->allowsSelection() && table->numberOfRowsInSection(0) > 0)
    table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), animated, UITableViewScrollPosition::None);
}

NSInteger MixRootViewController::numberOfRowsInSection(UITableView&, NSInteger) { return NSInteger(items_->size()); }

std::shared_ptr<UITableViewCell> MixRootViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  // A dequeued cell that is not a MixTableViewCell counts as none, and a new one is made.
  auto cell = std::dynamic_pointer_cast<MixTableViewCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = MixTableViewCell::initWithCellIdentifier("Cell");
  cell->setAccessoryType(UITableViewCellAccessoryType::None);
  auto self = std::static_pointer_cast<MixRootViewController>(shared_from_this());
  // The delegate is set again on every configuration because the cell may be reused; the pointer
  // shares the page's ownership.
  cell->setDelegate(std::shared_ptr<MixTableViewCellDelegate>(self, static_cast<MixTableViewCellDelegate*>(this)));
  const size_t row = size_t(indexPath.row);
  // at() throws if the row is beyond the vector. A missing volume makes the stepper show 100.
  auto& item = items_->at(row);
  cell->textLabel()->setText(item ? item->displayFilename() : std::string());
  cell->textLabel()->setFont(UIFont::systemFontOfSize(12));
  cell->textLabel()->setTextColor(UIAppearance::shared().textColor());
  // Volumes are tenths; rounding keeps the stepper on its grid of tens despite float volumes.
  cell->stepper()->setValue(row < params_->size() ? double(std::lround((*params_)[row] * 100)) : 100);
  return cell;
}

// Rows can be neither edited nor moved, so each row index stays aligned between items_ and
// params_.
bool MixRootViewController::canEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }
bool MixRootViewController::canMoveRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }

// This returns the 44 points set in loadView.
std::optional<CGFloat> MixRootViewController::heightForHeaderInSection(UITableView& tableView, NSInteger) {
  return tableView.sectionHeaderHeight();
}

std::optional<std::shared_ptr<UIView>> MixRootViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  return std::shared_ptr<UIView>(headerCell_);
}

UITableViewCellEditingStyle MixRootViewController::editingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return UITableViewCellEditingStyle::None;
}

bool MixRootViewController::shouldIndentWhileEditingRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }

// When the switch is turned on, selection is enabled and the first row is selected if nothing is.
// When it is turned off, selection is disabled and cleared, so resultIndex falls back to the
// longest recording.
void MixRootViewController::switchDidChange(MixTableViewHeaderCell&, bool isOn) {
  auto table = tableView();
  if (isOn) {
    table->setAllowsSelection(true);
    if (!table->indexPathForSelectedRow() && table->numberOfRowsInSection(0) > 0)
      table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), true, UITableViewScrollPosition::None);
  } else {
    table->setAllowsSelection(false);
    if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
  }
}

// The row is found from the cell's current position because cells are reused. A cell that is not
// in the table, or a row beyond params_, is ignored. A stepper value of 70 stores 0.7.
void MixRootViewController::volumeDidChange(MixTableViewCell& cell, double value) {
  auto row = tableView()->indexPathForCell(&cell);
  if (!row || row->row < 0 || size_t(row->row) >= params_->size()) return;
  (*params_)[size_t(row->row)] = float(value / 100);
}

// As on the merge page, documentPicker_ holds the picker while it is presented, and the delegate
// pointer shares the page's ownership.
void MixRootViewController::addAction() {
  documentPicker_ = ControllerFactory::documentPickerViewController();
  auto self = std::static_pointer_cast<MixRootViewController>(shared_from_this());
  documentPicker_->setDelegate(std::shared_ptr<UIDocumentPickerDelegate>(self, static_cast<UIDocumentPickerDelegate*>(this)));
  ControllerFactory::presentViewController(documentPicker_, true);
}

void MixRootViewController::didPickDocumentAtURL(UIDocumentPickerViewController& controller,
                                                 const std::filesystem::path& url) {
  // The deferred block pushes 1.0 onto params_ with each item, so both vectors keep the same
  // length as the new row is inserted.
  auto item = RecordItem::initWithPickedPath(url.string());
  std::weak_ptr<MixRootViewController> weak = std::static_pointer_cast<MixRootViewController>(shared_from_this());
  RunLoop::main().async([weak, item] {
    auto self = weak.lock();
    if (!self) return;
    auto table = self->tableView();
    table->beginUpdates();
    self->items_->push_back(item);
    self->params_->push_back(1.0f);
    table->insertRowsAtIndexPaths({NSIndexPath::indexPathForRow(NSInteger(self->items_->size()) - 1, 0)},
                                  UITableViewRowAnimation::Automatic);
    table->endUpdates();
  });
  // Runs synchronously, before the deferred append.
  controller.setDelegate({});
  documentPicker_.reset();
}

void MixRootViewController::documentPickerWasCancelled(UIDocumentPickerViewController& controller) {
  controller.setDelegate({});
  documentPicker_.reset();
}

// A selected row wins. Otherwise the scan treats null items as -1, and because longest starts at 0
// only positive durations count; if none qualify, the result is 0. Durations [3.0, null, 5.5, 5.5]
// give index 2, since the strict comparison keeps the first of a tie.
int64_t MixRootViewController::resultIndex() {
  if (auto selected = tableView()->indexPathForSelectedRow()) return selected->row;
  int64_t index = 0;
  double longest = 0;
  for (size_t i = 0; i < items_->size(); ++i) {
    const double duration = (*items_)[i] ? (*items_)[i]->duration() : -1;
    if (duration > longest) {
      longest = duration;
      index = int64_t(i);
    }
  }
  return index;
}

void MixRootViewController::mixAction() {
  auto nav = mixViewController();
  if (!nav) return;
  auto self = std::static_pointer_cast<MixRootViewController>(shared_from_this());
  // The switch state and the reference index are both read in the completion, after the popover
  // has gone. isAlign is true when "Repeats" is on, and nothing is reported if the weak delegate
  // has expired.
  nav->dismissViewControllerAnimated(true, [self, nav] {
    const int64_t index = self->resultIndex();
    const bool isAlign = self->headerCell_->innerSwitch()->isOn();
    if (auto d = nav->mixDelegate()) d->mixViewControllerDidDone(*nav, isAlign, index);
  });
}
