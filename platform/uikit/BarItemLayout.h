#pragma once
// Placement of bar button items in a row, shared by the toolbar and the navigation bar.
#include <memory>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

namespace barItemLayout {

enum class Fill { Spread, PackLeft, PackRight };

// Natural width of an item: its custom view's, its set width, a fixed space's width, else a
// button-sized default.
CGFloat naturalWidth(const UIBarButtonItem& item);

// Gives every item a view inside `bar` between x = `start` and `start + width`: custom views are
// used as they are, other items get a view made for them (kept in `made`, reused while the item
// keeps its place; `made` also lists the custom views placed, so that they leave the bar with their
// items). Flexible spaces share what is left (Spread); Pack* place the items tightly
// from one side. Views no longer used are removed from the bar. Returns the width used.
CGFloat layoutRow(UIView& bar, const std::vector<std::shared_ptr<UIBarButtonItem>>& items,
                  std::vector<std::shared_ptr<UIView>>& made, CGFloat start, CGFloat width, Fill fill);

}  // namespace barItemLayout
