#pragma once
// A fast keyed verifier of the passcode, for the run only: once the passcode has been shown to match
// the stored hash in this run, a keyed hash of it (BLAKE2b under a random key of the run) tells a
// right passcode from a wrong one in microseconds, where the stored Argon2id hash takes a fraction of
// a second and tens of MiB. The key and the verifier live in guarded memory (sodium_malloc: kept out
// of swap and core dumps, wiped when freed) and are never written anywhere; the passcode itself is
// not kept. A new key is drawn for each passcode learned, so nothing made for one passcode matches
// another.
//
// Not thread-safe: its owner guards it.
#include <cstddef>
#include <string>

class PasscodeVerifier {
 public:
  PasscodeVerifier() = default;
  ~PasscodeVerifier() { forget(); }
  PasscodeVerifier(const PasscodeVerifier&) = delete;
  PasscodeVerifier& operator=(const PasscodeVerifier&) = delete;

  // Keeps a verifier of `passcode` under a new random key; false (and nothing kept) when guarded
  // memory cannot be had.
  bool learn(const std::string& passcode);
  // Wipes the key and the verifier.
  void forget();
  bool knows() const { return secret_ != nullptr; }
  // Whether `passcode` is the one learned (compared in constant time); false when none is known.
  bool matches(const std::string& passcode) const;

 private:
  static constexpr size_t kKeyBytes = 32;
  static constexpr size_t kTagBytes = 32;
  // Writes the keyed hash of `text` to `tag` (kTagBytes).
  void keyedHash(const std::string& text, unsigned char* tag) const;

  unsigned char* secret_ = nullptr;  // kKeyBytes of key, then kTagBytes of the passcode's verifier
};
