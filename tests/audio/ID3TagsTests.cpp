// Comment tags by extension, and the application's stamps on finished MP3 and MP4 files. Every
// fixture is encoded by the test itself (AudioFixtures).
#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "audio/ID3Tags.h"
#include "library/CommentTags.h"
#include "library/RecordItem.h"
#include "audio/RecordingTagValues.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Cover-art bytes handed to the provider; the stamping tests compare the stored picture against
// them byte for byte or by size.
const std::vector<uint8_t> kArt{0xFF, 0xD8, 0xFF, 0xE0, 'J', 'F', 'I', 'F', 0, 1, 2, 3, 0xFF, 0xD9};

class ID3TagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingTagValues::setProvider([] {
      RecordingTagValues v;
      v.artist = "Anna’s Laptop";
      v.copyright = v.artist;
      v.album = "Murmelio";
      v.encoder = "Murmelio";
      v.coverArt = kArt;
      return v;
    });
  }
  // An empty provider is installed so the fixed values do not reach tests outside this fixture.
  void TearDown() override { RecordingTagValues::setProvider({}); }

  // Writes a tone of `seconds` into the fixture's folder; a failed write is only an EXPECT, so the
  // path is still returned and later checks report the damage.
  std::string fixture(const std::string& name, double seconds = 0.5) {
    std::string path = (dir.path() / name).string();
    EXPECT_TRUE(audiofixtures::writeTone(path, seconds)) << name;
    return path;
  }

  testsupport::TempDir dir;
};

// Turns a missing value into "<null>" so an absent comment and an empty one compare differently in
// EXPECT_EQ.
std::string text(const std::optional<std::string>& s) { return s ? *s : "<null>"; }

}  // namespace

TEST_F(ID3TagsTest, listsTheSevenCommentTypesInOrder) {
  // Compared as a vector, so the order of the extensions is part of the check.
  EXPECT_EQ(ID3Tags::shared().supportedCommentFileTypes(),
            (std::vector<std::string>{"mp3", "mp4", "m4a", "aiff", "aifc", "aif", "wav"}));
  // Extensions match regardless of case ("AIF" against "aif"); "m4r" is absent from the list and
  // refused.
  EXPECT_TRUE(ID3Tags::shared().supportsComment("AIF"));
  EXPECT_FALSE(ID3Tags::shared().supportsComment("m4r"));
}

TEST_F(ID3TagsTest, commentRoundTripsThroughEveryTaggedFormatAndTheAudioStaysIntact) {
  // Marker lines with and without a name plus non-ASCII text, so the round trip shows UTF-8
  // survives each container's comment field.
  const std::string comment = "12.500:Chorus\n65.000\n3.000:Zwölf Töne — 音";
  for (std::string name : {"a.mp3", "b.MP3", "c.m4a", "d.mp4", "e.wav", "f.aif", "g.AIFF", "h.aifc"}) {
    SCOPED_TRACE(name);
    std::string path = fixture(name);
    auto before = audiofixtures::probe(path);
    ASSERT_TRUE(before.ok);
    // A fresh file holds no comment (null where the tag is absent, "" where it is empty).
    EXPECT_EQ(ID3Tags::shared().commentWithPath(path).value_or(""), "");

    ASSERT_TRUE(ID3Tags::shared().updateComment(comment, path));
    EXPECT_EQ(text(ID3Tags::shared().commentWithPath(path)), comment);
    auto after = audiofixtures::probe(path);
    ASSERT_TRUE(after.ok);
    // Same codec and a duration within 0.03 s show the tag write left the audio readable and
    // whole.
    EXPECT_EQ(after.codec, before.codec);
    EXPECT_NEAR(after.duration, before.duration, 0.03);

    // An empty text clears it.
    ASSERT_TRUE(ID3Tags::shared().updateComment("", path));
    EXPECT_EQ(ID3Tags::shared().commentWithPath(path).value_or(""), "");
  }
}

TEST_F(ID3TagsTest, anMp3WithoutATagReadsNullAndWritingCreatesTheTag) {
  std::string path = fixture("bare.mp3");
  {
    // The scope closes this TagLib handle before ID3Tags opens the file.
    TagLib::MPEG::File file(path.c_str());
    ASSERT_FALSE(file.hasID3v2Tag());
  }
  // Without an ID3v2 tag the read answers null, not an empty string.
  EXPECT_EQ(ID3Tags::shared().commentWithPath(path), std::nullopt);
  ASSERT_TRUE(ID3Tags::shared().updateComment("1.000", path));
  TagLib::MPEG::File file(path.c_str());
  EXPECT_TRUE(file.hasID3v2Tag());
  EXPECT_EQ(text(ID3Tags::shared().commentWithPath(path)), "1.000");
}

