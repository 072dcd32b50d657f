#pragma once
// How the folder lists stacked on the main navigation keep each other current: a list tells the
// one below it (the one that opened it) what changed, down to the list in the library home.
#include "library/RecordItem.h"

class RecordsViewController;

class RecordsViewControllerDelegate {
 public:
  virtual ~RecordsViewControllerDelegate() = default;
  // `item`, a folder the receiver may show as a row, changed its content: refresh its row and header.
  virtual void reloadItem(RecordsViewController& sender, const RecordItem::Ptr& item) = 0;
  // Items were moved into `item`: the receiver reloads its whole list.
  virtual void childrenDidChange(RecordsViewController& sender, const RecordItem::Ptr& item) = 0;
  // `folder` was made in `parent`: shown by the list of `parent`, passed on by the others.
  virtual void addFolder(RecordsViewController& sender, const RecordItem::Ptr& folder, const RecordItem::Ptr& parent) = 0;
};
