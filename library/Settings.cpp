/*
 * Backs the shared preferences store: typed reads with fallbacks and repairs, writes through
 * store() that synchronise at once, and passcode hashing with libsodium. shared() builds the
 * single instance lazily and runs init(). init() repairs the stored format, location and theme,
 * then builds the theme colour table, the settings rows and the choice lists. Rating spans two
 * calls: gotoReview records when the user left, and applicationDidBecomeActive counts a return
 * after five seconds or more as a finished review.
 */
#include "library/Settings.h"

#include <sodium.h>

#include <atomic>

#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/LAContext.h"
#include "platform/services/SKStoreReviewController.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Indexed by recordingFormat(), and index 0 is the MP3 fallback it writes. The choice list in
// buildDetailItems uses its own order, so an index here is not a position in that list.
const char* const kFormats[] = {"MP3", "M4A", "AAC", "MP4", "CAF", "AIFC", "AIFF", "WAV", "AMR"};

struct ThemeRow {
  const char* key;
  int bar[3];
  int tint[3];
};
// Each row holds the key stored under "Theme", then bar and tint colours as 0–255 channels. Row 0
// (Black) is the fallback of currentTheme, keyWithTheme and tintColorWithTheme.
const ThemeRow kThemes[] = {
    {"Black", {32, 31, 36}, {255, 59, 48}},       {"Gray", {103, 105, 109}, {255, 59, 48}},
    {"Gold", {216, 156, 106}, {211, 75, 72}},     {"DarkGold", {196, 128, 90}, {211, 75, 72}},
    {"Pink", {236, 96, 136}, {255, 59, 48}},      {"DarkPink", {241, 50, 132}, {255, 59, 48}},
    {"Red", {226, 36, 80}, {255, 59, 48}},        {"Purple", {156, 129, 198}, {255, 59, 48}},
    {"DarkPurple", {149, 49, 226}, {255, 59, 48}}, {"Blue", {69, 146, 186}, {243, 152, 0}},
    {"DarkBlue", {86, 99, 126}, {243, 152, 0}},   {"Green", {116, 166, 78}, {229, 199, 6}},
};
constexpr unsigned long kThemeCount = sizeof(kThemes) / sizeof(kThemes[0]);

// Scales 0–255 channels to the 0–1 range, fully opaque; for example {255, 59, 48} becomes about
// (1.0, 0.231, 0.188).
UIColor rgb(const int c[3]) { return UIColor(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1); }

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// Every write in this file goes through here and is synchronised at once; setPassword and
// setPasswordHint pass an empty PlistValue for no value.
void store(const PlistValue& value, const std::string& key) {
  defaults().setObject(value, key);
  defaults().synchronize();
}

// libsodium's encoded Argon2 strings begin with "$argon2"; any other non-empty value under the
// passcode key is treated as a clear passcode.
bool isPasswordHash(const std::string& stored) { return stored.rfind("$argon2", 0) == 0; }

// Only hashing reads this; verification takes the cost recorded inside the hash string itself.
std::atomic<bool> minimalHashCost{false};

// Returns libsodium's encoded, salted hash string, or nothing when the library cannot start or
// hashing fails. setPassword then stores nothing.
std::optional<std::string> hashPasscode(const std::string& passcode) {
  if (sodium_init() < 0) {
    NSLog("Could not initialise the password hashing library");
    return std::nullopt;
  }
  // crypto_pwhash_STRBYTES bounds the encoded string including its terminating zero, which
  // std::string(hash) relies on.
  char hash[crypto_pwhash_STRBYTES];
  const bool minimal = minimalHashCost.load();
  if (crypto_pwhash_str(hash, passcode.data(), passcode.size(),
                        minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    NSLog("Could not hash the passcode");
    return std::nullopt;
  }
  return std::string(hash);
}

Settings* sharedSettings = nullptr;

}  // namespace

// The pointer is set before init() runs, so a shared() call reached from within init() finds it
// set and does not build a second store.
Settings& Settings::shared() {
  if (!sharedSettings) {
    sharedSettings = new Settings();
    sharedSettings->init();
  }
  return *sharedSettings;
}

