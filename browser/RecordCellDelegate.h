#pragma once
// Told when the state icon of a recording row is tapped (play, pause, or the trash list's own use).
#include "library/RecordItem.h"

class RecordCell;

class RecordCellDelegate {
 public:
  virtual ~RecordCellDelegate() = default;
  virtual void actionWithItem(RecordCell& cell, const RecordItem::Ptr& item) = 0;
};