TEST_F(ID3TagsTest, formatsWithoutACommentAreLeftUntouched) {
  // None of these extensions is supported, and the bytes are not audio, so the refusal must come
  // from the name alone.
  for (std::string name : {"x.aac", "x.caf", "x.m4r", "x.amr", "x.AMR", "noextension"}) {
    fs::path path = dir.path() / name;
    const std::string bytes = "#!AMR\n0123456789 not really audio";
    writeFile(path, bytes);
    // The modification time is kept so the test can show the file was not even rewritten with its
    // own bytes.
    auto mtime = fs::last_write_time(path);
    EXPECT_EQ(ID3Tags::shared().commentWithPath(path.string()), std::nullopt) << name;
    EXPECT_FALSE(ID3Tags::shared().updateComment("1.000:A", path.string())) << name;
    EXPECT_EQ(readFile(path), bytes) << name;
    EXPECT_EQ(fs::last_write_time(path), mtime) << name;
  }
}

TEST_F(ID3TagsTest, unreadableFilesReadNullAndFailToWriteWithALogLine) {
  NSLogCapture log;
  for (std::string name : {"junk.wav", "junk.m4a", "junk.aiff", "missing.mp3"}) {
    fs::path path = dir.path() / name;
    // Three supported names holding 300 bytes that no parser accepts, and one path that does not
    // exist.
    if (name != "missing.mp3") writeFile(path, std::string(300, 'z'));
    EXPECT_EQ(ID3Tags::shared().commentWithPath(path.string()), std::nullopt) << name;
    EXPECT_FALSE(ID3Tags::shared().updateComment("1.000", path.string())) << name;
  }
  // Each failed write logs once: four files, four lines.
  EXPECT_EQ(log.count("Could not save tags of"), 4u);
  // A failed write must not create the missing file.
  EXPECT_FALSE(fs::exists(dir.path() / "missing.mp3"));
}

TEST_F(ID3TagsTest, stampingAnMp3WritesTheAppValuesAsTheOnlyTagInVersion4) {
  // Whatever an existing tag holds (basic fields or only other frames) is replaced entirely.
  struct Case {
    std::string title;
  };
  // An empty title leaves the old tag with only the TPUB and TENC frames; "Old title" adds a title
  // and a comment too.
  for (Case c : {Case{""}, Case{"Old title"}}) {
    SCOPED_TRACE(c.title);
    std::string path = fixture("stamp.mp3");
    {
      TagLib::MPEG::File file(path.c_str());
      auto* tag = file.ID3v2Tag(true);
      if (!c.title.empty()) {
        tag->setTitle(c.title);
        tag->setComment("2.000:old marker");
      }
      // The tag takes ownership of frames passed to addFrame, so they are not deleted here.
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TPUB", TagLib::String::UTF8);
      frame->setText("Someone");
      tag->addFrame(frame);
      auto* tenc = new TagLib::ID3v2::TextIdentificationFrame("TENC", TagLib::String::UTF8);
      tenc->setText("other encoder");
      tag->addFrame(tenc);
      // ID3v1 and APE tags are added too, so the stamp can be seen to strip them.
      file.ID3v1Tag(true)->setTitle("v1");
      file.APETag(true)->setTitle("ape");
      // Saved as ID3v2.3, so the version-4 check after stamping shows the tag was rewritten.
      ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3,
                            TagLib::File::DoNotDuplicate));
    }
    // Stamping is judged below: no ID3v1 or APE tag, version 4, the old title, comment and TPUB
    // gone, TENC replaced rather than duplicated, and one front-cover picture.
    ASSERT_TRUE(ID3Tags::shared().updateMp3Tags(path));

    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_FALSE(file.hasAPETag());
    ASSERT_TRUE(file.hasID3v2Tag());
    auto* tag = file.ID3v2Tag();
    EXPECT_EQ(tag->header()->majorVersion(), 4u);
    EXPECT_EQ(tag->artist().to8Bit(true), "Anna’s Laptop");
    EXPECT_EQ(tag->album().to8Bit(true), "Murmelio");
    EXPECT_EQ(tag->title().to8Bit(true), "");
    // The old comment is dropped here, unlike the M4A stamp below, which keeps it.
    EXPECT_EQ(tag->comment().to8Bit(true), "");
    ASSERT_EQ(tag->frameList("TENC").size(), 1u);
    EXPECT_EQ(tag->frameList("TENC").front()->toString().to8Bit(true), "Murmelio");
    ASSERT_EQ(tag->frameList("TCOP").size(), 1u);
    EXPECT_EQ(tag->frameList("TCOP").front()->toString().to8Bit(true), "Anna’s Laptop");
    EXPECT_TRUE(tag->frameList("TPUB").isEmpty());
    ASSERT_EQ(tag->frameList("APIC").size(), 1u);
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag->frameList("APIC").front());
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->mimeType(), "image/jpg");
    EXPECT_EQ(pic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(pic->picture(), TagLib::ByteVector(reinterpret_cast<const char*>(kArt.data()), kArt.size()));
    EXPECT_TRUE(audiofixtures::probe(path).ok);
    // Removed so the next case's fixture writes a fresh file under the same name.
    fs::remove(path);
  }
}

