#pragma once
// The row of the timeline (moments) list: a recording row with the time of day on the right and a
// small cloud badge above it for items in the cloud folder.
//
// Main thread only.
#include <memory>
#include <string>

#include "browser/RecordCell.h"

class MomentCell : public RecordCell {
 public:
  explicit MomentCell(std::string reuseIdentifier) : RecordCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<MomentCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  void setItem(const RecordItem::Ptr& item) override;
  void contentSizeCategoryDidChange() override;

  const std::shared_ptr<UIImageView>& innerCloudImageView() const { return innerCloudImageView_; }
  const std::shared_ptr<UILabel>& innerTimeLabel() const { return innerTimeLabel_; }

 private:
  void buildMoment();
  std::shared_ptr<UIImageView> innerCloudImageView_;
  std::shared_ptr<UILabel> innerTimeLabel_;
};
