#pragma once
// The user's preferences, kept in the standard user defaults: typed accessors with defaults, repair of
// missing or unknown stored values, the review-request bookkeeping, the passcode, the theme colour table
// and the rows of the settings screen. Every write is synchronised at once.
//
// The passcode is never stored in clear: "SavedPassword" holds a salted hash (libsodium
// crypto_pwhash_str) and callers check a typed passcode with verifyPassword(). A clear value left by an
// older version is converted to a hash the first time it is read.
//
// Threads: main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/SettingDetailItem.h"
#include "library/SettingItem.h"
#include "library/ThemeColor.h"
#include "platform/foundation/NSNotificationCenter.h"

inline constexpr const char* SettingsReviewSuccess = "SettingsReviewSuccess";
inline constexpr const char* SettingsReviewCancelled = "SettingsReviewCancelled";
inline constexpr const char* SettingsThemeDidChange = "SettingsThemeDidChange";

class Settings {
 public:
  static Settings& shared();
  // Forgets the shared store so the next shared() builds it again (tests switch the data home).
  static void resetForTesting();

  // Indices into the stored texts "MP3", "M4A", "AAC", "MP4", "CAF", "AIFC", "AIFF", "WAV", "AMR".
  unsigned long recordingFormat();
  unsigned long defaultLocation();
  unsigned long currentTheme();
  std::string keyWithTheme(unsigned long index) const;
  UIColor colorWithTheme(unsigned long index) const;
  UIColor tintColorWithTheme(unsigned long index) const;
  std::optional<UIColor> colorWithThemeKey(const std::string& key) const;

  long rewindSeconds();
  long forwardSeconds();

  // The passcode: set (a null or empty text removes it), check, and whether one is set.
  void setPassword(const std::optional<std::string>& passcode);
  bool verifyPassword(const std::string& passcode);
  // The stored passcode hash, empty without a passcode; handed to passcodeMatchesHash on another thread.
  std::string passwordHash();
  // Whether `passcode` is the one `hash` (a stored passcode hash) was made from. Any thread; it costs
  // what the hash was made to cost (tens of MiB and a fraction of a second at the default cost).
  static bool passcodeMatchesHash(const std::string& hash, const std::string& passcode);
  // Tests hash with libsodium's minimum cost; the stored hash names its own cost, so it verifies either way.
  static void setPasscodeHashCostForTesting(bool minimal);
  bool passwordEnabled();
  std::optional<std::string> passwordHint();
  void setPasswordHint(const std::optional<std::string>& hint);
  bool passwordHintEnabled();

  bool hasTouchID() const;
  bool useTouchID();
  void setUseTouchID(bool use);
  bool themeDidPrompt();
  void setThemeDidPrompt(bool prompted);

  std::string formattedRateTitle() const;
  std::string formattedRateIntro() const;
  bool isReviewed();
  bool isReviewCancelled();
  bool isNoThanks();
  void setIsReviewed(bool reviewed);
  void setIsReviewCancelled(bool cancelled);
  void setIsNoThanks(bool noThanks);
  long rateCount();
  void setRateCount(long count);
  bool isRateBecomeActive();
  void setIsRateBecomeActive(bool value);
  double rateLeaveTime();
  void setRateLeaveTime(double seconds);
  void setRateLocation(const std::string& location);
  // The review address: the "ReviewURL" setting, else the bundle's "ReviewURL" value; empty when
  // neither is set (the default).
  std::string reviewURL() const;
  // Whether rating is offered at all (a review address is configured). Every Rate entry point asks
  // this: the settings row, the main bar's Rate button, the playback panel's review prompt.
  bool canRate() const;
  // The maker's page: an https address from the settings ("MoreURL") or the bundle's information;
  // "" when none is configured or it is not https (the desktop opener takes no store links).
  std::string moreURL() const;
  // Hands the review address to the desktop. The review counts as done (after the user was away
  // five seconds) only when the desktop took the address; without an address nothing happens.
  void gotoReview(const std::string& location);
  bool inAppRateValid() const;
  void inAppRate();
  void rateIfNeedAfterCount();
  void applicationDidBecomeActive(const NSNotification& notification);

  const std::vector<std::vector<SettingItem::Ptr>>& settingItems() const { return innerSettingItems_; }
  const std::map<std::string, std::vector<SettingDetailItem::Ptr>>& detailItemsDictionary() const {
    return innerDetailItemsDictionary_;
  }
  SettingItem::Ptr themeItem() const { return themeItem_.lock(); }

  // The address opened for a review; a setting so that a build for another store can change it.
  static constexpr const char* kReviewURLKey = "ReviewURL";

 private:
  Settings() = default;
  void init();
  void buildThemeColors();
  void buildSettingItems();
  void buildDetailItems();
  std::string currentVersion() const;
  bool storedVersionMatches(const char* key);

  std::weak_ptr<SettingItem> themeItem_;
  std::vector<std::pair<std::string, ThemeColor>> themeColorDictionary_;
  std::vector<std::vector<SettingItem::Ptr>> innerSettingItems_;
  std::map<std::string, std::vector<SettingDetailItem::Ptr>> innerDetailItemsDictionary_;
  std::shared_ptr<NSNotificationCenter::Token> activeObserver_;
};