TEST_F(ID3TagsTest, stampingWithoutArtworkWritesNoPicture) {
  // Replaces the fixture's provider for this test with the defaults minus the art; the album
  // checked below is the defaults' own value.
  RecordingTagValues::setProvider([] {
    auto v = RecordingTagValues::defaults();
    v.coverArt.clear();
    return v;
  });
  std::string path = fixture("noart.mp3");
  ASSERT_TRUE(ID3Tags::shared().updateMp3Tags(path));
  TagLib::MPEG::File file(path.c_str());
  ASSERT_TRUE(file.hasID3v2Tag());
  EXPECT_TRUE(file.ID3v2Tag()->frameList("APIC").isEmpty());
  EXPECT_EQ(file.ID3v2Tag()->album().to8Bit(true), "Murmelio");
}

TEST_F(ID3TagsTest, stampingAnM4aWritesTheInfoAtomsAndKeepsTheMarkersComment) {
  for (std::string name : {"s.m4a", "s.mp4"}) {
    SCOPED_TRACE(name);
    std::string path = fixture(name);
    // The comment is written before stamping, so the last check shows updateAudioTags keeps it.
    ASSERT_TRUE(ID3Tags::shared().updateComment("4.000:kept", path));
    ASSERT_TRUE(ID3Tags::shared().updateAudioTags(path));
    TagLib::MP4::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    auto* tag = file.tag();
    EXPECT_EQ(tag->artist().to8Bit(true), "Anna’s Laptop");
    EXPECT_EQ(tag->album().to8Bit(true), "Murmelio");
    EXPECT_EQ(tag->item("\251too").toStringList().toString().to8Bit(true), "Murmelio");
    EXPECT_EQ(tag->item("cprt").toStringList().toString().to8Bit(true), "Anna’s Laptop");
    auto art = tag->item("covr").toCoverArtList();
    ASSERT_EQ(art.size(), 1u);
    EXPECT_EQ(art.front().format(), TagLib::MP4::CoverArt::JPEG);
    EXPECT_EQ(art.front().data().size(), kArt.size());
    EXPECT_EQ(text(ID3Tags::shared().commentWithPath(path)), "4.000:kept");
    EXPECT_TRUE(audiofixtures::probe(path).ok);
  }
}

TEST_F(ID3TagsTest, markersOfALibraryItemAreWrittenOverAFilesOwnNoteAndKeepTheNote) {
  // Makes ID3Tags the comment reader, so RecordItem reads and writes markers through it.
  ID3Tags::installAsCommentTags();
  std::string path = fixture("noted.wav");
  auto item = RecordItem::initWithPath(path);
  // A free-text line and one marker; the item reads only one marker, so the text line does not
  // count as one.
  ASSERT_TRUE(ID3Tags::shared().updateComment("Interview, take 2\n9.000:stale", path));
  EXPECT_EQ(item->markers().size(), 1u);  // the stale marker reads
  std::vector<MarkerItem> markers(2);
  markers[0].setTime(3.5);
  markers[1].setTime(1.25);
  markers[1].setName("Intro");
  // setMarkers sorts the caller's vector in place: 3.5, 1.25 becomes 1.25, 3.5.
  EXPECT_TRUE(item->setMarkers(markers));
  EXPECT_DOUBLE_EQ(markers[0].time(), 1.25) << "the caller's list is sorted";
  // Markers come first in time order with three decimals and an optional ":name", the stale 9.000
  // is gone, and the note line follows.
  EXPECT_EQ(text(ID3Tags::shared().commentWithPath(path)), "1.250:Intro\n3.500\nInterview, take 2");
  auto back = item->markers();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name(), std::optional<std::string>("Intro"));
  EXPECT_DOUBLE_EQ(back[1].time(), 3.5);
  std::vector<MarkerItem> none;
  // An empty list removes every marker and leaves only the note.
  EXPECT_TRUE(item->setMarkers(none));
  EXPECT_TRUE(item->markers().empty());
  EXPECT_EQ(text(ID3Tags::shared().commentWithPath(path)), "Interview, take 2");
  EXPECT_TRUE(item->supportMarkers());
  // Captures the log line of the failing write below.
  NSLogCapture capture;
  EXPECT_FALSE(RecordItem::initWithPath("/nowhere/take.wav")->setMarkers(markers)) << "a file that is gone";
  // Marker support follows the extension alone, in any case, whether or not the file exists.
  EXPECT_FALSE(RecordItem::initWithPath("/nowhere/take.caf")->supportMarkers());
  EXPECT_TRUE(RecordItem::initWithPath("/nowhere/take.WAV")->supportMarkers());
}

