/*
 * Lists the music library's songs in a table placed inside a media picker and reports the chosen
 * song back to that picker. installDesktopChooser registers showInPicker with the picker class.
 * showInPicker wraps a new chooser in a navigation controller and embeds it as a child that fills
 * the picker. The chooser holds only a weak link to its picker: picking by row or Return, and
 * cancelling by the Cancel button or Escape, all go through that link and do nothing once the
 * picker is gone.
 */
#include "shell/MediaChooserViewController.h"

#include <algorithm>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "shell/MusicLibrary.h"

std::shared_ptr<MediaChooserViewController> MediaChooserViewController::create(
    const std::shared_ptr<MPMediaPickerController>& picker) {
  auto chooser = std::make_shared<MediaChooserViewController>();
  chooser->picker_ = picker;
  // The song list is read once here, so the table does not reflect later changes to the library.
  chooser->songs_ = MusicLibrary::songs();
  chooser->setTitle(NSLocalizedString("Music"));
  std::weak_ptr<MPMediaPickerController> weak = picker;
  chooser->navigationItem()->setLeftBarButtonItem(
      UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Cancel, [weak](UIBarButtonItem&) {
        if (auto p = weak.lock()) p->cancel();
      }));
  return chooser;
}

void MediaChooserViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setRowHeight(44);
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
}

void MediaChooserViewController::choose(size_t index) {
  // An index outside the list is ignored; a valid one picks exactly one song.
  if (index >= songs_.size()) return;
  if (auto picker = picker_.lock()) picker->pickMediaItems({songs_[index]});
}

NSInteger MediaChooserViewController::numberOfRowsInSection(UITableView&, NSInteger) { return NSInteger(songs_.size()); }

std::shared_ptr<UITableViewCell> MediaChooserViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  // Reuses a cell by the identifier "Cell", creating one when none is free.
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
  if (size_t(indexPath.row) < songs_.size()) cell->textLabel()->setText(songs_[size_t(indexPath.row)]->title());
  return cell;
}

void MediaChooserViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  choose(size_t(indexPath.row));
}

bool MediaChooserViewController::handleKeyInput(UIKeyInput key) {
  const auto selected = tableView()->indexPathForSelectedRow();
  // No selection counts as row -1: Down then selects row 0, Up gives max(-2, 0), which is also 0,
  // and Return does nothing.
  const NSInteger row = selected ? selected->row : -1;
  const NSInteger count = NSInteger(songs_.size());
  switch (key) {
    case UIKeyInput::DownArrow:
    case UIKeyInput::UpArrow: {
      if (count == 0) return true;
      // Both ends are clamped: with 3 songs and row 2 selected, Down stays on row 2, and at row 0
      // Up stays on 0.
      const NSInteger next = key == UIKeyInput::DownArrow ? std::min(row + 1, count - 1) : std::max<NSInteger>(row - 1, 0);
      tableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(next, 0), false, UITableViewScrollPosition::None);
      tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(next, 0), UITableViewScrollPosition::None, false);
      return true;
    }
    case UIKeyInput::Return:
      if (row >= 0) choose(size_t(row));
      return true;
    case UIKeyInput::Escape:
      if (auto picker = picker_.lock()) picker->cancel();
      return true;
    default:
      // Keys not listed are reported as unhandled.
      return false;
  }
}

void MediaChooserViewController::showInPicker(const std::shared_ptr<MPMediaPickerController>& picker) {
  if (!picker) return;
  auto nav = UINavigationController::createWithRootViewController(create(picker));
  picker->addChildViewController(nav);
  nav->view()->setFrame(picker->view()->bounds());
  // The flexible width and height keep the embedded navigation view filling the picker when the
  // picker resizes.
  nav->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  picker->view()->addSubview(nav->view());
  // Containment order: the child is added first, then its view, and it is notified last.
  nav->didMoveToParentViewController(picker);
}

void MediaChooserViewController::installDesktopChooser() { MPMediaPickerController::setChooser(&showInPicker); }
