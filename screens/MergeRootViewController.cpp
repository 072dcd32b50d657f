/*
 * Runs the merge page's table. init puts the add button in the navigation bar and centres the
 * merge button in the toolbar. setItems adopts the caller's vector, which the data-source methods
 * read and moveRowAtIndexPath reorders in place. addAction presents a document picker with this
 * page as its delegate; a picked file becomes a RecordItem that is appended on a later main
 * run-loop turn, and both picker callbacks drop the delegate and the held picker. mergeAction
 * dismisses the enclosing MergeViewController and tells its delegate only after the dismissal
 * completes.
 */
#include "screens/MergeRootViewController.h"

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "screens/MergeViewController.h"
#include "shell/ControllerFactory.h"

// Both button actions are bound to the page itself. The toolbar places the merge button between
// two flexible spaces, so it sits centred.
std::shared_ptr<MergeRootViewController> MergeRootViewController::init() {
  auto page = std::make_shared<MergeRootViewController>();
  page->addButtonItem_ = UIBarButtonItem::itemWithImage(UIImage::imageNamed("add"), UIBarButtonItemStyle::Plain,
                                                        UIBarButtonItem::action(page, &MergeRootViewController::addAction));
  page->navigationItem()->setRightBarButtonItem(page->addButtonItem_);
  page->mergeButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("MergeAction"), UIBarButtonItemStyle::Plain,
                                                          UIBarButtonItem::action(page, &MergeRootViewController::mergeAction));
  page->toolbar_ = {UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                    page->mergeButtonItem_,
                    UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace)};
  return page;
}

// Selection is turned off both in and out of editing, and editing starts on without animation, so
// the reorder handles show from the first display and rows can only be dragged.
void MergeRootViewController::loadView() {
  UITableViewController::loadView();
  auto table = tableView();
  table->setRowHeight(44);
  table->setAllowsSelection(false);
  table->setAllowsMultipleSelection(false);
  table->setAllowsSelectionDuringEditing(false);
  table->setAllowsMultipleSelectionDuringEditing(false);
  setEditing(true, false);
}

// This is null when the page's navigation controller is not a MergeViewController, and mergeAction
// then does nothing.
std::shared_ptr<MergeViewController> MergeRootViewController::mergeViewController() const {
  return std::dynamic_pointer_cast<MergeViewController>(navigationController());
}

void MergeRootViewController::setItems(Items items) {
  // A null argument yields a fresh empty vector, so items_ is never null, which the row count and
  // the move code rely on. The title counts the items at this moment only; rows appended by
  // didPickDocumentAtURL do not recompute it.
  items_ = items ? std::move(items) : std::make_shared<std::vector<RecordItem::Ptr>>();
  setTitle(Helper::shared().recordingStringWithCount(int64_t(items_->size())));
  if (isViewLoaded()) tableView()->reloadData();
}

std::vector<std::shared_ptr<UIBarButtonItem>> MergeRootViewController::toolbarItems() const { return toolbar_; }

NSInteger MergeRootViewController::numberOfRowsInSection(UITableView&, NSInteger) { return NSInteger(items_->size()); }

std::shared_ptr<UITableViewCell> MergeRootViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath& indexPath) {
  // Every visible property is set below because a dequeued cell still carries another row's
  // settings; a Default-style cell is built only when none is queued.
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
  cell->setAccessoryType(UITableViewCellAccessoryType::None);
  cell->setShowsReorderControl(true);
  // at() throws if the row is beyond the vector; a null item shows an empty label.
  auto& item = items_->at(size_t(indexPath.row));
  cell->textLabel()->setText(item ? item->displayFilename() : std::string());
  cell->textLabel()->setFont(UIFont::systemFontOfSize(12));
  cell->textLabel()->setTextColor(UIAppearance::shared().textColor());
  return cell;
}

bool MergeRootViewController::canEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }
bool MergeRootViewController::canMoveRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }

// Erase-then-insert leaves the item at the destination index. For example, with [A,B,C], moving
// row 0 to row 2 gives [B,C] after the erase and [B,C,A] after the insert. If either row is out of
// range, the vector is left untouched and false is returned.
bool MergeRootViewController::moveRowAtIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) {
  const size_t source = size_t(from.row), target = size_t(to.row);
  if (source >= items_->size() || target >= items_->size()) return false;
  auto item = (*items_)[source];
  items_->erase(items_->begin() + std::ptrdiff_t(source));
  items_->insert(items_->begin() + std::ptrdiff_t(target), item);
  return true;
}

// Style None together with no indentation gives rows no delete or insert control and keeps their
// left edge, while the reorder handle still shows.
UITableViewCellEditingStyle MergeRootViewController::editingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return UITableViewCellEditingStyle::None;
}

bool MergeRootViewController::shouldIndentWhileEditingRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }

// documentPicker_ holds the picker while it is presented. The delegate pointer shares the page's
// ownership but points at its UIDocumentPickerDelegate base.
void MergeRootViewController::addAction() {
  documentPicker_ = ControllerFactory::documentPickerViewController();
  auto self = std::static_pointer_cast<MergeRootViewController>(shared_from_this());
  documentPicker_->setDelegate(std::shared_ptr<UIDocumentPickerDelegate>(self, static_cast<UIDocumentPickerDelegate*>(this)));
  ControllerFactory::presentViewController(documentPicker_, true);
}

void MergeRootViewController::didPickDocumentAtURL(UIDocumentPickerViewController& controller,
                                                   const std::filesystem::path& url) {
  // The item is built at once, but the table change is deferred to the main run loop. The weak
  // pointer makes the block do nothing if the page is gone by then.
  auto item = RecordItem::initWithPickedPath(url.string());
  std::weak_ptr<MergeRootViewController> weak = std::static_pointer_cast<MergeRootViewController>(shared_from_this());
  RunLoop::main().async([weak, item] {
    auto self = weak.lock();
    if (!self) return;
    auto table = self->tableView();
    // The item is appended and its row inserted inside one update pair, which keeps the row count
    // in step with the vector. With 3 items, the new item lands at index 3 and row 3 is inserted.
    table->beginUpdates();
    self->items_->push_back(item);
    table->insertRowsAtIndexPaths({NSIndexPath::indexPathForRow(NSInteger(self->items_->size()) - 1, 0)},
                                  UITableViewRowAnimation::Automatic);
    table->endUpdates();
  });
  // These two steps run synchronously, before the deferred append.
  controller.setDelegate({});
  documentPicker_.reset();
}

void MergeRootViewController::documentPickerWasCancelled(UIDocumentPickerViewController& controller) {
  controller.setDelegate({});
  documentPicker_.reset();
}

// self and nav are captured strongly so both outlive the dismissal. The delegate is looked up only
// in the completion, and if the weak delegate has expired nothing is reported.
void MergeRootViewController::mergeAction() {
  auto nav = mergeViewController();
  if (!nav) return;
  auto self = std::static_pointer_cast<MergeRootViewController>(shared_from_this());
  nav->dismissViewControllerAnimated(true, [self, nav] {
    if (auto d = nav->mergeDelegate()) d->mergeViewControllerDidDone(*nav);
  });
}
