// Property-list values and files: encoding round trips, binary input, atomic saves and bad input.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::home;
using testsupport::readFile;
using testsupport::writeFile;

// One value of every type, including the awkward corners of each: negative and extreme integers,
// reals that do not print exactly, text with markup characters and non-ASCII, empty containers,
// data with NUL bytes, and dates after and before 2001 that are `fraction` past a whole second.
PlistValue everyType(double fraction = 0) {
  PlistArray array{PlistValue(std::string("first")), PlistValue(int64_t{-1}), PlistValue(PlistArray{}),
                   PlistValue(PlistDictionary{})};
  PlistDictionary nested{{"inner", PlistValue(true)}, {"list", PlistValue(array)}};
  return PlistValue(PlistDictionary{
      {"string", PlistValue("a <b> & \"c\" ünïcødé ✓")},
      {"emptyString", PlistValue("")},
      {"true", PlistValue(true)},
      {"false", PlistValue(false)},
      {"zero", PlistValue(0)},
      {"negative", PlistValue(int64_t{-42})},
      {"largest", PlistValue(std::numeric_limits<int64_t>::max())},
      {"smallest", PlistValue(std::numeric_limits<int64_t>::min())},
      {"real", PlistValue(0.1)},
      {"tinyReal", PlistValue(-1.25e-300)},
      {"wholeReal", PlistValue(3.0)},
      {"date", PlistValue(NSDate(testsupport::kPinnedNow + fraction))},
      {"oldDate", PlistValue(NSDate(86400 + fraction))},
      {"data", PlistValue(PlistData{0, 1, 2, 0, 255})},
      {"emptyData", PlistValue(PlistData{})},
      {"nested", PlistValue(nested)},
  });
}

TEST(PropertyListEncoding, EveryValueTypeSurvivesXmlAndBinaryRoundTrips) {
  // Binary dates keep the fraction of a second; XML dates keep the second they fall in.
  struct Case {
    PropertyList::Format format;
    PlistValue expected;
  };
  const Case cases[] = {{PropertyList::Format::Binary, everyType(0.25)}, {PropertyList::Format::XML, everyType(0)}};
  for (const auto& c : cases) {
    std::string bytes, error;
    ASSERT_TRUE(PropertyList::serialize(everyType(0.25), c.format, bytes, &error)) << error;
    PlistValue back = PropertyList::parse(bytes, &error);
    EXPECT_EQ(back, c.expected) << "format " << int(c.format) << ": " << back.description();
    // The whole-number real stays a real instead of turning into an integer.
    EXPECT_EQ(back["wholeReal"].type(), PlistValue::Type::Real);
  }
}

TEST(PropertyListEncoding, FilesAreWrittenAsXml) {
  const std::string path = (home() / "out.plist").string();
  ASSERT_TRUE(PropertyList::writeFile(path, everyType()));
  std::string text = readFile(path);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(PropertyList::readFile(path), everyType());
}

TEST(PropertyListEncoding, BinaryInputMadeByLibplistIsRead) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Name", plist_new_string("take 1"));
  plist_dict_set_item(dict, "Count", plist_new_uint(7));
  plist_dict_set_item(dict, "Loud", plist_new_bool(1));
  plist_t array = plist_new_array();
  plist_array_append_item(array, plist_new_real(2.5));
  plist_dict_set_item(dict, "Levels", array);
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bin, &length);
  std::string bytes(bin, length);
  plist_to_bin_free(bin);
  plist_free(dict);
  ASSERT_EQ(bytes.rfind("bplist00", 0), 0u);

  const std::string path = (home() / "binary.plist").string();
  writeFile(path, bytes);
  PropertyList::ReadStatus status;
  PlistValue value = PropertyList::readFile(path, &status);
  EXPECT_EQ(status, PropertyList::ReadStatus::Ok);
  EXPECT_EQ(value["Name"].stringValue(), "take 1");
  EXPECT_EQ(value["Count"].integerValue(), 7);
  EXPECT_EQ(value["Loud"].boolValue(), true);
  EXPECT_EQ(value["Levels"].at(0).realValue(), 2.5);
}