void Settings::resetForTesting() {
  delete sharedSettings;
  sharedSettings = nullptr;
}

void Settings::init() {
  // Repair missing or unknown stored values before anything else reads them.
  recordingFormat();
  defaultLocation();
  currentTheme();
  // The theme table must be filled before colorWithThemeKey is used; while it is empty, every
  // lookup finds nothing.
  buildThemeColors();
  buildSettingItems();
  buildDetailItems();
  // The handler captures this, so its token is held in activeObserver_ alongside the store it
  // calls back into.
  activeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIApplicationDidBecomeActiveNotification, [this](const NSNotification& n) { applicationDidBecomeActive(n); });
}

void Settings::buildThemeColors() {
  for (const ThemeRow& row : kThemes) themeColorDictionary_.emplace_back(row.key, ThemeColor(rgb(row.bar), rgb(row.tint)));
}

void Settings::buildSettingItems() {
  // Six fixed sections: 0 format, 1 passcode switch, 2 storage location, 3 theme, 4 import and
  // Wi-Fi sharing, 5 rate, tell a friend and more. Rows without a key act through their action.
  innerSettingItems_.assign(6, {});
  auto add = [&](size_t section, std::optional<std::string> key, std::string title, std::string image, bool onOff,
                 bool color, long action) {
    auto item = SettingItem::create();
    item->setKey(std::move(key));
    item->setText(std::move(title));
    item->setImageName(image);
    item->setIsOnOff(onOff);
    item->setIsColor(color);
    item->setAction(action);
    innerSettingItems_[section].push_back(item);
    return item;
  };
  add(0, "RecordingFormat", NSLocalizedString("Format"), "record", false, false, SettingItem::ActionPasscode);
  add(1, "SavedPassword", NSLocalizedString("Password"), "key", true, false, SettingItem::ActionPasscode);
  add(2, "StorageLocation", NSLocalizedString("Location"), "folder", false, false, SettingItem::ActionPasscode);
  // innerSettingItems_ owns the theme row; themeItem_ only refers to it weakly.
  themeItem_ = add(3, "Theme", NSLocalizedString("Themes"), "theme", false, true, SettingItem::ActionPasscode);
  add(4, std::nullopt, NSLocalizedString("Import"), "import", false, false, SettingItem::ActionImport);
  add(4, std::nullopt, NSLocalizedTitle("WiFiFileSharing"), "wifi", false, false, SettingItem::ActionWiFi);
  // Both conditions are read once, here. A later change to the review address or maker page adds
  // or removes no row until a new store is built.
  if (canRate()) add(5, std::nullopt, formattedRateTitle(), "review", false, false, SettingItem::ActionRate);
  add(5, std::nullopt, NSLocalizedString("TellFriend"), "share", false, false, SettingItem::ActionTellFriend);
  if (!moreURL().empty()) add(5, std::nullopt, NSLocalizedString("MoreFromUs"), "more", false, false, SettingItem::ActionMore);
}

void Settings::buildDetailItems() {
  // Each choice carries its list's key, so SettingDetailItem::checked compares its value with the
  // stored default.
  auto choice = [](const std::string& key, std::string text, std::string value, bool recommend, bool color) {
    auto item = SettingDetailItem::create();
    item->setKey(key);
    item->setText(std::move(text));
    item->setValue(std::move(value));
    item->setIsRecommend(recommend);
    item->setIsColor(color);
    return item;
  };
  auto& formats = innerDetailItemsDictionary_["RecordingFormat"];
  for (const char* f : {"MP3", "M4A", "MP4", "AIFC", "AIFF", "WAV", "AAC", "CAF", "AMR"}) {
    // AAC, CAF and AMR are offered but not marked recommended. This loop's order is the display
    // order, unlike kFormats.
    bool recommended = std::string(f) != "AAC" && std::string(f) != "CAF" && std::string(f) != "AMR";
    formats.push_back(choice("RecordingFormat", f, f, recommended, false));
  }
  auto& locations = innerDetailItemsDictionary_["StorageLocation"];
  // The stored values are "Device" and "iCloud", as defaultLocation expects; only the displayed
  // text varies.
  locations.push_back(choice("StorageLocation", Helper::shared().deviceName(), "Device", false, false));
  locations.push_back(choice("StorageLocation", NSLocalizedString("CloudFolder"), "iCloud", false, false));
  auto& themes = innerDetailItemsDictionary_["Theme"];
  // A theme's key serves as both its text and its value; isColor makes each choice show its bar
  // colour through colorWithThemeKey.
  for (const ThemeRow& row : kThemes) themes.push_back(choice("Theme", row.key, row.key, false, true));
}

