#pragma once
// A vertical list of rows in sections, fed by a data source and steered by a delegate (both held
// weakly). The table keeps its own copy of the row counts; reloadData re-reads them, and batch
// updates (beginUpdates ... endUpdates, or a single insert/delete/reload/move) must leave the data
// source with exactly the counts the update describes:
//   rows after = rows before + inserted - deleted + moved in - moved out   (per kept section)
//   sections after = sections before + inserted - deleted
// An update that does not add up, or names rows or sections outside the table, is a programming
// error reported through UIKitFail (abort, or a UIKitFailureCapture in tests); the table then
// re-reads everything so it stays usable.
//
// Cells are laid out for the visible area only and queued by reuse identifier when they leave it.
// Row heights: the delegate's, else rowHeight; UITableViewAutomaticDimension measures each cell
// once it is shown (sizeThatFits) and uses estimatedRowHeight for rows not yet shown.
//
// Selection: single or multiple, separately for normal and editing mode. Programmatic selection
// tells the delegate nothing; user taps (tapRowAtIndexPath, from the window host or the test
// driver) go through will/did select and deselect. Swiping a row (swipeRowAtIndexPath) puts the
// table in the row's editing state and shows the delegate's row actions; in edit mode a row's delete
// control shows them too, and a row can be swiped unless the table selects several rows while
// editing (it shows selection circles then).
//
// FIXME: plain-style section headers scroll with their rows; they do not stick to the top.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITableViewRowAction.h"

class UITableView;

enum class UITableViewStyle { Plain = 0, Grouped = 1 };
enum class UITableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class UITableViewCellSeparatorStyle { None = 0, SingleLine = 1 };

inline constexpr CGFloat UITableViewAutomaticDimension = -1;

class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual NSInteger numberOfSectionsInTableView(UITableView& /*tableView*/) { return 1; }
  virtual NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) = 0;
  virtual std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                                 const NSIndexPath& indexPath) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(UITableView& /*tableView*/, NSInteger /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForFooterInSection(UITableView& /*tableView*/, NSInteger /*section*/) {
    return std::nullopt;
  }
  virtual bool canEditRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) { return true; }
  // Whether the user may drag the row while editing; the move itself is moveRowAtIndexPath's answer.
  virtual bool canMoveRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) { return true; }
  virtual void commitEditingStyle(UITableView& /*tableView*/, UITableViewCellEditingStyle /*editingStyle*/,
                                  const NSIndexPath& /*forRowAtIndexPath*/) {}
  // Moves the row in the model and answers true; false (the default) when this data source does not
  // reorder rows, and the table then leaves the row where it was.
  virtual bool moveRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*sourceIndexPath*/,
                                  const NSIndexPath& /*toIndexPath*/) {
    return false;
  }
  virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView& /*tableView*/) { return {}; }
  virtual NSInteger sectionForSectionIndexTitle(UITableView& /*tableView*/, const std::string& /*title*/,
                                                NSInteger atIndex) {
    return atIndex;
  }
};

class UITableViewDelegate : public UIScrollViewDelegate {
 public:
  // Answers that are not provided are nullopt: the table then uses its own value (rowHeight,
  // estimatedRowHeight, sectionHeaderHeight, a title's header, ...).
  // A height may be UITableViewAutomaticDimension: measured rows, or the header's standard height.
  virtual std::optional<CGFloat> heightForRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<CGFloat> estimatedHeightForRowAtIndexPath(UITableView& /*tableView*/,
                                                                  const NSIndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  virtual std::optional<CGFloat> heightForHeaderInSection(UITableView& /*tableView*/, NSInteger /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<CGFloat> heightForFooterInSection(UITableView& /*tableView*/, NSInteger /*section*/) {
    return std::nullopt;
  }
  // A provided view, even a null one, gives the section a header (footer) of the standard height.
  // Asked again whenever the table measures its sections (so it must not ask the table for its
  // geometry); views from the header reuse queue go back to it when the section is not shown.
  virtual std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView& /*tableView*/,
                                                                       NSInteger /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<std::shared_ptr<UIView>> viewForFooterInSection(UITableView& /*tableView*/,
                                                                       NSInteger /*section*/) {
    return std::nullopt;
  }
  virtual void willDisplayCell(UITableView& /*tableView*/, const std::shared_ptr<UITableViewCell>& /*cell*/,
                               const NSIndexPath& /*indexPath*/) {}

  virtual bool shouldHighlightRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
    return true;
  }
  // Null refuses the selection; another index path selects that row instead.
  virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView& /*tableView*/,
                                                              const NSIndexPath& indexPath) {
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {}
  virtual std::optional<NSIndexPath> willDeselectRowAtIndexPath(UITableView& /*tableView*/,
                                                                const NSIndexPath& indexPath) {
    return indexPath;
  }
  virtual void didDeselectRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {}

  virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& /*tableView*/,
                                                                    const NSIndexPath& /*indexPath*/) {
    return UITableViewCellEditingStyle::Delete;
  }
  virtual bool shouldIndentWhileEditingRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
    return true;
  }
  // The swipe actions of a row; empty gives the standard "Delete" action, which commits the
  // delete editing style.
  virtual std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(
      UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
    return {};
  }
  virtual void willBeginEditingRowAtIndexPath(UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {}
  virtual void didEndEditingRowAtIndexPath(UITableView& /*tableView*/, const std::optional<NSIndexPath>& /*indexPath*/) {}
  virtual NSIndexPath targetIndexPathForMoveFromRowAtIndexPath(UITableView& /*tableView*/,
                                                               const NSIndexPath& /*sourceIndexPath*/,
                                                               const NSIndexPath& proposedDestinationIndexPath) {
    return proposedDestinationIndexPath;
  }
};

