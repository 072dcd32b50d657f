#pragma once
class PasswordViewController;

// Told after a passcode was set or removed.
class PasswordViewControllerDelegate {
 public:
  virtual ~PasswordViewControllerDelegate() = default;
  virtual void passwordViewControllerSettingDidChange(PasswordViewController& controller) = 0;
};
