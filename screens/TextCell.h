#pragma once
// One transcript entry in the transcript screen: the entry's time at the trailing edge and its
// text in a dark rounded bubble that grows with the text.
//
// Main thread only.
#include <memory>
#include <string>

#include "audio/EditorToText.h"
#include "shell/TableBaseCell.h"

class UILabel;

class TextCell : public TableBaseCell {
 public:
  explicit TextCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<TextCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  std::shared_ptr<TextItem> item() const { return item_.lock(); }
  // Held weakly: the screen's list of entries owns it.
  void setItem(const std::shared_ptr<TextItem>& item);
  const std::shared_ptr<UILabel>& innerTimeLabel() const { return innerTimeLabel_; }
  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }

  // The bubble wraps its text in the width left beside the time; the row grows with it.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;

 private:
  void build();
  // The widest the text bubble may be in a cell `width` points wide.
  CGFloat textWidth(CGFloat width) const;
  std::weak_ptr<TextItem> item_;
  std::shared_ptr<UILabel> innerTimeLabel_;
  std::shared_ptr<UILabel> innerTextLabel_;
};