// Returns the stored format's index in kFormats; a missing or unknown value is overwritten with
// "MP3" and gives 0. For example, a stored "WAV" returns 7.
unsigned long Settings::recordingFormat() {
  std::string stored = defaults().stringForKey("RecordingFormat").value_or("");
  for (unsigned long i = 0; i < 9; ++i) {
    if (fixedIsEqualToString(stored, kFormats[i])) return i;
  }
  store("MP3", "RecordingFormat");
  return 0;
}

unsigned long Settings::defaultLocation() {
  std::optional<std::string> stored = defaults().stringForKey("StorageLocation");
  // Without a cloud root the device is used and the stored value is left alone, so a stored
  // "iCloud" takes effect again once a cloud root is present.
  if (!RecordsManager::shared().cloudRoot()) return 0;
  if (stored && fixedIsEqualToString(*stored, "Device")) return 0;
  if (stored && fixedIsEqualToString(*stored, "iCloud")) return 1;
  // Only reached with a cloud root: a missing or unknown value is replaced by "Device".
  store("Device", "StorageLocation");
  return 0;
}

// Works like recordingFormat: returns an index into kThemes and repairs a missing or unknown key
// to Black.
unsigned long Settings::currentTheme() {
  std::string stored = defaults().stringForKey("Theme").value_or("");
  for (unsigned long i = 0; i < kThemeCount; ++i) {
    if (fixedIsEqualToString(stored, kThemes[i].key)) return i;
  }
  store("Black", "Theme");
  return 0;
}

std::string Settings::keyWithTheme(unsigned long index) const {
  // An index past the twelve themes, for example 12, falls back to Black.
  return index < kThemeCount ? kThemes[index].key : "Black";
}

// keyWithTheme always names a kThemes row, and buildThemeColors adds each of them, so the optional
// is dereferenced without a check once init has run.
UIColor Settings::colorWithTheme(unsigned long index) const { return *colorWithThemeKey(keyWithTheme(index)); }

// Uses exact comparison, unlike colorWithThemeKey; while the table is still empty it falls back to
// Black's tint.
UIColor Settings::tintColorWithTheme(unsigned long index) const {
  std::string key = keyWithTheme(index);
  for (const auto& [k, theme] : themeColorDictionary_) {
    if (k == key) return theme.tintColor();
  }
  return rgb(kThemes[0].tint);
}

// Canonical comparison lets a stored key that differs only in Unicode normalisation still match;
// an unknown or empty key gives nothing.
std::optional<UIColor> Settings::colorWithThemeKey(const std::string& key) const {
  for (const auto& [k, theme] : themeColorDictionary_) {
    if (fixedIsEqualToString(k, key)) return theme.barColor();
  }
  return std::nullopt;
}

// A missing key reads as 0, and any value below 1 becomes 5 seconds. For example, a stored 0 or -3
// gives 5, and a stored 10 gives 10.
long Settings::rewindSeconds() {
  long stored = defaults().integerForKey("RewindSeconds");
  return stored < 1 ? 5 : stored;
}

long Settings::forwardSeconds() {
  long stored = defaults().integerForKey("ForwardSeconds");
  return stored < 1 ? 5 : stored;
}

// A null or empty passcode removes it. Otherwise the stored value is replaced only when hashing
// succeeds, so a failed hash leaves any earlier passcode in place.
void Settings::setPassword(const std::optional<std::string>& passcode) {
  if (!passcode || passcode->empty()) {
    store(PlistValue(), "SavedPassword");
    return;
  }
  if (std::optional<std::string> hash = hashPasscode(*passcode)) store(*hash, "SavedPassword");
}

