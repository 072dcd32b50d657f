/*
 * Implements a scrolling table that takes its shape from a data source and its sizes and behavior
 * from a delegate, both held weakly. Row counts are cached in rowCounts_ and turned into
 * per-section vertical offsets in geometry_. layoutSubviews places the rows and headers in the
 * visible rectangle, reuses cells through identifier queues, and repeats when measured automatic
 * heights move rows. Batch updates collect changes in pending_ until the outermost endUpdates,
 * then check them against the data source's new counts. Selection, swipe, cells and heights are
 * then carried to their new index paths, or everything reloads on a mismatch.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/StringFormat.h"
#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UILabel.h"
#include "platform/foundation/RunLoop.h"

namespace {
constexpr CGFloat kPlainHeaderHeight = 28;
constexpr CGFloat kGroupedHeaderHeight = 35;
constexpr CGFloat kGroupedFooterHeight = 17;
constexpr CGFloat kGroupedGap = 18;  // spacing a grouped section keeps without header or footer
// Upper bound on measure-and-relayout rounds in one layoutSubviews, so heights that keep changing
// cannot loop forever.
constexpr size_t kMaxLayoutPasses = 4;

std::string text(NSInteger n) { return std::to_string(n); }
}  // namespace

// Header and footer heights start at style defaults: 35 and 17 for a grouped table, 28 for both in
// a plain one.
UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == UITableViewStyle::Grouped ? kGroupedHeaderHeight : kPlainHeaderHeight),
      sectionFooterHeight_(style == UITableViewStyle::Grouped ? kGroupedFooterHeight : kPlainHeaderHeight) {}

// True when no kind of change was recorded; applyUpdate then does nothing.
bool UITableView::Update::empty() const {
  return insertRows.empty() && deleteRows.empty() && reloadRows.empty() && moveRows.empty() &&
         insertSections.empty() && deleteSections.empty() && reloadSections.empty() && moveSections.empty();
}

void UITableView::setDataSource(const std::weak_ptr<UITableViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  // The counts are read again from the new source on the next ensureModel.
  modelLoaded_ = false;
  setNeedsLayout();
}

void UITableView::setDelegate(const std::weak_ptr<UITableViewDelegate>& delegate) {
  delegate_ = delegate;
  // The table delegate also serves as the scroll view delegate; a released delegate clears it.
  if (auto d = delegate.lock())
    setScrollViewDelegate(std::static_pointer_cast<UIScrollViewDelegate>(d));
  else
    setScrollViewDelegate({});
  invalidateGeometry();
}

void UITableView::setRowHeight(CGFloat height) {
  rowHeight_ = height;
  invalidateGeometry();
}
void UITableView::setEstimatedRowHeight(CGFloat height) {
  estimatedRowHeight_ = height;
  invalidateGeometry();
}
void UITableView::setSectionHeaderHeight(CGFloat height) {
  sectionHeaderHeight_ = height;
  invalidateGeometry();
}
void UITableView::setSectionFooterHeight(CGFloat height) {
  sectionFooterHeight_ = height;
  invalidateGeometry();
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
  // The old header view is taken out only while it is still this table's subview.
  if (tableHeaderView_ && tableHeaderView_->superview().get() == this) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  invalidateGeometry();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
  if (tableFooterView_ && tableFooterView_->superview().get() == this) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  invalidateGeometry();
}

// --- Model ---

void UITableView::loadModel() {
  // The counts are cleared first, so a released data source leaves an empty table with zero
  // sections.
  rowCounts_.clear();
  indexTitles_.clear();
  modelLoaded_ = true;
  auto ds = dataSource_.lock();
  if (!ds) return;
  auto protector = shared_from_this();
  // Negative answers from the data source count as zero sections or rows.
  NSInteger sections = std::max<NSInteger>(0, ds->numberOfSectionsInTableView(*this));
  for (NSInteger s = 0; s < sections; ++s) rowCounts_.push_back(std::max<NSInteger>(0, ds->numberOfRowsInSection(*this, s)));
  indexTitles_ = ds->sectionIndexTitlesForTableView(*this);
}

void UITableView::ensureModel() {
  if (!modelLoaded_) {
    loadModel();
    // Geometry built from old counts is dropped whenever the counts are loaded.
    geometryValid_ = false;
  }
}

NSInteger UITableView::numberOfSections() {
  ensureModel();
  return NSInteger(rowCounts_.size());
}

NSInteger UITableView::numberOfRowsInSection(NSInteger section) {
  ensureModel();
  // An out-of-range section answers zero rows rather than failing.
  if (section < 0 || section >= NSInteger(rowCounts_.size())) return 0;
  return rowCounts_[section];
}

bool UITableView::validRow(const NSIndexPath& ip) {
  ensureModel();
  return ip.section >= 0 && ip.section < NSInteger(rowCounts_.size()) && ip.row >= 0 && ip.row < rowCounts_[ip.section];
}

void UITableView::reloadData() {
  auto protector = shared_from_this();
  // Everything tied to old index paths goes before the counts are read again: the swipe, shown
  // views, selection and measured heights; then the table is laid out at once.
  endSwipe();
  dropAllShown();
  selected_.clear();
  measuredHeights_.clear();
  loadModel();
  invalidateGeometry();
  layoutIfNeeded();
}

void UITableView::dropAllShown() {
  // Cells go back to their reuse queues before the maps that index them are cleared.
  for (auto& [ip, cell] : shownCells_) recycle(cell);
  shownCells_.clear();
  shownPaths_.clear();
  for (auto& [s, v] : shownHeaders_) recycleHeader(v);
  shownHeaders_.clear();
  for (auto& [s, v] : shownFooters_) recycleHeader(v);
  shownFooters_.clear();
}

void UITableView::indexShownCells() {
  shownPaths_.clear();
  // shownPaths_ is the reverse of shownCells_, from cell to index path; code that rebuilds
  // shownCells_ calls this to keep the two in step.
  for (const auto& [ip, cell] : shownCells_) shownPaths_[cell.get()] = ip;
}

void UITableView::recycle(const std::shared_ptr<UITableViewCell>& cell) {
  if (cell->superview().get() == this) cell->removeFromSuperview();
  cell->setShowingRowActions(false);
  // A cell without a reuse identifier is only removed and never queued.
  if (!cell->reuseIdentifier().empty()) cellQueue_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::recycleHeader(const std::shared_ptr<UIView>& view) {
  if (view->superview().get() == this) view->removeFromSuperview();
  // Only header-footer views with a non-empty identifier are queued; other views the delegate gave
  // are just removed.
  if (auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view); hf && !hf->reuseIdentifier().empty())
    headerQueue_[hf->reuseIdentifier()].push_back(hf);
}

// --- Geometry ---

void UITableView::invalidateGeometry() {
  geometryValid_ = false;
  setNeedsLayout();
}

// Tells whether the delegate supplies a header or footer for the section; the height methods use
// this to choose between the configured height and the gap.
bool UITableView::delegateProvidesHeaderFooter(NSInteger section, bool header) {
  auto d = delegate_.lock();
  if (!d) return false;
  auto view = header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section);
  if (!view) return false;
  // Only the answer counts here; a view that is not on screen goes back to its reuse queue.
  if (*view && (*view)->superview().get() != this) recycleHeader(*view);
  return true;
}

CGFloat UITableView::headerHeightFor(NSInteger section) {
  auto d = delegate_.lock();
  if (d)
    if (auto h = d->heightForHeaderInSection(*this, section); h && *h >= 0) return *h;
  bool hasHeader = delegateProvidesHeaderFooter(section, true);
  if (!hasHeader)
    if (auto ds = dataSource_.lock()) hasHeader = ds->titleForHeaderInSection(*this, section).has_value();
  if (hasHeader) return sectionHeaderHeight_;
  // Example: a grouped section with neither header view nor title still gets an 18-point gap; a
  // plain one gets none.
  return style_ == UITableViewStyle::Grouped ? kGroupedGap : 0;
}

CGFloat UITableView::footerHeightFor(NSInteger section) {
  auto d = delegate_.lock();
  if (d)
    if (auto h = d->heightForFooterInSection(*this, section); h && *h >= 0) return *h;
  bool hasFooter = delegateProvidesHeaderFooter(section, false);
  if (!hasFooter)
    if (auto ds = dataSource_.lock()) hasFooter = ds->titleForFooterInSection(*this, section).has_value();
  if (hasFooter) return sectionFooterHeight_;
  return style_ == UITableViewStyle::Grouped ? kGroupedGap : 0;
}

CGFloat UITableView::rowHeightFor(const NSIndexPath& ip) {
  CGFloat h = rowHeight_;
  auto d = delegate_.lock();
  if (d)
    if (auto answer = d->heightForRowAtIndexPath(*this, ip)) h = *answer;
  // A negative height, from rowHeight_ or the delegate, means automatic.
  if (h >= 0) return h;
  // Automatic: the measured height once the row was shown, else the estimate.
  if (auto it = measuredHeights_.find(ip); it != measuredHeights_.end()) return it->second;
  CGFloat estimate = estimatedRowHeight_;
  if (d)
    if (auto e = d->estimatedHeightForRowAtIndexPath(*this, ip); e && *e > 0) estimate = *e;
  // Example: with no measurement, estimatedRowHeight_ at 0 and no delegate estimate, the row uses
  // the cell's default height.
  return estimate > 0 ? estimate : UITableViewCell::kDefaultHeight;
}

void UITableView::ensureGeometry() {
  ensureModel();
  if (geometryValid_) return;
  auto protector = shared_from_this();
  // Sections are stacked below the table header as header, rows, footer. Example: a 100-point
  // table header, a 28-point section header and two 44-point rows give rowTops 128 and 172 and a
  // bottom of 216 when there is no footer.
  geometry_.assign(rowCounts_.size(), {});
  CGFloat y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  for (size_t s = 0; s < rowCounts_.size(); ++s) {
    auto& g = geometry_[s];
    g.top = y;
    g.headerHeight = headerHeightFor(NSInteger(s));
    y += g.headerHeight;
    for (NSInteger r = 0; r < rowCounts_[s]; ++r) {
      CGFloat h = rowHeightFor({NSInteger(s), r});
      g.rowTops.push_back(y);
      g.rowHeights.push_back(h);
      y += h;
    }
    g.footerHeight = footerHeightFor(NSInteger(s));
    y += g.footerHeight;
    g.bottom = y;
  }
  if (tableFooterView_) y += tableFooterView_->frame().size.height;
  // The content size includes the table footer; its width follows the bounds.
  setContentSize({bounds().size.width, y});
  geometryValid_ = true;
}

CGRect UITableView::rectForSection(NSInteger section) {
  ensureGeometry();
  if (section < 0 || section >= NSInteger(geometry_.size())) return CGRectZero;
  const auto& g = geometry_[section];
  return CGRectMake(0, g.top, bounds().size.width, g.bottom - g.top);
}

CGRect UITableView::rectForHeaderInSection(NSInteger section) {
  ensureGeometry();
  if (section < 0 || section >= NSInteger(geometry_.size())) return CGRectZero;
  const auto& g = geometry_[section];
  return CGRectMake(0, g.top, bounds().size.width, g.headerHeight);
}

CGRect UITableView::rectForFooterInSection(NSInteger section) {
  ensureGeometry();
  if (section < 0 || section >= NSInteger(geometry_.size())) return CGRectZero;
  const auto& g = geometry_[section];
  return CGRectMake(0, g.bottom - g.footerHeight, bounds().size.width, g.footerHeight);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) {
  // The row is checked before geometry_ is read, so the index is inside its vectors.
  if (!validRow(ip)) return CGRectZero;
  ensureGeometry();
  const auto& g = geometry_[ip.section];
  return CGRectMake(0, g.rowTops[ip.row], bounds().size.width, g.rowHeights[ip.row]);
}

size_t UITableView::firstSectionEndingBelow(CGFloat y) const {
  // Binary search for the first section whose bottom lies below y. Example: bottoms 100, 250, 400
  // and y 100 give section 1, so a point on a border belongs to the section below.
  return size_t(std::upper_bound(geometry_.begin(), geometry_.end(), y,
                                 [](CGFloat v, const SectionGeometry& g) { return v < g.bottom; }) -
                geometry_.begin());
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
  ensureGeometry();
  // Points left or right of the table hit no row.
  if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
  for (size_t s = firstSectionEndingBelow(point.y); s < geometry_.size(); ++s) {
    const auto& g = geometry_[s];
    if (point.y < g.top) break;
    if (point.y >= g.bottom) continue;
    // upper_bound finds the first row starting below the point, and the one before it is the last
    // row starting at or above it. Example: rowTops 28, 72, 116 with heights 44 and y 80 give row
    // 1, since 80 is below 116.
    auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), point.y);
    if (it == g.rowTops.begin()) return std::nullopt;  // in the header
    size_t r = size_t(it - g.rowTops.begin()) - 1;
    if (point.y < g.rowTops[r] + g.rowHeights[r]) return NSIndexPath{NSInteger(s), NSInteger(r)};
    return std::nullopt;  // in the footer
  }
  return std::nullopt;
}

UITableView::IndexPaths UITableView::indexPathsForRowsInRect(CGRect rect) {
  ensureGeometry();
  IndexPaths result;
  const CGFloat minY = CGRectGetMinY(rect), maxY = CGRectGetMaxY(rect);
  // Sections and rows are in ascending order of their tops: only those around the rectangle are
  // looked at, however long the table.
  for (size_t s = firstSectionEndingBelow(minY); s < geometry_.size(); ++s) {
    const auto& g = geometry_[s];
    if (g.top >= maxY) break;
    if (g.bottom <= minY) continue;
    // The last row that starts at or above minY may reach into the rectangle; rows of no height
    // before it end where it starts.
    auto from = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), minY);
    if (from != g.rowTops.begin()) --from;
    for (size_t r = size_t(from - g.rowTops.begin()); r < g.rowTops.size(); ++r) {
      CGFloat top = g.rowTops[r], bottom = top + g.rowHeights[r];
      if (top >= maxY) break;
      // Zero-height rows are never reported.
      if (bottom > minY && bottom > top) result.push_back({NSInteger(s), NSInteger(r)});
    }
  }
  return result;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) {
  // Each of these lookups lays out pending changes first, so the answer matches what is on screen.
  layoutIfNeeded();
  auto it = shownPaths_.find(cell);
  if (it == shownPaths_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& ip) {
  layoutIfNeeded();
  auto it = shownCells_.find(ip);
  return it == shownCells_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<UITableViewCell>> result;
  for (const auto& [ip, cell] : shownCells_) result.push_back(cell);
  return result;
}

UITableView::IndexPaths UITableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  IndexPaths result;
  for (const auto& [ip, cell] : shownCells_) result.push_back(ip);
  return result;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(NSInteger section) {
  layoutIfNeeded();
  auto it = shownHeaders_.find(section);
  return it == shownHeaders_.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(NSInteger section) {
  layoutIfNeeded();
  auto it = shownFooters_.find(section);
  return it == shownFooters_.end() ? nullptr : it->second;
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& ip, UITableViewScrollPosition position, bool animated) {
  // An invalid row is reported through UIKitFail and no scrolling happens.
  if (!validRow(ip)) {
    UIKitFail("scrollToRowAtIndexPath: row " + text(ip.row) + " in section " + text(ip.section) +
              " is outside the table");
    return;
  }
  CGRect row = rectForRowAtIndexPath(ip);
  CGRect visible = bounds();
  const UIEdgeInsets inset = contentInset();
  CGFloat y = visible.origin.y;
  // In a plain list the row's section header stays pinned over the top of the visible area: a
  // row brought to the top goes below it, never under it.
  const CGFloat pinned = style() == UITableViewStyle::Plain ? rectForHeaderInSection(ip.section).size.height : 0;
  const CGFloat visibleTop = visible.origin.y + inset.top + pinned;
  const CGFloat visibleBottom = CGRectGetMaxY(visible) - inset.bottom;
  // With None, a row already wholly visible leaves the offset as it is; otherwise the edge the row
  // sticks out past is chosen.
  if (position == UITableViewScrollPosition::None) {
    if (CGRectGetMinY(row) < visibleTop)
      position = UITableViewScrollPosition::Top;
    else if (CGRectGetMaxY(row) > visibleBottom)
      position = UITableViewScrollPosition::Bottom;
  }
  switch (position) {
    case UITableViewScrollPosition::Top: y = CGRectGetMinY(row) - inset.top - pinned; break;
    case UITableViewScrollPosition::Middle:
      // Example: a 600-point view with top inset 64 and a row whose middle is at 1000 gives 1000 -
      // 268 - 64 = 668, which centers the row in the area between the insets.
      y = CGRectGetMidY(row) - (visible.size.height - inset.top - inset.bottom) / 2 - inset.top;
      break;
    // Example: a row ending at 1000 in a 600-point view with bottom inset 34 gives 434.
    case UITableViewScrollPosition::Bottom: y = CGRectGetMaxY(row) - visible.size.height + inset.bottom; break;
    case UITableViewScrollPosition::None: break;
  }
  // Clamping keeps the offset inside the scroll range, so the table never scrolls past its
  // content.
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset({visible.origin.x, y}, animated);
  layoutIfNeeded();
}

void UITableView::scrollToNearestSelectedRowAtScrollPosition(UITableViewScrollPosition position, bool animated) {
  // The first selected row in index path order is used.
  if (auto ip = indexPathForSelectedRow()) scrollToRowAtIndexPath(*ip, position, animated);
}

// --- Layout ---

std::shared_ptr<UIView> UITableView::makeHeaderFooter(NSInteger section, bool header) {
  // A delegate view wins; otherwise a title from the data source goes into a reusable
  // header-footer view, and no view and no title give no view.
  auto d = delegate_.lock();
  std::shared_ptr<UIView> view;
  if (d)
    if (auto provided = header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section))
      view = *provided;
  if (view) return view;
  auto ds = dataSource_.lock();
  if (!ds) return nullptr;
  auto title = header ? ds->titleForHeaderInSection(*this, section) : ds->titleForFooterInSection(*this, section);
  if (!title) return nullptr;
  const std::string id = header ? "\x01header" : "\x01footer";  // identifiers callers cannot use
  auto hf = dequeueReusableHeaderFooterViewWithIdentifier(id);
  // A fresh view is made when the queue for that identifier is empty and no class is registered
  // for it.
  if (!hf) hf = std::make_shared<UITableViewHeaderFooterView>(id);
  hf->textLabel()->setText(*title);
  return hf;
}

void UITableView::configureCell(const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath& ip) {
  // Cells may come from a reuse queue carrying another row's state, so every per-row state is set
  // again here.
  cell->setSelected(selected_.count(ip) > 0, false);
  cell->setHighlighted(false, false);
  cell->setEditing(editing_, false);
  auto d = delegate_.lock();
  cell->setEditingStyle(editing_ && d ? d->editingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::None);
  cell->setShowingRowActions(swiped_ == ip);
}

void UITableView::layoutSubviews() {
  // Data source and delegate calls during layout may drop outside references to the table.
  auto protector = shared_from_this();
  if (bounds().size.width != laidOutWidth_) {
    // Measured row heights, and the header and footer views the delegate built with their
    // heights, were made for the old width: text wraps anew in the new one.
    laidOutWidth_ = bounds().size.width;
    measuredHeights_.clear();
    for (auto& [s, v] : shownHeaders_) recycleHeader(v);
    shownHeaders_.clear();
    for (auto& [s, v] : shownFooters_) recycleHeader(v);
    shownFooters_.clear();
    geometryValid_ = false;
  }
  // Each pass rebuilds geometry, places the visible views and measures newly shown automatic rows;
  // a pass that changed no height ends the loop.
  for (size_t pass = 0; pass < kMaxLayoutPasses; ++pass) {
    ensureGeometry();
    const CGFloat width = bounds().size.width;
    if (tableHeaderView_) {
      CGRect f = tableHeaderView_->frame();
      // The table header is pinned to the top at full width and keeps its own height.
      tableHeaderView_->setFrame(CGRectMake(0, 0, width, f.size.height));
    }
    if (tableFooterView_) {
      CGRect f = tableFooterView_->frame();
      // The table footer's bottom is placed at the end of the content.
      tableFooterView_->setFrame(CGRectMake(0, contentSize().height - f.size.height, width, f.size.height));
    }
    const CGRect visible = bounds();
    std::set<NSIndexPath> wanted;
    for (const auto& ip : indexPathsForRowsInRect(visible)) wanted.insert(ip);

    // Cells for rows that scrolled out go back to their queues first, so rows coming in can reuse
    // them.
    for (auto it = shownCells_.begin(); it != shownCells_.end();) {
      if (!wanted.count(it->first)) {
        shownPaths_.erase(it->second.get());
        recycle(it->second);
        it = shownCells_.erase(it);
      } else {
        ++it;
      }
    }
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    bool heightsChanged = false;
    for (const auto& ip : wanted) {
      // operator[] creates an empty slot for a row without a cell; the slot is erased again when
      // the data source gives no cell.
      auto& cell = shownCells_[ip];
      bool fresh = !cell;
      if (fresh) {
        cell = ds ? ds->cellForRowAtIndexPath(*this, ip) : nullptr;
        if (!cell) {
          shownCells_.erase(ip);
          UIKitFail("UITableView dataSource returned no cell for row " + text(ip.row) + " in section " +
                    text(ip.section));
          continue;
        }
        shownPaths_[cell.get()] = ip;
        configureCell(cell, ip);
      }
      CGRect rowRect = rectForRowAtIndexPath(ip);
      cell->setFrame(rowRect);
      // Index 0 keeps cells behind the header and footer views, which are added on top.
      if (cell->superview().get() != this) insertSubview(cell, 0);
      // willDisplayCell is sent only when a cell is newly placed for the row, not on every pass.
      if (fresh && d) d->willDisplayCell(*this, cell, ip);
      // Automatic heights: measure the shown cell; a different height moves the rows below.
      bool automatic = rowHeight_ < 0;
      // The delegate's height, when given, decides over rowHeight_ whether the row is automatic.
      if (d)
        if (auto answer = d->heightForRowAtIndexPath(*this, ip)) automatic = *answer < 0;
      // Each row is measured once; rowHeightFor uses the stored height on the next pass.
      if (automatic && !measuredHeights_.count(ip)) {
        CGFloat h = cell->sizeThatFits({width, 0}).height;
        // A cell that reports no height keeps the height it was given.
        if (h <= 0) h = rowRect.size.height;
        measuredHeights_[ip] = h;
        if (h != rowRect.size.height) heightsChanged = true;
      }
    }

    for (int kind = 0; kind < 2; ++kind) {
      const bool header = kind == 0;
      auto& shown = header ? shownHeaders_ : shownFooters_;
      std::set<NSInteger> wantedSections;
      // Only sections overlapping the visible rectangle are looked at.
      for (NSInteger s = NSInteger(firstSectionEndingBelow(CGRectGetMinY(visible)));
           s < NSInteger(geometry_.size()) && geometry_[size_t(s)].top < CGRectGetMaxY(visible); ++s) {
        CGRect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
        // Zero-height headers and footers get no view.
        if (r.size.height > 0 && CGRectIntersectsRect(r, visible)) wantedSections.insert(s);
      }
      for (auto it = shown.begin(); it != shown.end();) {
        if (!wantedSections.count(it->first)) {
          recycleHeader(it->second);
          it = shown.erase(it);
        } else {
          ++it;
        }
      }
      for (NSInteger s : wantedSections) {
        auto& view = shown[s];
        // A view already shown for the section is kept; only missing ones are built.
        if (!view) view = makeHeaderFooter(s, header);
        if (!view) {
          shown.erase(s);
          continue;
        }
        view->setFrame(header ? rectForHeaderInSection(s) : rectForFooterInSection(s));
        if (view->superview().get() != this) addSubview(view);
      }
    }
    // When a measured height differs, geometry is rebuilt and the visible set is computed again,
    // since rows may have moved into or out of view.
    if (!heightsChanged) break;
    geometryValid_ = false;
  }
}

// --- Reuse ---

void UITableView::registerClassForCellReuseIdentifier(CellFactory factory, const std::string& identifier) {
  // Registering again for an identifier replaces its factory.
  cellClasses_[identifier] = std::move(factory);
}

void UITableView::registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory,
                                                                  const std::string& identifier) {
  headerClasses_[identifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  // Queued cells come first, most recently recycled first, and are reset with prepareForReuse. The
  // registered factory is called only when the queue is empty, and an unknown identifier gives
  // null.
  auto& queue = cellQueue_[identifier];
  if (!queue.empty()) {
    auto cell = queue.back();
    queue.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  if (auto it = cellClasses_.find(identifier); it != cellClasses_.end() && it->second) return it->second(identifier);
  return nullptr;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                                const NSIndexPath&) {
  auto cell = dequeueReusableCellWithIdentifier(identifier);
  // This form also reports a missing cell through UIKitFail.
  if (!cell) UIKitFail("unable to dequeue a cell with identifier " + identifier + ": no class is registered for it");
  return cell;
}

std::shared_ptr<UITableViewHeaderFooterView> UITableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& identifier) {
  auto& queue = headerQueue_[identifier];
  if (!queue.empty()) {
    auto view = queue.back();
    queue.pop_back();
    view->prepareForReuse();
    return view;
  }
  if (auto it = headerClasses_.find(identifier); it != headerClasses_.end() && it->second)
    return it->second(identifier);
  return nullptr;
}

// --- Batch updates ---

void UITableView::beginUpdates() {
  // Only the outermost begin starts a new pending update. ensureModel reads the counts if they
  // were never read, so rowCounts_ can serve as the counts before the update.
  if (updateDepth_++ == 0) {
    ensureModel();
    pending_ = {};
  }
}

void UITableView::endUpdates() {
  // An endUpdates without a matching begin is ignored, and nested ends only count down.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  // pending_ is emptied before applying, so calls made while applying start a fresh update.
  Update update = std::move(pending_);
  pending_ = {};
  applyUpdate(std::move(update));
}

void UITableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  beginUpdates();
  if (updates) updates();
  endUpdates();
  // The completion runs later on the main run loop and is always passed true.
  if (completion) dispatch_async_main([completion = std::move(completion)] { completion(true); });
}

// Each single change call gets its own begin and end, so it applies at once outside a batch and
// joins the batch inside one.
#define MURMELIO_SINGLE_UPDATE(body) \
  beginUpdates();                    \
  body;                              \
  endUpdates()

void UITableView::insertRowsAtIndexPaths(const IndexPaths& ips, UITableViewRowAnimation) {
  MURMELIO_SINGLE_UPDATE(pending_.insertRows.insert(pending_.insertRows.end(), ips.begin(), ips.end()));
}
void UITableView::deleteRowsAtIndexPaths(const IndexPaths& ips, UITableViewRowAnimation) {
  MURMELIO_SINGLE_UPDATE(pending_.deleteRows.insert(pending_.deleteRows.end(), ips.begin(), ips.end()));
}
void UITableView::reloadRowsAtIndexPaths(const IndexPaths& ips, UITableViewRowAnimation) {
  MURMELIO_SINGLE_UPDATE(pending_.reloadRows.insert(pending_.reloadRows.end(), ips.begin(), ips.end()));
}
void UITableView::moveRowAtIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
  MURMELIO_SINGLE_UPDATE(pending_.moveRows.emplace_back(from, to));
}
void UITableView::insertSections(const Sections& sections, UITableViewRowAnimation) {
  MURMELIO_SINGLE_UPDATE(pending_.insertSections.insert(sections.begin(), sections.end()));
}
void UITableView::deleteSections(const Sections& sections, UITableViewRowAnimation) {
  MURMELIO_SINGLE_UPDATE(pending_.deleteSections.insert(sections.begin(), sections.end()));
}
void UITableView::reloadSections(const Sections& sections, UITableViewRowAnimation) {
  MURMELIO_SINGLE_UPDATE(pending_.reloadSections.insert(sections.begin(), sections.end()));
}
void UITableView::moveSection(NSInteger section, NSInteger toSection) {
  MURMELIO_SINGLE_UPDATE(pending_.moveSections.emplace_back(section, toSection));
}
#undef MURMELIO_SINGLE_UPDATE

void UITableView::failUpdate(const std::string& message) {
  UIKitFail("Invalid update: " + message);
  // Whoever observed the failure gets a table that matches the data source again.
  endSwipe();
  dropAllShown();
  selected_.clear();
  measuredHeights_.clear();
  loadModel();
  invalidateGeometry();
}

// Everything derived while applying one batch update: the counts before and after, and the maps
// from old to new sections and rows.
struct UITableView::UpdatePlan {
  std::vector<NSInteger> oldCounts;
  std::vector<NSInteger> newCounts;
  NSInteger oldSections = 0;
  NSInteger newSections = 0;
  std::vector<NSInteger> newOfOld;  // old section -> new section, -1 when gone
  std::vector<NSInteger> oldOfNew;  // new section -> old section, -1 when new
  std::set<NSIndexPath> deleted;
  std::set<NSIndexPath> reloaded;
  std::map<NSIndexPath, NSIndexPath> newOfOldRow;  // surviving old rows only
};

void UITableView::applyUpdate(Update u) {
  if (u.empty()) return;
  auto protector = shared_from_this();
  // Held for the whole update. A released data source answers no sections, as in loadModel.
  auto ds = dataSource_.lock();
  UpdatePlan plan;
  plan.oldCounts = rowCounts_;
  plan.oldSections = NSInteger(plan.oldCounts.size());
  plan.newSections = ds ? std::max<NSInteger>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  // Sections are checked and mapped before the new row counts are read, since the row check
  // compares each new section with its old one.
  if (auto error = checkSections(u, plan)) return failUpdate(*error);
  mapSections(u, plan);
  plan.newCounts.assign(size_t(plan.newSections), 0);
  for (NSInteger s = 0; s < plan.newSections && ds; ++s)
    plan.newCounts[size_t(s)] = std::max<NSInteger>(0, ds->numberOfRowsInSection(*this, s));
  if (auto error = checkRows(u, plan)) return failUpdate(*error);
  mapSurvivingRows(u, plan);
  carryShownState(u, plan);
  // rowCounts_ is replaced only after both checks pass, so a failing update never leaves
  // half-applied counts.
  rowCounts_ = std::move(plan.newCounts);
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  invalidateGeometry();
  layoutIfNeeded();
}

// A moved section counts as deleted at its source and inserted at its destination for the section
// arithmetic.
std::optional<std::string> UITableView::checkSections(const Update& u, const UpdatePlan& plan) {
  const NSInteger oldSections = plan.oldSections, newSections = plan.newSections;
  for (auto [from, to] : u.moveSections) {
    if (from < 0 || from >= oldSections) return "attempt to move section " + text(from) + ", but there are only " + text(oldSections) + " sections before the update";
    if (to < 0 || to >= newSections) return "attempt to move section to " + text(to) + ", but there are only " + text(newSections) + " sections after the update";
  }
  for (NSInteger s : u.deleteSections)
    if (s < 0 || s >= oldSections) return "attempt to delete section " + text(s) + ", but there are only " + text(oldSections) + " sections before the update";
  for (NSInteger s : u.reloadSections)
    if (s < 0 || s >= oldSections) return "attempt to reload section " + text(s) + ", but there are only " + text(oldSections) + " sections before the update";
  for (NSInteger s : u.insertSections)
    if (s < 0 || s >= newSections) return "attempt to insert section " + text(s) + ", but there are only " + text(newSections) + " sections after the update";
  // Example: 3 sections with 1 inserted and 0 deleted require 4 after the update; moves change no
  // count.
  if (newSections != oldSections + NSInteger(u.insertSections.size()) - NSInteger(u.deleteSections.size()))
    return "invalid number of sections. The number of sections contained in the table view after the update (" +
           text(newSections) + ") must be equal to the number of sections contained in the table view before the update (" +
           text(oldSections) + "), plus or minus the number of sections inserted or deleted (" +
           text(NSInteger(u.insertSections.size())) + " inserted, " + text(NSInteger(u.deleteSections.size())) + " deleted).";
  return std::nullopt;
}

// Moved sections go to their destination, inserted slots stay new, the remaining old sections
// fill the remaining slots in order.
void UITableView::mapSections(const Update& u, UpdatePlan& plan) {
  plan.newOfOld.assign(size_t(plan.oldSections), -1);
  plan.oldOfNew.assign(size_t(plan.newSections), -1);
  std::set<NSInteger> movedFrom, movedTo;
  for (auto [from, to] : u.moveSections) {
    plan.newOfOld[size_t(from)] = to;
    plan.oldOfNew[size_t(to)] = from;
    movedFrom.insert(from);
    movedTo.insert(to);
  }
  NSInteger next = 0;
  for (NSInteger s = 0; s < plan.oldSections; ++s) {
    // Example: old sections 0, 1, 2 with section 1 deleted and section 0 inserted map old 0 to new
    // 1 and old 2 to new 2.
    if (u.deleteSections.count(s) || movedFrom.count(s)) continue;
    while (next < plan.newSections && (u.insertSections.count(next) || movedTo.count(next))) ++next;
    // When no free slot is left, the remaining old sections stay unmapped at -1.
    if (next >= plan.newSections) break;
    plan.newOfOld[size_t(s)] = next;
    plan.oldOfNew[size_t(next)] = s;
    ++next;
  }
}

// Deletes and reloads name rows before the update, inserts rows after it; every kept section must
// then hold its old rows plus and minus what the update names.
std::optional<std::string> UITableView::checkRows(const Update& u, const UpdatePlan& plan) {
  const auto& oldCounts = plan.oldCounts;
  const auto& newCounts = plan.newCounts;
  const NSInteger oldSections = plan.oldSections, newSections = plan.newSections;
  auto oldRowValid = [&](const NSIndexPath& ip) {
    return ip.section >= 0 && ip.section < oldSections && ip.row >= 0 && ip.row < oldCounts[size_t(ip.section)];
  };
  auto newRowValid = [&](const NSIndexPath& ip) {
    return ip.section >= 0 && ip.section < newSections && ip.row >= 0 && ip.row < newCounts[size_t(ip.section)];
  };
  auto oldCount = [&](NSInteger s) { return s >= 0 && s < oldSections ? oldCounts[size_t(s)] : 0; };
  auto newCount = [&](NSInteger s) { return s >= 0 && s < newSections ? newCounts[size_t(s)] : 0; };
  for (const auto& ip : u.deleteRows)
    if (!oldRowValid(ip)) return "attempt to delete row " + text(ip.row) + " from section " + text(ip.section) + " which only contains " + text(oldCount(ip.section)) + " rows before the update";
  for (const auto& ip : u.reloadRows)
    if (!oldRowValid(ip)) return "attempt to reload row " + text(ip.row) + " from section " + text(ip.section) + " which only contains " + text(oldCount(ip.section)) + " rows before the update";
  for (const auto& ip : u.insertRows)
    if (!newRowValid(ip)) return "attempt to insert row " + text(ip.row) + " into section " + text(ip.section) + ", but there are only " + text(newCount(ip.section)) + " rows in section " + text(ip.section) + " after the update";
  for (const auto& [from, to] : u.moveRows) {
    if (!oldRowValid(from)) return "attempt to move row " + text(from.row) + " from section " + text(from.section) + ", which does not exist before the update";
    if (!newRowValid(to)) return "attempt to move a row to row " + text(to.row) + " in section " + text(to.section) + ", which does not exist after the update";
  }
  std::set<NSIndexPath> deleted(u.deleteRows.begin(), u.deleteRows.end());
  // A row may not be both deleted and moved.
  for (const auto& [from, to] : u.moveRows)
    if (deleted.count(from)) return "attempt to delete and move row " + text(from.row) + " in section " + text(from.section);

  for (NSInteger s1 = 0; s1 < newSections; ++s1) {
    NSInteger s0 = plan.oldOfNew[size_t(s1)];
    if (s0 < 0 || u.reloadSections.count(s0)) continue;  // a new or reloaded section may hold any number of rows
    NSInteger inserted = 0, removed = 0, movedIn = 0, movedOut = 0;
    for (const auto& ip : u.insertRows) inserted += ip.section == s1;
    for (const auto& ip : u.deleteRows) removed += ip.section == s0;
    for (const auto& [from, to] : u.moveRows) {
      // A move inside the same section counts neither in nor out.
      if (to.section == s1 && from.section != s0) ++movedIn;
      if (from.section == s0 && to.section != s1) ++movedOut;
    }
    // Example: a section of 5 rows with 1 insert and 2 deletes must hold 4 rows after the update.
    NSInteger expected = oldCounts[size_t(s0)] + inserted - removed + movedIn - movedOut;
    if (newCounts[size_t(s1)] != expected)
      return "invalid number of rows in section " + text(s1) +
             ". The number of rows contained in an existing section after the update (" + text(newCounts[size_t(s1)]) +
             ") must be equal to the number of rows contained in that section before the update (" + text(oldCounts[size_t(s0)]) +
             "), plus or minus the number of rows inserted or deleted from that section (" + text(inserted) +
             " inserted, " + text(removed) + " deleted) and plus or minus the number of rows moved into or out of that section (" +
             text(movedIn) + " moved in, " + text(movedOut) + " moved out).";
  }
  return std::nullopt;
}

// Where each surviving old row went: moved rows to their destination, the others keep their order
// in the slots that inserts and moves left free.
void UITableView::mapSurvivingRows(const Update& u, UpdatePlan& plan) {
  plan.deleted = std::set<NSIndexPath>(u.deleteRows.begin(), u.deleteRows.end());
  plan.reloaded = std::set<NSIndexPath>(u.reloadRows.begin(), u.reloadRows.end());
  for (NSInteger s1 = 0; s1 < plan.newSections; ++s1) {
    NSInteger s0 = plan.oldOfNew[size_t(s1)];
    // Rows of new or reloaded sections are not mapped, so they carry no state.
    if (s0 < 0 || u.reloadSections.count(s0)) continue;
    // taken marks the new slots filled by inserts and move destinations; the other old rows fill
    // the rest in order.
    std::vector<bool> taken(size_t(plan.newCounts[size_t(s1)]), false);
    for (const auto& ip : u.insertRows)
      if (ip.section == s1) taken[size_t(ip.row)] = true;
    for (const auto& [from, to] : u.moveRows)
      if (to.section == s1) {
        taken[size_t(to.row)] = true;
        plan.newOfOldRow[from] = to;
      }
    std::set<NSInteger> movedOutRows;
    for (const auto& [from, to] : u.moveRows)
      if (from.section == s0) movedOutRows.insert(from.row);
    size_t slot = 0;
    for (NSInteger r = 0; r < plan.oldCounts[size_t(s0)]; ++r) {
      if (plan.deleted.count({s0, r}) || movedOutRows.count(r)) continue;
      while (slot < taken.size() && taken[slot]) ++slot;
      if (slot >= taken.size()) break;
      // Example: old rows 0 to 3 with row 1 deleted and a row inserted at 0 map old 0 to 1, old 2
      // to 2 and old 3 to 3.
      plan.newOfOldRow[{s0, r}] = {s1, NSInteger(slot)};
      ++slot;
    }
  }
}

// Surviving rows keep their swipe, selection, cell and measured height at their new index paths;
// deleted and reloaded rows lose them. Headers follow their sections; deleted or reloaded sections
// get new ones.
void UITableView::carryShownState(const Update& u, const UpdatePlan& plan) {
  auto survivor = [&](const NSIndexPath& ip) -> std::optional<NSIndexPath> {
    auto it = plan.newOfOldRow.find(ip);
    // Reloaded rows are not survivors even when mapped.
    if (it == plan.newOfOldRow.end() || plan.reloaded.count(ip)) return std::nullopt;
    return it->second;
  };
  if (swiped_) {
    // A swipe follows its row, or it ends and the delegate is told.
    if (auto to = survivor(*swiped_))
      swiped_ = *to;
    else
      endSwipe();
  }
  std::set<NSIndexPath> newSelection;
  for (const auto& ip : selected_)
    if (auto to = survivor(ip)) newSelection.insert(*to);
  selected_ = std::move(newSelection);
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> kept;
  for (auto& [ip, cell] : shownCells_) {
    if (auto to = survivor(ip)) {
      kept[*to] = cell;
      // A kept cell's selected state is set again from the carried selection.
      cell->setSelected(selected_.count(*to) > 0, false);
    } else {
      recycle(cell);
    }
  }
  shownCells_ = std::move(kept);
  indexShownCells();
  for (auto* shown : {&shownHeaders_, &shownFooters_}) {
    std::map<NSInteger, std::shared_ptr<UIView>> keptViews;
    for (auto& [s0, view] : *shown) {
      // Headers of deleted sections, mapped to -1, and of reloaded sections are recycled; the
      // others move to their new section number.
      NSInteger s1 = s0 < plan.oldSections ? plan.newOfOld[size_t(s0)] : -1;
      if (s1 < 0 || u.reloadSections.count(s0))
        recycleHeader(view);
      else
        keptViews[s1] = view;
    }
    *shown = std::move(keptViews);
  }
  std::map<NSIndexPath, CGFloat> measured;
  for (auto& [ip, h] : measuredHeights_)
    if (auto to = survivor(ip)) measured[*to] = h;
  measuredHeights_ = std::move(measured);
}

// --- Selection ---

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // selected_ is ordered, so this is the lowest selected index path.
  return *selected_.begin();
}

void UITableView::setCellSelected(const NSIndexPath& ip, bool selected, bool animated) {
  // Only shown cells are updated; an offscreen row gets its state from configureCell when it is
  // shown.
  if (auto it = shownCells_.find(ip); it != shownCells_.end()) it->second->setSelected(selected, animated);
}

void UITableView::selectRowAtIndexPath(const std::optional<NSIndexPath>& ip, bool animated,
                                       UITableViewScrollPosition scrollPosition) {
  if (!ip) {
    // A copy is iterated because deselecting erases from selected_.
    for (const auto& s : IndexPaths(selected_.begin(), selected_.end())) deselectRowAtIndexPath(s, animated);
    return;
  }
  if (!validRow(*ip)) return;
  // In single selection every other row is deselected first, with no delegate calls.
  if (!multipleSelectionNow())
    for (const auto& s : IndexPaths(selected_.begin(), selected_.end()))
      if (s != *ip) deselectRowAtIndexPath(s, animated);
  selected_.insert(*ip);
  setCellSelected(*ip, true, animated);
  if (scrollPosition != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, scrollPosition, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& ip, bool animated) {
  // The cell is updated only when the row was selected.
  if (selected_.erase(ip)) setCellSelected(ip, false, animated);
}

bool UITableView::moveSelection(int step) {
  // Moves the selection by step selectable rows forward or back across all sections, and returns
  // false when there is nowhere to go.
  if (step == 0 || !selectionAllowedNow()) return false;
  auto protector = shared_from_this();
  IndexPaths rows;
  for (NSInteger section = 0; section < numberOfSections(); ++section)
    for (NSInteger row = 0; row < numberOfRowsInSection(section); ++row) rows.push_back(NSIndexPath::indexPathForRow(row, section));
  auto d = delegate_.lock();
  // Without a delegate every row is selectable.
  auto selectable = [&](const NSIndexPath& ip) { return !d || d->shouldHighlightRowAtIndexPath(*this, ip); };
  std::optional<size_t> at;
  if (!selected_.empty()) {
    // Moving forward starts from the last selected row, and moving back from the first.
    const NSIndexPath from = step > 0 ? *selected_.rbegin() : *selected_.begin();
    auto found = std::find(rows.begin(), rows.end(), from);
    if (found != rows.end()) at = static_cast<size_t>(found - rows.begin());
  }
  std::optional<size_t> target;
  const long n = static_cast<long>(rows.size());
  // With no selection the search starts at the first row going forward or the last going back, and
  // stops at the first selectable one.
  long i = at ? static_cast<long>(*at) + (step > 0 ? 1 : -1) : (step > 0 ? 0 : n - 1);
  for (int left = std::abs(step); i >= 0 && i < n; i += step > 0 ? 1 : -1) {
    if (!selectable(rows[static_cast<size_t>(i)])) continue;
    target = static_cast<size_t>(i);
    // Example: a selection at row 3 of 10 selectable rows with step 2 gives row 5; near the end,
    // the last selectable row reached is taken.
    if (--left == 0 || !at) break;
  }
  if (!target) return false;
  for (const auto& s : IndexPaths(selected_.begin(), selected_.end())) deselectRowAtIndexPath(s, false);
  selectRowAtIndexPath(rows[*target], false, UITableViewScrollPosition::None);
  scrollToRowAtIndexPath(rows[*target], UITableViewScrollPosition::None, false);
  return true;
}

bool UITableView::tapRowAtIndexPath(const NSIndexPath& ip) {
  if (!validRow(ip)) return false;
  auto protector = shared_from_this();
  if (swiped_) {  // a tap while a row's actions are open only closes them
    endSwipe();
    return false;
  }
  if (!selectionAllowedNow()) return false;
  auto d = delegate_.lock();
  if (d && !d->shouldHighlightRowAtIndexPath(*this, ip)) return false;
  // In multiple selection a tap on a selected row deselects it, through willDeselect, which may
  // redirect or refuse.
  if (multipleSelectionNow() && selected_.count(ip)) {
    std::optional<NSIndexPath> target = d ? d->willDeselectRowAtIndexPath(*this, ip) : ip;
    if (!target || !selected_.count(*target)) return false;
    deselectRowAtIndexPath(*target, true);
    if (d) d->didDeselectRowAtIndexPath(*this, *target);
    return true;
  }
  // The delegate may redirect the selection to another row, or refuse it by answering no value.
  std::optional<NSIndexPath> target = d ? d->willSelectRowAtIndexPath(*this, ip) : ip;
  if (!target || !validRow(*target)) return false;
  if (!multipleSelectionNow()) {
    for (const auto& s : IndexPaths(selected_.begin(), selected_.end())) {
      if (s == *target) continue;
      std::optional<NSIndexPath> old = d ? d->willDeselectRowAtIndexPath(*this, s) : s;
      // A delegate that refuses a deselect leaves that row selected alongside the new one.
      if (!old) continue;
      deselectRowAtIndexPath(*old, true);
      if (d) d->didDeselectRowAtIndexPath(*this, *old);
    }
  }
  selected_.insert(*target);
  setCellSelected(*target, true, true);
  if (d) d->didSelectRowAtIndexPath(*this, *target);
  return true;
}

// --- Editing ---

void UITableView::setEditing(bool editing, bool animated) {
  auto protector = shared_from_this();
  // An open swipe closes even when the mode does not change.
  endSwipe();
  if (editing == editing_) return;
  editing_ = editing;
  // Switching the editing mode clears the selection.
  for (const auto& s : IndexPaths(selected_.begin(), selected_.end())) deselectRowAtIndexPath(s, false);
  for (auto& [ip, cell] : shownCells_) {
    cell->setEditing(editing, animated);
    auto d = delegate_.lock();
    cell->setEditingStyle(editing && d ? d->editingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::None);
  }
}

// Closes the open row actions and tells the delegate; without an open swipe nothing happens.
void UITableView::endSwipe() {
  if (!swiped_) return;
  auto row = *swiped_;
  // swiped_ is cleared before the delegate is told, so a call back into the table sees no open
  // swipe.
  swiped_.reset();
  rowActions_.clear();
  if (auto it = shownCells_.find(row); it != shownCells_.end()) it->second->setShowingRowActions(false);
  if (auto d = delegate_.lock()) d->didEndEditingRowAtIndexPath(*this, row);
}

std::vector<std::shared_ptr<UITableViewRowAction>> UITableView::swipeRowAtIndexPath(const NSIndexPath& ip) {
  // No swipe happens while editing with multiple selection, on invalid rows, on rows the data
  // source cannot edit, or on rows whose editing style is None.
  if ((editing_ && allowsMultipleSelectionDuringEditing_) || !validRow(ip)) return {};
  auto protector = shared_from_this();
  auto ds = dataSource_.lock();
  if (!ds || !ds->canEditRowAtIndexPath(*this, ip)) return {};
  auto d = delegate_.lock();
  if (d && d->editingStyleForRowAtIndexPath(*this, ip) == UITableViewCellEditingStyle::None) return {};
  // Swiping the row that is already open returns its actions again, with no new delegate calls.
  if (swiped_ == ip) return rowActions_;
  endSwipe();
  if (d) d->willBeginEditingRowAtIndexPath(*this, ip);
  auto actions = d ? d->editActionsForRowAtIndexPath(*this, ip) : std::vector<std::shared_ptr<UITableViewRowAction>>{};
  std::erase(actions, nullptr);
  if (actions.empty()) {
    // The default Delete action captures the table weakly, since the table holds the action in
    // rowActions_; it asks the data source to commit the delete.
    std::weak_ptr<UITableView> weak = std::static_pointer_cast<UITableView>(shared_from_this());
    actions.push_back(UITableViewRowAction::rowActionWithStyle(
        UITableViewRowActionStyle::Destructive, "Delete", [weak](UITableViewRowAction&, const NSIndexPath& row) {
          auto table = weak.lock();
          if (!table) return;
          if (auto source = table->dataSource_.lock())
            source->commitEditingStyle(*table, UITableViewCellEditingStyle::Delete, row);
        }));
  }
  swiped_ = ip;
  rowActions_ = actions;
  if (auto it = shownCells_.find(ip); it != shownCells_.end()) it->second->setShowingRowActions(true);
  return actions;
}

bool UITableView::tapRowActionWithTitle(const std::string& title) {
  // The first action with that title is performed.
  for (size_t i = 0; i < rowActions_.size(); ++i)
    if (rowActions_[i]->title() == title) return tapRowActionAtIndex(i);
  return false;
}

bool UITableView::tapRowActionAtIndex(size_t index) {
  if (!swiped_ || index >= rowActions_.size()) return false;
  auto protector = shared_from_this();
  // The action may close the swipe, which drops the list and the row.
  auto keep = rowActions_[index];
  const NSIndexPath row = *swiped_;
  keep->perform(row);
  return true;
}

bool UITableView::tapEditingControlAtIndexPath(const NSIndexPath& ip) {
  if (!editing_ || !validRow(ip)) return false;
  auto protector = shared_from_this();
  auto ds = dataSource_.lock();
  if (!ds || !ds->canEditRowAtIndexPath(*this, ip)) return false;
  auto d = delegate_.lock();
  // Without a delegate the style is Delete.
  auto style = d ? d->editingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
  if (style == UITableViewCellEditingStyle::None) return false;
  // The delete control opens the row actions, or closes them when they are already open for this
  // row; other styles commit directly.
  if (style == UITableViewCellEditingStyle::Delete) {
    if (swiped_ == ip) {
      endSwipe();
      return true;
    }
    return !swipeRowAtIndexPath(ip).empty();
  }
  ds->commitEditingStyle(*this, style, ip);
  return true;
}

bool UITableView::moveRowByUser(const NSIndexPath& from, const NSIndexPath& proposed) {
  if (!editing_ || !validRow(from)) return false;
  auto protector = shared_from_this();
  auto ds = dataSource_.lock();
  if (!ds || !ds->canMoveRowAtIndexPath(*this, from)) return false;
  auto d = delegate_.lock();
  NSIndexPath to = d ? d->targetIndexPathForMoveFromRowAtIndexPath(*this, from, proposed) : proposed;
  // The destination is counted after the row left its place.
  if (to.section < 0 || to.section >= NSInteger(rowCounts_.size())) return false;
  // Example: within a section of 8 rows the destination may be 0 to 7; into another section of 5
  // rows it may be 0 to 5.
  NSInteger limit = rowCounts_[to.section] - (to.section == from.section ? 1 : 0);
  if (to.row < 0 || to.row > limit) return false;
  if (to == from) return false;
  // The data source may refuse the move, and then nothing changes.
  if (!ds->moveRowAtIndexPath(*this, from, to)) return false;
  // The table already shows the row at its new place: follow the move without asking for counts.
  rowCounts_[from.section]--;
  rowCounts_[to.section]++;
  auto remap = [&](NSIndexPath ip) -> NSIndexPath {
    if (ip == from) return to;
    // Example: moving (0,2) to (0,5) maps old rows 3, 4, 5 to 2, 3, 4 and leaves row 6 at 6.
    if (ip.section == from.section && ip.row > from.row) --ip.row;
    if (ip.section == to.section && ip.row >= to.row) ++ip.row;
    return ip;
  };
  std::set<NSIndexPath> selection;
  for (const auto& ip : selected_) selection.insert(remap(ip));
  selected_ = std::move(selection);
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> cells;
  for (auto& [ip, cell] : shownCells_) cells[remap(ip)] = cell;
  shownCells_ = std::move(cells);
  indexShownCells();
  // Measured heights are dropped because they are keyed by old index paths.
  measuredHeights_.clear();
  invalidateGeometry();
  layoutIfNeeded();
  return true;
}

bool UITableView::tapSectionIndexTitleAtIndex(NSInteger index) {
  ensureModel();
  if (index < 0 || index >= NSInteger(indexTitles_.size())) return false;
  auto ds = dataSource_.lock();
  if (!ds) return false;
  // The data source maps the tapped title to a section; an answer outside the table does nothing.
  NSInteger section = ds->sectionForSectionIndexTitle(*this, indexTitles_[size_t(index)], index);
  if (section < 0 || section >= NSInteger(rowCounts_.size())) return false;
  // The section header is brought to the top of the inset area, clamped to the scroll range.
  CGFloat y = std::clamp(CGRectGetMinY(rectForHeaderInSection(section)) - contentInset().top, minimumContentOffset().y,
                         maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, false);
  layoutIfNeeded();
  return true;
}
