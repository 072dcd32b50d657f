/*
 * Reports every biometric policy as unavailable: the check fails at once, and evaluation replies
 * with failure later on the main queue.
 */
#include "platform/services/LAContext.h"

#include "platform/foundation/RunLoop.h"

namespace {
LAError notAvailable() { return LAError{LAErrorBiometryNotAvailable, "Biometry is not available on this device."}; }
}  // namespace

bool LAContext::canEvaluatePolicy(LAPolicy, LAError* error) const {
  if (error) *error = notAvailable();
  return false;
}

void LAContext::evaluatePolicy(LAPolicy, const std::string&,
                               std::function<void(bool success, const LAError& error)> reply) const {
  // An empty reply is skipped rather than queued.
  if (!reply) return;
  // The reply runs after this call returns, never inside it.
  dispatch_async_main([reply = std::move(reply)] { reply(false, notAvailable()); });
}
