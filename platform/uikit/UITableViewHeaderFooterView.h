#pragma once
// A reusable section header or footer: a content view and a text label.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UILabel;

class UITableViewHeaderFooterView : public UIView {
 public:
  explicit UITableViewHeaderFooterView(std::string reuseIdentifier = {})
      : UIView(CGRectMake(0, 0, 320, 28)), reuseIdentifier_(std::move(reuseIdentifier)) {}

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const std::shared_ptr<UIView>& contentView();
  // A subclass with labels of its own may answer them here, so that lists fill it through these.
  virtual const std::shared_ptr<UILabel>& textLabel();
  virtual const std::shared_ptr<UILabel>& detailTextLabel();
  const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);

  virtual void prepareForReuse() {}
  void layoutSubviews() override;
  void didMoveToSuperview() override;

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailTextLabel_;
  std::shared_ptr<UIView> backgroundView_;
};
