#pragma once
// The base of the section headers that carry their own labels: the system header view plus the font
// hook that subclasses override.
//
// Main thread only.
#include <string>

#include "platform/uikit/UITableViewHeaderFooterView.h"

class TableBaseHeaderFooter : public UITableViewHeaderFooterView {
 public:
  explicit TableBaseHeaderFooter(std::string reuseIdentifier) : UITableViewHeaderFooterView(std::move(reuseIdentifier)) {}
  virtual void contentSizeCategoryDidChange() {}
};
