#pragma once
// The peek preview of a recording: a bar visualizer moving with the playback level, the elapsed
// and remaining time and the playing recording's name, plus the preview actions its data source
// (the list that handles the firm press) offers. It only shows what the shared player reports;
// the presenter starts the playback. While on screen it is registered with the playback panel,
// which hands it the player's level at each status update.
//
// When destroyed it pauses the shared player if the presenter asked for it (`autoPuase`: nothing
// played when the peek began), unless it was dismissed without animation (`notPause`).
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.h"
#include "screens/EQVisualizer.h"
#include "screens/EffectViewControllerDataSource.h"

class UILabel;

class EffectViewController : public UIViewController {
 public:
  static std::shared_ptr<EffectViewController> init();
  ~EffectViewController() override;

  bool autoPuase() const { return autoPuase_; }
  void setAutoPuase(bool value) { autoPuase_ = value; }
  bool notPause() const { return notPause_; }
  void setNotPause(bool value) { notPause_ = value; }
  std::shared_ptr<EffectViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
  // Held weakly: the list that made the preview.
  void setDataSource(std::weak_ptr<EffectViewControllerDataSource> dataSource) { dataSource_ = std::move(dataSource); }
  const std::shared_ptr<EQVisualizer>& effectView() const { return effectView_; }
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<UILabel>& currentTimeLabel() const { return currentTimeLabel_; }
  const std::shared_ptr<UILabel>& overTimeLabel() const { return overTimeLabel_; }
  NSInteger count() const { return count_; }

  // One status update of the playback panel with the player's smoothed level (0…1).
  void setEffectValue(float level);

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void dismissViewControllerAnimated(bool animated, Completion completion = {}) override;
  std::vector<std::shared_ptr<UIPreviewAction>> previewActionItems() const override;

 private:
  EffectViewController() = default;
  void registerWithPlayPanel(bool registering);

  bool autoPuase_ = false;
  bool notPause_ = false;
  std::weak_ptr<EffectViewControllerDataSource> dataSource_;
  std::shared_ptr<EQVisualizer> effectView_;
  std::shared_ptr<UILabel> nameLabel_;
  std::shared_ptr<UILabel> currentTimeLabel_;
  std::shared_ptr<UILabel> overTimeLabel_;
  NSInteger count_ = 29;
};
