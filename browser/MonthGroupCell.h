#pragma once
// The section header of every library list: a small text on the left and a larger detail on the
// right, both the list's to fill through textLabel() and detailTextLabel().
//
// Made with initWithReuseIdentifier (reuse identifier "Header"). Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "shell/TableBaseHeaderFooter.h"

class MonthGroupCell : public TableBaseHeaderFooter {
 public:
  explicit MonthGroupCell(std::string reuseIdentifier) : TableBaseHeaderFooter(std::move(reuseIdentifier)) {}
  static std::shared_ptr<MonthGroupCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  const std::shared_ptr<UILabel>& textLabel() override { return innerTextLabel_; }
  const std::shared_ptr<UILabel>& detailTextLabel() override { return innerDetailTextLabel_; }
  void contentSizeCategoryDidChange() override;

 private:
  void build();
  std::shared_ptr<UILabel> innerTextLabel_;
  std::shared_ptr<UILabel> innerDetailTextLabel_;
};
