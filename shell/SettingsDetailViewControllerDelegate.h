#pragma once
class SettingsDetailViewController;

// Told after every choice made in a choice list.
class SettingsDetailViewControllerDelegate {
 public:
  virtual ~SettingsDetailViewControllerDelegate() = default;
  virtual void settingsDetailViewControllerSettingDidChange(SettingsDetailViewController& controller) = 0;
};
