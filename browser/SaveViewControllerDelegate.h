#pragma once
// What the move-to-folder chooser tells the screen that opened it.
#include "library/RecordItem.h"

class SaveViewController;

class SaveViewControllerDelegate {
 public:
  virtual ~SaveViewControllerDelegate() = default;
  // The user chose `folder` as the destination; sent once the chooser has been dismissed.
  virtual void moveTo(SaveViewController& controller, const RecordItem::Ptr& folder) = 0;
  // The user asked for a new folder inside `folder`.
  virtual void addFolder(SaveViewController& controller, const RecordItem::Ptr& folder) = 0;
};