TEST(LibraryMarkers, WithoutATagReaderNoItemHoldsMarkers) {
  // Removes the reader; the last line reinstalls it, and only EXPECTs come before it, so it always
  // runs.
  CommentTags::setCurrent(nullptr);
  auto item = RecordItem::initWithPath("/nowhere/take.wav");
  EXPECT_FALSE(item->supportMarkers());
  EXPECT_TRUE(item->markers().empty());
  NSLogCapture capture;
  std::vector<MarkerItem> markers(1);
  markers[0].setTime(2);
  EXPECT_FALSE(item->setMarkers(markers)) << "a write that did not happen is reported as failed";
  EXPECT_EQ(capture.count("no tag reader is installed"), 1u);
  ID3Tags::installAsCommentTags();
}

// --- A tag write that a power cut or a kill interrupts ---

// Run only as child processes by the tests below, with the data home $MURMELIO_TAG_HOME: a comment
// written into $MURMELIO_TAG_FILE as the application writes markers, and the clean-up a start runs.
TEST(TagWriteChild, DISABLED_WritesAComment) {
  // Points the child's data home at the parent test's temporary folder.
  setenv("MURMELIO_HOME", getenv("MURMELIO_TAG_HOME"), 1);
  EXPECT_TRUE(ID3Tags::shared().updateComment("1.000:Chorus", getenv("MURMELIO_TAG_FILE")));
}

TEST(TagWriteChild, DISABLED_CleansUpAsAStartDoes) {
  setenv("MURMELIO_HOME", getenv("MURMELIO_TAG_HOME"), 1);
  MurmelioPaths::removeStaleTemporaryFiles();
}