TEST(PropertyListEncoding, ValuesThatCannotBeEncodedFailInsteadOfBeingAltered) {
  struct Case {
    const char* what;
    PlistValue value;
  };
  const Case cases[] = {
      {"none", PlistValue()},
      {"date far beyond the format's range", PlistValue(NSDate::distantFuture())},
      {"out-of-range date inside an array", PlistValue(PlistArray{PlistValue(1), PlistValue(NSDate::distantPast())})},
  };
  for (const auto& c : cases) {
    std::string bytes, error;
    EXPECT_FALSE(PropertyList::serialize(c.value, PropertyList::Format::XML, bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(PropertyListEncoding, TheBinaryFormTakesOnlyUtf8TextWhileXmlKeepsAnyBytes) {
  // libplist's binary writer stores text as UTF-16 without checking it: bytes that are not UTF-8
  // would come out as a list no reader takes, reported as a success.
  const std::string notUtf8 = "take \xb2n";
  const PlistValue cases[] = {PlistValue(notUtf8), PlistValue(PlistDictionary{{notUtf8, PlistValue(1)}}),
                              PlistValue(PlistArray{PlistValue(PlistDictionary{{"name", PlistValue(notUtf8)}})})};
  for (const PlistValue& value : cases) {
    std::string bytes, error;
    EXPECT_FALSE(PropertyList::serialize(value, PropertyList::Format::Binary, bytes, &error)) << value.description();
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(PropertyList::serialize(value, PropertyList::Format::XML, bytes, &error)) << error;
    EXPECT_EQ(PropertyList::parse(bytes), value);
  }
}

// A binary property list of the encoded `objects` (one-byte offsets and references), the first
// one at the top.
std::string binaryObjects(const std::vector<std::string>& objects) {
  std::string out = "bplist00", table;
  for (const std::string& object : objects) {
    table.push_back(char(out.size()));
    out += object;
  }
  const size_t tableAt = out.size();
  out += table + std::string(6, '\0') + "\x01\x01";
  out += std::string(7, '\0') + char(objects.size()) + std::string(8, '\0') + std::string(7, '\0') + char(tableAt);
  return out;
}

// One dictionary entry: `key` and `value` are the encoded objects.
std::string binaryEntry(const std::string& key, const std::string& value) {
  return binaryObjects({"\xd1\x01\x02", key, value});
}

std::string binaryDate(double since2001) {
  std::string out = "\x33";
  uint64_t bits;
  std::memcpy(&bits, &since2001, 8);
  for (int i = 7; i >= 0; --i) out.push_back(char(bits >> (8 * i)));
  return out;
}

TEST(PropertyListBadInput, ADateOutOfRangeReadsAsNoValue) {
  // libplist holds dates in 32-bit seconds and answers nonsense (the lowest second, a negative
  // fraction) for a stored time beyond that; such an entry reads as absent.
  const double outOfRange[] = {1e300, -1e300, NAN, INFINITY, 2147483648.0, 1e10, -2147483649.5};
  for (double since2001 : outOfRange) {
    std::string error;
    const PlistValue value = PropertyList::parse(binaryEntry("\x51" "d", binaryDate(since2001)), &error);
    ASSERT_EQ(value.type(), PlistValue::Type::Dictionary) << since2001 << ": " << error;
    EXPECT_TRUE(value["d"].isNone()) << since2001 << ": " << value.description();
    EXPECT_TRUE(value.dictionaryValue()->empty()) << since2001;
  }
  // Inside the range the date is read to its microsecond, on both sides of 2001.
  for (double since2001 : {2147483647.75, -1.5, 0.25}) {
    const PlistValue value = PropertyList::parse(binaryEntry("\x51" "d", binaryDate(since2001)));
    ASSERT_TRUE(value["d"].dateValue()) << since2001 << ": " << value.description();
    EXPECT_NEAR(value["d"].dateValue()->timeIntervalSince1970(), since2001 + 978307200.0, 1e-6) << since2001;
  }
  // A list holding nothing else but such a date is no list at all.
  std::string error;
  EXPECT_TRUE(PropertyList::parse(binaryObjects({binaryDate(1e300)}), &error).isNone());
  EXPECT_FALSE(error.empty());
  // What cannot be read back is not written either.
  std::string bytes;
  EXPECT_FALSE(PropertyList::serialize(PlistValue(NSDate(978307200.0 - 2147483648.0)), PropertyList::Format::Binary,
                                       bytes, &error));
}

TEST(PropertyListBadInput, ABinaryKeyHoldingANulCharacterIsRefusedNotFollowed) {
  // libplist aborts the process when asked for such a key; the input reads as no value instead.
  // The last case is the input the fuzzer found (a UTF-16 key ending in U+0000).
  const std::string cases[] = {
      binaryEntry(std::string("\x53" "a\0b", 4), "\x10\x01"),
      binaryEntry(std::string("\x62\0a\0\0", 5), "\x10\x01"),
      std::string("bplist00\xd2\x01\x02\x03\x04\x51\x4f\x61\x51\x64\x10\x33\x01\x41\xc0\x00\x00\x00\x00\x02"
                  "\x08\x0d\x11\x00\x0f\x13\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x05"
                  "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x1c",
                  65),
  };
  for (const std::string& bytes : cases) {
    std::string error;
    EXPECT_TRUE(PropertyList::parse(bytes, &error).isNone());
    EXPECT_FALSE(error.empty());
  }
  // Only keys are refused: a NUL inside a value does not make the list unreadable.
  const PlistValue value = PropertyList::parse(binaryEntry("\x51" "k", std::string("\x53" "a\0b", 4)));
  EXPECT_TRUE(value["k"].stringValue()) << value.description();
}

TEST(PlistValueAccess, WrongTypesAndMissingEntriesAnswerNoValue) {
  const PlistValue v = everyType();
  EXPECT_EQ(v["string"].integerValue(), std::nullopt);
  EXPECT_EQ(v["zero"].stringValue(), std::nullopt);
  EXPECT_EQ(v["zero"].boolValue(), std::nullopt);
  EXPECT_EQ(v["true"].integerValue(), std::nullopt);
  EXPECT_EQ(v["real"].integerValue(), std::nullopt);
  EXPECT_EQ(v["negative"].realValue(), -42.0);  // integers read as reals
  EXPECT_EQ(v["data"].dictionaryValue(), nullptr);
  EXPECT_TRUE(v["missing"].isNone());
  EXPECT_TRUE(v["missing"]["deeper"].at(3).isNone());
  EXPECT_TRUE(v["nested"]["list"].at(99).isNone());
  EXPECT_EQ(v["nested"]["list"].at(0).stringValue(), "first");
  EXPECT_TRUE(v.at(0).isNone());  // a dictionary is not an array
  EXPECT_EQ(PlistValue(static_cast<const char*>(nullptr)).type(), PlistValue::Type::None);
  EXPECT_EQ(PlistValue("text").type(), PlistValue::Type::String);  // never a bool
}

// --- bad input ---

struct BadFile {
  const char* what;
  std::string content;
};

std::vector<BadFile> badFiles() {
  std::string xml, bin;
  PropertyList::serialize(everyType(), PropertyList::Format::XML, xml);
  PropertyList::serialize(everyType(), PropertyList::Format::Binary, bin);
  return {
      {"empty", ""},
      {"truncated XML", xml.substr(0, xml.size() / 2)},
      {"truncated binary", bin.substr(0, bin.size() - 20)},
      {"binary header only", "bplist00"},
      {"plain text", "these are not the settings you are looking for\n"},
      {"JSON", "{\"a\": 1}"},
      {"XML that is no property list", "<?xml version=\"1.0\"?><html><body>hi</body></html>"},
      {"random bytes", std::string("\x00\xff\x13\x37\x80\x00garbage", 14)},
  };
}

TEST(PropertyListBadInput, ReadsAsNoValueWithOneLogLineAndLeavesTheFileAlone) {
  for (const auto& bad : badFiles()) {
    const auto path = home() / "bad.plist";
    writeFile(path, bad.content);
    NSLogCapture log;
    PropertyList::ReadStatus status = PropertyList::ReadStatus::Ok;
    PlistValue value = PropertyList::readFile(path.string(), &status);
    EXPECT_TRUE(value.isNone()) << bad.what << ": " << value.description();
    EXPECT_EQ(status, PropertyList::ReadStatus::Invalid) << bad.what;
    EXPECT_EQ(log.lines().size(), 1u) << bad.what;
    EXPECT_EQ(log.count("bad.plist"), 1u) << bad.what;
    EXPECT_EQ(readFile(path), bad.content) << bad.what;
  }
}

TEST(PropertyListBadInput, AMissingFileIsNoValueWithoutALogLine) {
  NSLogCapture log;
  PropertyList::ReadStatus status = PropertyList::ReadStatus::Ok;
  EXPECT_TRUE(PropertyList::readFile((home() / "absent.plist").string(), &status).isNone());
  EXPECT_EQ(status, PropertyList::ReadStatus::Missing);
  EXPECT_TRUE(log.lines().empty());
}

TEST(PropertyListBadInput, AbsurdNestingIsRefusedNotFollowed) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) xml += "<array>";
  for (int i = 0; i < 5000; ++i) xml += "</array>";
  xml += "</plist>";
  std::string error;
  EXPECT_TRUE(PropertyList::parse(xml, &error).isNone());
  EXPECT_FALSE(error.empty());
}

// --- atomic saves ---

TEST(PropertyListSaving, AWriteThatFailsBeforeTheRenameLeavesThePreviousFileIntact) {
  const std::string path = (home() / "Library" / "state.plist").string();
  std::filesystem::create_directories(home() / "Library");
  PlistValue previous(PlistDictionary{{"version", PlistValue(1)}});
  ASSERT_TRUE(PropertyList::writeFile(path, previous));
  const std::string previousBytes = readFile(path);

  PlistDictionary big;
  for (int i = 0; i < 2000; ++i) big["key" + std::to_string(i)] = PlistValue(std::string(40, 'x'));
  NSLogCapture log;
  bool saved;
  std::string error;
  {
    testsupport::FileSizeLimit limit(previousBytes.size() + 100);
    saved = PropertyList::writeFile(path, PlistValue(big), 0644, &error);
  }
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("state.plist"), std::string::npos) << error;
  EXPECT_EQ(log.count("state.plist"), 1u);
  EXPECT_EQ(readFile(path), previousBytes);
  EXPECT_EQ(PropertyList::readFile(path), previous);
  // No temporary file is left next to it.
  for (const auto& entry : std::filesystem::directory_iterator(home() / "Library"))
    EXPECT_TRUE(entry.path().filename() == "state.plist" || entry.path().filename() == "TemporaryFiles.journal")
        << entry.path();
}

TEST(PropertyListSaving, ALeftoverTemporaryFileFromACrashDoesNotDisturbReadingOrSaving) {
  const auto path = home() / "s.plist";
  ASSERT_TRUE(PropertyList::writeFile(path.string(), PlistValue(PlistDictionary{{"a", PlistValue(1)}})));
  writeFile(home() / ".s.plist.tmp-ABCDEF", "<?xml half written");
  EXPECT_EQ(PropertyList::readFile(path.string())["a"].integerValue(), 1);
  ASSERT_TRUE(PropertyList::writeFile(path.string(), PlistValue(PlistDictionary{{"a", PlistValue(2)}})));
  EXPECT_EQ(PropertyList::readFile(path.string())["a"].integerValue(), 2);
}

TEST(PropertyListSaving, SavingIntoAMissingFolderFailsWithTheReason) {
  std::string error;
  NSLogCapture log;
  EXPECT_FALSE(PropertyList::writeFile((home() / "no" / "such" / "x.plist").string(),
                                       PlistValue(PlistDictionary{}), 0644, &error));
  EXPECT_NE(error.find("x.plist"), std::string::npos) << error;
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(PropertyListSaving, TheRequestedFileModeIsApplied) {
  const auto path = home() / "private.plist";
  ASSERT_TRUE(PropertyList::writeFile(path.string(), PlistValue(PlistDictionary{}), 0600));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
