#pragma once
// What the moments list tells the screen that embeds it (the calendar sets itself).
#include <memory>
#include <vector>

#include "library/RecordItem.h"

class UIViewController;

class MomentsViewControllerDelegate {
 public:
  virtual ~MomentsViewControllerDelegate() = default;
  // The list (`momentsViewController`) has just moved `items` to the trash. The items still answer
  // the dates they had before the move.
  virtual void didMoveToTrash(UIViewController& momentsViewController, const std::vector<RecordItem::Ptr>& items) = 0;
};