namespace {

// Runs the child test `name` under strace with `straceOptions`, its trace written to `log`, for
// the file `file` and the data home `home`. Answers the child's wait status (-1: not run).
int traceChild(const std::string& name, const std::vector<std::string>& straceOptions, const fs::path& log,
               const fs::path& file, const fs::path& home) {
  // Re-runs this same test binary as the traced child.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // -f follows forks, -y prints the path behind each descriptor, -qq silences strace's own
  // messages, and -o writes the trace to `log`.
  std::vector<std::string> args = {"strace", "-f", "-y", "-qq", "-o", log.string()};
  args.insert(args.end(), straceOptions.begin(), straceOptions.end());
  // The child tests are DISABLED_, so this flag is needed for the filter to run them.
  args.insert(args.end(), {"--", self, "--gtest_filter=TagWriteChild." + name, "--gtest_also_run_disabled_tests"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Set before the spawn so the child inherits them through environ, and unset right after so
  // later tests do not see them.
  setenv("MURMELIO_TAG_FILE", file.c_str(), 1);
  setenv("MURMELIO_TAG_HOME", home.c_str(), 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "strace", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("MURMELIO_TAG_FILE");
  unsetenv("MURMELIO_TAG_HOME");
  // -1 when the spawn or the wait failed; otherwise the raw wait status for WIFEXITED and
  // WIFSIGNALED.
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

bool straceWorks() {
  // A trial trace of `true`; nonzero when strace is missing or may not trace here.
  return std::system("strace -qq -o /dev/null -- true >/dev/null 2>&1") == 0;
}

std::vector<std::string> traceLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Sorted, so the result can be compared with an expected vector.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(ID3TagsTest, aTagWriteKeepsTheFilesModeAndExtendedAttributes) {
  for (std::string name : {"take.wav", "take.mp3", "take.m4a"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    // The mode and the attribute are set first, so the checks show they survive the write.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string note = "from the field";
    // The file system may not allow user attributes; their check is then skipped.
    const bool attributes = ::setxattr(path.c_str(), "user.murmelio.note", note.data(), note.size(), 0) == 0;
    ASSERT_TRUE(ID3Tags::shared().updateComment("2.000:Verse", path));
    EXPECT_EQ(text(ID3Tags::shared().commentWithPath(path)), "2.000:Verse");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::getuid());
    if (attributes) {
      char value[64] = {};
      const ssize_t n = ::getxattr(path.c_str(), "user.murmelio.note", value, sizeof value);
      // A failed read (n ≤ 0) compares as an empty string, so it is reported as a mismatch.
      EXPECT_EQ(std::string(value, n > 0 ? size_t(n) : 0), note);
    }
    // Only the file itself may remain: no copy left beside it.
    EXPECT_EQ(namesIn(dir.path()).size(), 1u) << "nothing beside the file";
    fs::remove(path);
  }
}

TEST_F(ID3TagsTest, aTagWritesDataIsOnDiskBeforeItsRenameAndTheRenameBeforeItEnds) {
  SKIP_UNDER_SANITIZERS() << "the leak checker cannot run under strace";
  if (!straceWorks()) SKIP_WITHOUT_SERVICE() << "strace cannot trace here";
  testsupport::TempDir home;
  const std::string path = fixture("Talk.wav", 2.0);
  const fs::path log = home / "trace";
  // Only sync and rename calls are traced.
  const int status = traceChild("DISABLED_WritesAComment", {"-e", "trace=fsync,fdatasync,rename,renameat,renameat2"},
                                log, path, home.path());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(text(ID3Tags::shared().commentWithPath(path)), "1.000:Chorus");
  // The copy is the only ".tmp-" file the child syncs or renames; the folder is synced as a folder.
  const auto trace = traceLines(readFile(log));
  // With -y a descriptor argument prints as <path>, so a sync of the folder ends in "<folder>)".
  const std::string folderSync = "<" + dir.path().string() + ">)";
  int copySynced = -1, renamed = -1, folderSynced = -1;
  for (int i = 0; i < int(trace.size()); ++i) {
    const std::string& l = trace[size_t(i)];
    const bool sync = l.find(" fsync(") != std::string::npos || l.find(" fdatasync(") != std::string::npos;
    // The first sync of the hidden ".Talk.wav.tmp-" copy.
    if (sync && l.find(".Talk.wav.tmp-") != std::string::npos && copySynced < 0) copySynced = i;
    // Keeps the last rename whose quoted target ends in /Talk.wav.
    if (l.find(" rename") != std::string::npos && l.find("/Talk.wav\"") != std::string::npos) renamed = i;
    // The first sync of the folder once the rename was seen.
    if (sync && l.find(folderSync) != std::string::npos && renamed >= 0 && folderSynced < 0) folderSynced = i;
  }
  ASSERT_GE(renamed, 0) << readFile(log);
  EXPECT_GE(copySynced, 0) << "the copy was never synced\n" << readFile(log);
  EXPECT_LT(copySynced, renamed) << readFile(log);
  EXPECT_GT(folderSynced, renamed) << "the folder was not synced after the rename\n" << readFile(log);
}

TEST_F(ID3TagsTest, aTagWriteKilledAtItsRenameLeavesTheFileAndNothingElseAfterTheNextStart) {
  SKIP_UNDER_SANITIZERS() << "the leak checker cannot run under strace";
  if (!straceWorks()) SKIP_WITHOUT_SERVICE() << "strace cannot trace here";
  testsupport::TempDir home;
  fs::create_directories(home / "Library");
  const std::string path = fixture("Talk.wav", 2.0);
  const std::string before = readFile(path);
  const fs::path log = home / "trace";
  const int status = traceChild("DISABLED_WritesAComment",
                                {"-e", "trace=rename,renameat,renameat2", "-e",
                                 "inject=rename,renameat,renameat2:signal=SIGKILL"},
                                log, path, home.path());
  // strace may pass the kill on as a signal or as its own exit status 128 + 9 = 137.
  ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL)) << status;
  EXPECT_EQ(readFile(path), before);
  // Two names: the untouched original and the copy the killed write left.
  ASSERT_EQ(namesIn(dir.path()).size(), 2u) << "the killed write left its copy";
  // Runs the start's clean-up in a child with nothing traced; the log is simply overwritten.
  const int cleaned = traceChild("DISABLED_CleansUpAsAStartDoes", {"-e", "trace=none"}, log, path, home.path());
  ASSERT_TRUE(WIFEXITED(cleaned) && WEXITSTATUS(cleaned) == 0) << cleaned;
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Talk.wav"});
  EXPECT_EQ(readFile(path), before);
}