class UITableView : public UIScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;
  using HeaderFooterFactory = std::function<std::shared_ptr<UITableViewHeaderFooterView>(const std::string& reuseIdentifier)>;
  using IndexPaths = std::vector<NSIndexPath>;
  using Sections = std::vector<NSInteger>;

  explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStyle::Plain);

  UITableViewStyle style() const { return style_; }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::weak_ptr<UITableViewDataSource>& dataSource);
  std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
  // Also the scroll view delegate.
  void setDelegate(const std::weak_ptr<UITableViewDelegate>& delegate);

  // --- Appearance and metrics ---
  CGFloat rowHeight() const { return rowHeight_; }
  void setRowHeight(CGFloat height);
  CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(CGFloat height);
  CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(CGFloat height);
  CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(CGFloat height);
  UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; }
  const std::optional<UIColor>& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<UIColor> color) { separatorColor_ = std::move(color); }
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(UIEdgeInsets insets) { separatorInset_ = insets; }
  bool cellLayoutMarginsFollowReadableWidth() const { return readableWidth_; }
  void setCellLayoutMarginsFollowReadableWidth(bool follow) { readableWidth_ = follow; }
  const std::shared_ptr<UIView>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UIView>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view) { backgroundView_ = std::move(view); }
  const std::optional<UIColor>& sectionIndexColor() const { return sectionIndexColor_; }
  void setSectionIndexColor(std::optional<UIColor> color) { sectionIndexColor_ = std::move(color); }
  const std::optional<UIColor>& sectionIndexBackgroundColor() const { return sectionIndexBackgroundColor_; }
  void setSectionIndexBackgroundColor(std::optional<UIColor> color) { sectionIndexBackgroundColor_ = std::move(color); }
  // The data source's index titles, read at the last reload.
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }

  // --- Data ---
  void reloadData();
  NSInteger numberOfSections();
  NSInteger numberOfRowsInSection(NSInteger section);

  void beginUpdates();
  void endUpdates();
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
  void insertRowsAtIndexPaths(const IndexPaths& indexPaths, UITableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const IndexPaths& indexPaths, UITableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const IndexPaths& indexPaths, UITableViewRowAnimation animation);
  void moveRowAtIndexPath(const NSIndexPath& indexPath, const NSIndexPath& toIndexPath);
  void insertSections(const Sections& sections, UITableViewRowAnimation animation);
  void deleteSections(const Sections& sections, UITableViewRowAnimation animation);
  void reloadSections(const Sections& sections, UITableViewRowAnimation animation);
  void moveSection(NSInteger section, NSInteger toSection);

  // --- Reuse ---
  void registerClassForCellReuseIdentifier(CellFactory factory, const std::string& identifier);
  template <class Cell>
  void registerClass(const std::string& identifier) {
    registerClassForCellReuseIdentifier(
        [](const std::string& id) { return std::make_shared<Cell>(UITableViewCellStyle::Default, id); }, identifier);
  }
  void registerClassForHeaderFooterViewReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier);
  // A queued cell with the identifier, or null.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  // A queued cell, else a new one from the registered class; an unregistered identifier fails loudly.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     const NSIndexPath& indexPath);
  std::shared_ptr<UITableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier);

  // --- Geometry (content coordinates) ---
  CGRect rectForSection(NSInteger section);
  CGRect rectForHeaderInSection(NSInteger section);
  CGRect rectForFooterInSection(NSInteger section);
  // CGRectZero for a row outside the table.
  CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
  std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
  std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell);
  std::optional<NSIndexPath> indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) {
    return indexPathForCell(cell.get());
  }
  IndexPaths indexPathsForRowsInRect(CGRect rect);
  // The shown cell of a row (null when the row is not visible).
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath);
  std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
  IndexPaths indexPathsForVisibleRows();
  // The shown header/footer view of a section, or null.
  std::shared_ptr<UIView> headerViewForSection(NSInteger section);
  std::shared_ptr<UIView> footerViewForSection(NSInteger section);
  // Fails loudly for a row outside the table. In a plain table the top of the visible area is
  // below the row's section header, which stays pinned there.
  void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);
  void scrollToNearestSelectedRowAtScrollPosition(UITableViewScrollPosition position, bool animated);

  // --- Selection ---
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
  bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleSelectionDuringEditing_; }
  void setAllowsMultipleSelectionDuringEditing(bool allows) { allowsMultipleSelectionDuringEditing_ = allows; }
  // The first selected row in table order.
  std::optional<NSIndexPath> indexPathForSelectedRow() const;
  // In table order; empty when nothing is selected.
  IndexPaths indexPathsForSelectedRows() const { return IndexPaths(selected_.begin(), selected_.end()); }
  // Null deselects every row. Tells the delegate nothing.
  void selectRowAtIndexPath(const std::optional<NSIndexPath>& indexPath, bool animated,
                            UITableViewScrollPosition scrollPosition);
  void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);
  // The keyboard's selection: selects the row `step` rows after (before, when negative) the
  // selected one, or the first (last) row when none is selected, and scrolls it into view; rows
  // the delegate does not highlight are passed over. Tells the delegate nothing. False when there
  // is no such row or selection is not allowed now.
  bool moveSelection(int step);

  // --- Editing ---
  // True while the table is in editing mode or a row's swipe actions are open.
  bool isEditing() const { return editing_ || swiped_.has_value(); }
  // Edit mode alone (setEditing), whether or not a row's actions are open.
  bool isInEditMode() const { return editing_; }
  void setEditing(bool editing, bool animated);
  void setEditing(bool editing) { setEditing(editing, false); }
  std::optional<NSIndexPath> swipedRow() const { return swiped_; }
  // Closes the open row actions (the delegate hears didEndEditing); edit mode stays as it is.
  void endSwipe();
  const std::vector<std::shared_ptr<UITableViewRowAction>>& shownRowActions() const { return rowActions_; }

  // --- User input (window host, test driver) ---
  // A tap on a row. Returns whether the selection changed (or was confirmed).
  bool tapRowAtIndexPath(const NSIndexPath& indexPath);
  // A swipe that opens a row's actions; returns them (empty when the row cannot be edited).
  std::vector<std::shared_ptr<UITableViewRowAction>> swipeRowAtIndexPath(const NSIndexPath& indexPath);
  // A tap on a shown row action with that title (the first, should several share it); returns
  // whether one ran.
  bool tapRowActionWithTitle(const std::string& title);
  // A tap on the shown row action at `index` (0 is the outermost); returns whether it ran. The
  // window picks actions by place, as several may share a title (image-only actions).
  bool tapRowActionAtIndex(size_t index);
  // A tap on a row's editing control while editing: the delete control opens the row's actions
  // (closes them when they are open), the insert control commits its style.
  bool tapEditingControlAtIndexPath(const NSIndexPath& indexPath);
  // A drag of a row's reorder control while editing; returns whether the row moved.
  bool moveRowByUser(const NSIndexPath& from, const NSIndexPath& to);
  // A tap on an entry of the section index: scrolls that section's first row to the top.
  bool tapSectionIndexTitleAtIndex(NSInteger index);

  void layoutSubviews() override;

 private:
  struct SectionGeometry {
    CGFloat top = 0;
    CGFloat headerHeight = 0;
    std::vector<CGFloat> rowTops;
    std::vector<CGFloat> rowHeights;
    CGFloat footerHeight = 0;
    CGFloat bottom = 0;
  };
  struct Update {
    IndexPaths insertRows, deleteRows, reloadRows;
    std::vector<std::pair<NSIndexPath, NSIndexPath>> moveRows;
    std::set<NSInteger> insertSections, deleteSections, reloadSections;
    std::vector<std::pair<NSInteger, NSInteger>> moveSections;
    bool empty() const;
  };

  void ensureModel();
  void loadModel();
  void ensureGeometry();
  CGFloat headerHeightFor(NSInteger section);
  CGFloat footerHeightFor(NSInteger section);
  CGFloat rowHeightFor(const NSIndexPath& indexPath);
  bool validRow(const NSIndexPath& indexPath);
  void invalidateGeometry();
  void recycle(const std::shared_ptr<UITableViewCell>& cell);
  // Rebuilds shownPaths_ from shownCells_ after the shown cells moved to other index paths.
  void indexShownCells();
  // The first section whose bottom lies below `y` (geometry_.size() when none does).
  size_t firstSectionEndingBelow(CGFloat y) const;
  void recycleHeader(const std::shared_ptr<UIView>& view);
  void dropAllShown();
  // A batch update, step by step: the section checks, the section mapping, the row checks, the
  // mapping of surviving rows, then carrying the shown state (cells, selection, swipe, headers,
  // measured heights) over to the new index paths. A check answers its failure message.
  struct UpdatePlan;
  void applyUpdate(Update update);
  static std::optional<std::string> checkSections(const Update& update, const UpdatePlan& plan);
  static void mapSections(const Update& update, UpdatePlan& plan);
  static std::optional<std::string> checkRows(const Update& update, const UpdatePlan& plan);
  static void mapSurvivingRows(const Update& update, UpdatePlan& plan);
  void carryShownState(const Update& update, const UpdatePlan& plan);
  // Whether the delegate provides a header (footer) view for the section.
  bool delegateProvidesHeaderFooter(NSInteger section, bool header);
  void failUpdate(const std::string& message);
  bool multipleSelectionNow() const { return editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_; }
  bool selectionAllowedNow() const {
    return editing_ ? (allowsSelectionDuringEditing_ || allowsMultipleSelectionDuringEditing_) : allowsSelection_;
  }
  void setCellSelected(const NSIndexPath& indexPath, bool selected, bool animated);
  std::shared_ptr<UIView> makeHeaderFooter(NSInteger section, bool header);
  void configureCell(const std::shared_ptr<UITableViewCell>& cell, const NSIndexPath& indexPath);

  UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::weak_ptr<UITableViewDelegate> delegate_;

  CGFloat rowHeight_ = UITableViewCell::kDefaultHeight;
  CGFloat estimatedRowHeight_ = 0;
  CGFloat sectionHeaderHeight_;
  CGFloat sectionFooterHeight_;
  UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
  std::optional<UIColor> separatorColor_;
  UIEdgeInsets separatorInset_{0, 15, 0, 0};
  bool readableWidth_ = false;
  std::shared_ptr<UIView> tableHeaderView_;
  std::shared_ptr<UIView> tableFooterView_;
  std::shared_ptr<UIView> backgroundView_;
  std::optional<UIColor> sectionIndexColor_;
  std::optional<UIColor> sectionIndexBackgroundColor_;
  std::vector<std::string> indexTitles_;

  bool modelLoaded_ = false;
  std::vector<NSInteger> rowCounts_;
  bool geometryValid_ = false;
  CGFloat laidOutWidth_ = -1;  // the width the geometry and the shown headers and footers were made for
  std::vector<SectionGeometry> geometry_;
  std::map<NSIndexPath, CGFloat> measuredHeights_;

  int updateDepth_ = 0;
  Update pending_;

  std::map<std::string, CellFactory> cellClasses_;
  std::map<std::string, HeaderFooterFactory> headerClasses_;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> cellQueue_;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewHeaderFooterView>>> headerQueue_;
  std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> shownCells_;
  // The same cells by identity: which row a cell shows, asked for every cell of every frame.
  std::unordered_map<const UITableViewCell*, NSIndexPath> shownPaths_;
  std::map<NSInteger, std::shared_ptr<UIView>> shownHeaders_;
  std::map<NSInteger, std::shared_ptr<UIView>> shownFooters_;

  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool allowsSelectionDuringEditing_ = false;
  bool allowsMultipleSelectionDuringEditing_ = false;
  std::set<NSIndexPath> selected_;

  bool editing_ = false;
  std::optional<NSIndexPath> swiped_;
  std::vector<std::shared_ptr<UITableViewRowAction>> rowActions_;
};
