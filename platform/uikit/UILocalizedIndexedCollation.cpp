/*
 * Builds, per locale, an ICU alphabetic index and collator, then maps each index bucket to a
 * section: the locale's letters in bucket order, then one trailing "#" section. sectionForObject
 * finds a text's bucket and returns its section; compare orders texts with the collator under a
 * lock. Instances are cached per identifier and shared. ICU failures degrade instead of failing:
 * with no index every text lands in "#", and with no collator texts compare by bytes.
 */
#include "platform/uikit/UILocalizedIndexedCollation.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLog.h"

namespace {

icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

icu::Locale icuLocale(const std::string& identifier) {
  std::string id = identifier;
  // ICU locale IDs use underscores, so "en-US" becomes "en_US" before canonicalizing.
  std::replace(id.begin(), id.end(), '-', '_');
  return icu::Locale::createCanonical(id.c_str());
}

constexpr const char* kOtherTitle = "#";

}  // namespace

struct UILocalizedIndexedCollation::Index {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> buckets;
  std::unique_ptr<icu::Collator> collator;
  std::vector<NSInteger> sectionOfBucket;  // bucket index -> section
  mutable std::mutex collatorMutex;        // a collator's compare is not documented as thread-safe
};

UILocalizedIndexedCollation::UILocalizedIndexedCollation(const std::string& localeIdentifier)
    : locale_(localeIdentifier), index_(std::make_unique<Index>()) {
  const icu::Locale locale = icuLocale(localeIdentifier);
  UErrorCode status = U_ZERO_ERROR;
  icu::AlphabeticIndex alphabetic(locale, status);
  // The immutable index is built only when the AlphabeticIndex was constructed successfully; a
  // failure of either step is handled below.
  if (U_SUCCESS(status)) index_->buckets.reset(alphabetic.buildImmutableIndex(status));
  if (U_FAILURE(status)) {
    NSLog("Indexed collation for %@: %@", localeIdentifier, std::string(u_errorName(status)));
    // Drops any index built so far, so every lookup takes the "#" path.
    index_->buckets.reset();
  }
  // Resets the status so the index's failure does not stop the collator from being created.
  status = U_ZERO_ERROR;
  index_->collator.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) index_->collator.reset();

  // Letters keep their bucket's label; underflow, inflow and overflow buckets share one "#" section
  // at the end, so every text has a section and the titles are the locale's letters.
  std::vector<int32_t> other;
  const int32_t count = index_->buckets ? index_->buckets->getBucketCount() : 0;
  index_->sectionOfBucket.assign(size_t(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    const auto* bucket = index_->buckets->getBucket(i);
    if (bucket->getLabelType() == U_ALPHAINDEX_NORMAL) {
      std::string label;
      bucket->getLabel().toUTF8String(label);
      index_->sectionOfBucket[size_t(i)] = NSInteger(sectionTitles_.size());
      sectionTitles_.push_back(label);
    } else {
      other.push_back(i);
    }
  }
  // Example: buckets [underflow, A, B, overflow] give A section 0 and B section 1, and both other
  // buckets section 2, titled "#".
  for (int32_t i : other) index_->sectionOfBucket[size_t(i)] = NSInteger(sectionTitles_.size());
  // This is pushed even without an index, so there is always at least one title and
  // sectionForObject's last section is valid.
  sectionTitles_.push_back(kOtherTitle);
}

UILocalizedIndexedCollation::~UILocalizedIndexedCollation() = default;

std::shared_ptr<UILocalizedIndexedCollation> UILocalizedIndexedCollation::collationForLocale(
    const std::string& localeIdentifier) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<UILocalizedIndexedCollation>> cache;
  std::lock_guard lock(mutex);
  // operator[] inserts an empty slot on first use; the lock keeps two threads from building the
  // same locale twice.
  auto& slot = cache[localeIdentifier];
  if (!slot) slot = std::make_shared<UILocalizedIndexedCollation>(localeIdentifier);
  return slot;
}

std::shared_ptr<UILocalizedIndexedCollation> UILocalizedIndexedCollation::currentCollation() {
  return collationForLocale(NSLocale::autoupdatingCurrentLocale().localeIdentifier());
}

NSInteger UILocalizedIndexedCollation::sectionForSectionIndexTitleAtIndex(NSInteger indexTitleIndex) const {
  // Titles and sections match one to one, so a valid title index is its own section.
  if (indexTitleIndex < 0 || size_t(indexTitleIndex) >= sectionTitles_.size()) return NSNotFound;
  return indexTitleIndex;
}

NSInteger UILocalizedIndexedCollation::sectionForObject(std::string_view text) const {
  const NSInteger last = NSInteger(sectionTitles_.size()) - 1;
  if (!index_->buckets) return last;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t bucket = index_->buckets->getBucketIndex(toUnicode(text), status);
  // A failed lookup or an out-of-range bucket falls into the trailing "#" section.
  if (U_FAILURE(status) || bucket < 0 || size_t(bucket) >= index_->sectionOfBucket.size()) return last;
  return index_->sectionOfBucket[size_t(bucket)];
}

NSComparisonResult UILocalizedIndexedCollation::compare(std::string_view a, std::string_view b) const {
  if (!index_->collator) {
    // Without a collator, texts compare by raw bytes.
    const int c = a.compare(b);
    return c < 0 ? NSOrderedAscending : c > 0 ? NSOrderedDescending : NSOrderedSame;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::lock_guard lock(index_->collatorMutex);
  const UCollationResult r = index_->collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                                          icu::StringPiece(b.data(), int32_t(b.size())), status);
  return r == UCOL_LESS ? NSOrderedAscending : r == UCOL_GREATER ? NSOrderedDescending : NSOrderedSame;
}
