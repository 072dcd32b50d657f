#pragma once
// Biometric authentication. No biometric hardware is reachable from a desktop session, so every
// policy reports "not available" with a reason the caller can log; callers fall back to the passcode.
#include <functional>
#include <string>

enum class LAPolicy { DeviceOwnerAuthenticationWithBiometrics, DeviceOwnerAuthentication };

struct LAError {
  int code = 0;  // LAErrorBiometryNotAvailable
  std::string localizedDescription;
};

inline constexpr int LAErrorBiometryNotAvailable = -6;

class LAContext {
 public:
  // False, with `error` (when given) describing why.
  bool canEvaluatePolicy(LAPolicy policy, LAError* error) const;
  // Calls reply(false, error) from the main queue.
  void evaluatePolicy(LAPolicy policy, const std::string& localizedReason,
                      std::function<void(bool success, const LAError& error)> reply) const;
};