void Settings::setPasscodeHashCostForTesting(bool minimal) { minimalHashCost = minimal; }

bool Settings::verifyPassword(const std::string& passcode) {
  std::string stored = defaults().stringForKey("SavedPassword").value_or("");
  if (stored.empty()) return false;
  if (!isPasswordHash(stored)) {
    // A clear passcode from an older version: compare it, then keep only its hash.
    bool matches = fixedIsEqualToString(stored, passcode);
    // Rehashes the stored clear value, not the typed one, so a wrong guess does not change the
    // passcode; this call then costs a full hash.
    setPassword(stored);
    return matches;
  }
  return passcodeMatchesHash(stored, passcode);
}

std::string Settings::passwordHash() {
  // passwordEnabled converts a clear stored value first, so the text read next is a hash whenever
  // that hashing succeeded.
  if (!passwordEnabled()) return {};
  return defaults().stringForKey("SavedPassword").value_or("");
}

bool Settings::passcodeMatchesHash(const std::string& hash, const std::string& passcode) {
  // Anything not shaped like an encoded Argon2 string, an empty hash included, is a mismatch
  // before libsodium is called.
  if (!isPasswordHash(hash) || sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), passcode.data(), passcode.size()) == 0;
}

bool Settings::passwordEnabled() {
  std::string stored = defaults().stringForKey("SavedPassword").value_or("");
  // stored still holds the clear text here; the result depends only on whether it is non-empty.
  if (!stored.empty() && !isPasswordHash(stored)) setPassword(stored);  // convert a clear value once
  return !stored.empty();
}

std::optional<std::string> Settings::passwordHint() { return defaults().stringForKey("SavedPasswordHint"); }

void Settings::setPasswordHint(const std::optional<std::string>& hint) {
  store(hint ? PlistValue(*hint) : PlistValue(), "SavedPasswordHint");
}

// An empty hint counts the same as none.
bool Settings::passwordHintEnabled() { return !passwordHint().value_or("").empty(); }

// Queries the biometric policy afresh on each call and logs why it is unavailable; useTouchID
// calls this every time.
bool Settings::hasTouchID() const {
  LAContext context;
  LAError error;
  if (context.canEvaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, &error)) return true;
  NSLog("%@", error.localizedDescription);
  return false;
}

bool Settings::useTouchID() { return hasTouchID() && !defaults().boolForKey("TouchIdOff"); }
// Stored inverted as "TouchIdOff", so an unset key reads false and Touch ID counts as on wherever
// the device has it.
void Settings::setUseTouchID(bool use) { store(!use, "TouchIdOff"); }
bool Settings::themeDidPrompt() { return defaults().boolForKey("ThemeDidPrompt"); }
void Settings::setThemeDidPrompt(bool prompted) { store(prompted, "ThemeDidPrompt"); }

namespace {
// Substitutes the bundle name only when the localised text contains %@; other text comes back
// unchanged.
std::string withAppName(const std::string& text) {
  if (text.find("%@") == std::string::npos) return text;
  std::string name = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").stringValue().value_or("");
  return stringWithFormat(text, name);
}
}  // namespace

std::string Settings::formattedRateTitle() const { return withAppName(NSLocalizedString("RateTitleFormat")); }
std::string Settings::formattedRateIntro() const { return withAppName(NSLocalizedString("RateIntroFormat")); }

std::string Settings::currentVersion() const { return NSBundle::mainBundle().shortVersionString(); }

// The review flags hold the version that set them, so after the app's version changes they read as
// unset and the prompts return.
bool Settings::storedVersionMatches(const char* key) {
  std::optional<std::string> stored = defaults().stringForKey(key);
  return stored && fixedIsEqualToString(*stored, currentVersion());
}

