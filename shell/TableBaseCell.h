#pragma once
// The base of every list cell: creating a cell runs one designated initializer, which gives the
// content view the theme's background colour of that moment, and offers one font hook that
// subclasses override. The base observes nothing: a theme change later leaves the background alone.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class TableBaseCell : public UITableViewCell {
 public:
  TableBaseCell(UITableViewCellStyle style, std::string reuseIdentifier)
      : UITableViewCell(style, std::move(reuseIdentifier)) {}
  explicit TableBaseCell(std::string reuseIdentifier) : TableBaseCell(UITableViewCellStyle::Default, std::move(reuseIdentifier)) {}

  // A cell of the default style. Every subclass's factory runs initWithStyle exactly once, first,
  // so its content view has the theme background before the subclass adds its views.
  static std::shared_ptr<TableBaseCell> initWithReuseIdentifier(const std::string& reuseIdentifier);
  // The designated set-up step: puts the content view on the theme's background colour of now.
  void initWithStyle();

  // Sets the fonts of the subclass's labels; subclasses call the base first.
  virtual void contentSizeCategoryDidChange() {}
};
