#pragma once
#include <memory>
#include <vector>

#include "library/RecordItem.h"
#include "platform/uikit/UIPreviewAction.h"

class EffectViewController;

class EffectViewControllerDataSource {
 public:
  virtual ~EffectViewControllerDataSource() = default;
  // The actions shown under the preview of `item` (the shared player's current item, maybe null).
  virtual std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(EffectViewController& controller,
                                                                        const RecordItem::Ptr& item) = 0;
};