bool Settings::isReviewed() { return storedVersionMatches("IsReviewed"); }
bool Settings::isReviewCancelled() { return storedVersionMatches("IsReviewCancelled"); }
// A no-thanks answer holds only while the rate count stays below 3; setIsNoThanks(true) resets the
// count to 0.
bool Settings::isNoThanks() { return storedVersionMatches("IsNoThanks") && rateCount() < 3; }
// false stores an empty string, which does not match a non-empty version.
void Settings::setIsReviewed(bool reviewed) { store(reviewed ? currentVersion() : std::string(), "IsReviewed"); }
void Settings::setIsReviewCancelled(bool) { store(currentVersion(), "IsReviewCancelled"); }

void Settings::setIsNoThanks(bool noThanks) {
  store(currentVersion(), "IsNoThanks");
  if (noThanks) setRateCount(0);
}

long Settings::rateCount() { return defaults().integerForKey("RateCount"); }
void Settings::setRateCount(long count) { store(static_cast<int64_t>(count), "RateCount"); }
bool Settings::isRateBecomeActive() { return defaults().boolForKey("IsRateBecomeActive"); }
void Settings::setIsRateBecomeActive(bool value) { store(value, "IsRateBecomeActive"); }
double Settings::rateLeaveTime() { return defaults().doubleForKey("RateLeaveTime"); }
void Settings::setRateLeaveTime(double seconds) { store(seconds, "RateLeaveTime"); }
void Settings::setRateLocation(const std::string& location) { store(location, "RateLocation"); }

std::string Settings::reviewURL() const {
  // The user defaults come first, then the bundle's information dictionary; an empty default
  // counts as unset.
  std::string url = defaults().stringForKey(kReviewURLKey).value_or("");
  if (url.empty()) url = NSBundle::mainBundle().objectForInfoDictionaryKey(kReviewURLKey).stringValue().value_or("");
  return url;
}

bool Settings::canRate() const { return !reviewURL().empty(); }

std::string Settings::moreURL() const {
  std::string url = defaults().stringForKey("MoreURL").value_or("");
  if (url.empty()) url = NSBundle::mainBundle().objectForInfoDictionaryKey("MoreURL").stringValue().value_or("");
  return url.rfind("https://", 0) == 0 ? url : std::string();
}

void Settings::gotoReview(const std::string& location) {
  const std::string url = reviewURL();
  if (url.empty()) {
    NSLog("No review address is configured; nothing to rate");
    return;
  }
  setRateLocation(location);
  // Taken before the open request, so the time away counts from when the address was handed over.
  const double leftAt = NSDate::date().timeIntervalSince1970();
  // Only an address the desktop took can lead to a review; the answer comes from the main queue.
  UIApplication::sharedApplication().openURL(url, {}, [leftAt](bool opened) {
    if (!opened) return;  // openURL logged why
    // Looks the store up when the callback runs, so the callback keeps no pointer to this store.
    Settings& settings = Settings::shared();
    settings.setIsRateBecomeActive(true);
    settings.setRateLeaveTime(leftAt);
  });
}

bool Settings::inAppRateValid() const { return SKStoreReviewController::isAvailable(); }

void Settings::inAppRate() {
  if (inAppRateValid()) SKStoreReviewController::requestReview();
}

// Counts each call while in-app review is available. The review is requested from the third
// counted call on: a stored count of 0 or 1 only increments, while 2 or more also requests.
void Settings::rateIfNeedAfterCount() {
  if (!inAppRateValid()) return;
  long count = rateCount();
  setRateCount(count + 1);
  if (count > 1) inAppRate();
}

// Acts only after a taken review address. Five or more seconds away marks the review done for this
// version and posts SettingsReviewSuccess. The flag and time are cleared either way, so the next
// activation is ignored.
void Settings::applicationDidBecomeActive(const NSNotification&) {
  if (!isRateBecomeActive()) return;
  double away = NSDate::date().timeIntervalSince1970() - rateLeaveTime();
  if (away >= 5.0) {
    setIsReviewed(true);
    setIsReviewCancelled(true);
    NSNotificationCenter::defaultCenter().postNotificationName(SettingsReviewSuccess);
  }
  setIsRateBecomeActive(false);
  setRateLeaveTime(0);
}
