#pragma once
// A locale named by an identifier such as "de_DE" or "en_US". The current locale comes from the
// environment (LC_ALL, else LANG; "C" and "POSIX" read as "en_US_POSIX"; encoding and modifier
// suffixes are dropped) unless a test has set one. Value type; thread-safe.
#include <string>

// Posted (object: none) when the current locale changes through setCurrentForTesting.
inline constexpr const char* NSCurrentLocaleDidChangeNotification = "NSCurrentLocaleDidChangeNotification";

class NSLocale {
 public:
  // "" is the root locale (no language), used for language-neutral formats.
  explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}

  static NSLocale currentLocale();
  // A locale that always stands for the current one: every member reads the current identifier at
  // the time it is called, so a kept copy follows a change of the user's locale.
  static NSLocale autoupdatingCurrentLocale();
  // Sets the current locale; "" goes back to the environment. Posts NSCurrentLocaleDidChangeNotification.
  static void setCurrentForTesting(const std::string& identifier);
  // The identifier the environment names, e.g. "en_US" for LANG=en_US.UTF-8.
  static std::string identifierFromEnvironment();

  std::string localeIdentifier() const;
  std::string languageCode() const;  // "de"
  std::string countryCode() const;   // "DE", "" when none

  // The name of the locale `identifier` written in this locale's language: "Deutsch (Deutschland)"
  // for "de_DE" in German, "German (Germany)" in English; "de-DE" is read as "de_DE". Codes ICU
  // does not know are shown as they are ("xx (YY)"); "" yields "".
  std::string displayNameForLocaleIdentifier(const std::string& identifier) const;

  // The locale's script is written right to left (Arabic, Hebrew, Persian, Urdu ...).
  bool isRightToLeft() const;

  std::string minusSign() const;          // "-" in English, U+2212 in Swedish
  std::string decimalSeparator() const;   // "." / ","
  std::string groupingSeparator() const;  // "," / "."

  // Locales are equal when they name the same identifier now.
  bool operator==(const NSLocale& other) const { return localeIdentifier() == other.localeIdentifier(); }

 private:
  std::string identifier_;
  bool autoupdating_ = false;
};
