/*
 * Keeps the run's random key and the passcode's keyed hash side by side in one guarded allocation,
 * so matches hashes a candidate under that same key and compares the two tags in constant time.
 */
#include "shell/wifi/PasscodeVerifier.h"

#include <sodium.h>

#include "platform/foundation/NSLog.h"

bool PasscodeVerifier::learn(const std::string& passcode) {
  // Any earlier key goes first, so a failed learn leaves nothing known and knows() reports false.
  forget();
  if (sodium_init() < 0) {
    NSLog("The passcode's fast check is not available: libsodium did not start");
    return false;
  }
  auto* secret = static_cast<unsigned char*>(sodium_malloc(kKeyBytes + kTagBytes));
  if (!secret) {
    NSLog("The passcode's fast check is not available: no guarded memory");
    return false;
  }
  randombytes_buf(secret, kKeyBytes);
  secret_ = secret;
  // The tag sits right after the key, where matches reads it.
  keyedHash(passcode, secret_ + kKeyBytes);
  return true;
}

void PasscodeVerifier::forget() {
  if (!secret_) return;
  sodium_free(secret_);  // wipes the memory before it is released
  secret_ = nullptr;
}

void PasscodeVerifier::keyedHash(const std::string& text, unsigned char* tag) const {
  crypto_generichash(tag, kTagBytes, reinterpret_cast<const unsigned char*>(text.data()), text.size(), secret_,
                     kKeyBytes);
}

bool PasscodeVerifier::matches(const std::string& passcode) const {
  if (!secret_) return false;
  unsigned char tag[kTagBytes];
  keyedHash(passcode, tag);
  const bool same = sodium_memcmp(tag, secret_ + kKeyBytes, kTagBytes) == 0;
  sodium_memzero(tag, sizeof tag);
  return same;
}
