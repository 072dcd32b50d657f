#include "audio/ID3Tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "audio/RecordingTagValues.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/TemporaryFiles.h"

namespace {

enum class Kind { None, MP3, MP4, AIFF, WAV };

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

Kind kindOf(const std::string& extension) {
  if (extension == "mp3") return Kind::MP3;
  if (extension == "mp4" || extension == "m4a") return Kind::MP4;
  if (extension == "aiff" || extension == "aifc" || extension == "aif") return Kind::AIFF;
  if (extension == "wav") return Kind::WAV;
  return Kind::None;
}

TagLib::String utf8(const std::string& text) {
  return text.empty() ? TagLib::String() : TagLib::String(text, TagLib::String::UTF8);
}

std::string fromTagLib(const TagLib::String& text) { return text.to8Bit(true); }

// TagLib accepts some files that are not audio at all (it finds no chunks it needs to refuse);
// a file without a positive sample rate is not one we write into.
template <class File>
bool readable(File& file) {
  return file.isValid() && file.audioProperties() && file.audioProperties()->sampleRate() > 0;
}

// TagLib opens files by a narrow path on Linux, which it passes on as bytes: UTF-8 as we keep it.
const char* fileName(const std::string& path) { return path.c_str(); }

bool saved(bool ok, const std::string& path) {
  if (!ok) NSLog("Could not save tags of %@", path);
  return ok;
}

bool copyData(int from, int to) {
  for (;;) {
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;  // not offered here: plain reads and writes from where it stopped
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

// Gives the copy the original's extended attributes (where the file system keeps them).
void copyAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    if (::fsetxattr(to, name, value.data(), size_t(length), 0) != 0 && errno != ENOTSUP && errno != EPERM)
      NSLog("Could not keep the attribute %@ of a file whose tags were saved: %@", std::string(name),
            std::string(std::strerror(errno)));
  }
}

// Writes tags into a copy beside the file, then puts the copy in its place with one rename. A
// player that has the file open keeps reading the file it opened (a tag that grows would
// otherwise move the audio under it), and a failed write leaves the file as it was. The copy keeps
// the file's mode, owner (where permitted) and extended attributes, and is on disk before the
// rename, which is on disk before this answers, so a power cut leaves the old file or the new one.
// The copy is one of the application's temporary files: a killed write leaves it to the next
// start's clean-up.
bool rewriteThroughCopy(const std::string& path, const std::function<bool(const std::string&)>& write) {
  auto failed = [&](const std::string& reason) {
    NSLog("Could not save tags of %@: %@", path, reason);
    return false;
  };
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return failed(std::strerror(errno));
  struct stat st {};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(source);
    return failed(S_ISREG(st.st_mode) ? std::strerror(error) : "not a regular file");
  }
  std::string copy;
  const int fd = TemporaryFiles::create(path, "", copy);
  if (fd < 0) {
    const int error = errno;
    ::close(source);
    return failed(std::strerror(error));
  }
  auto abandon = [&](const std::string& reason) {
    ::close(fd);
    TemporaryFiles::discard(copy);
    return reason.empty() ? false : failed(reason);
  };
  const bool copied = copyData(source, fd);
  const int copyError = errno;
  if (copied) {
    copyAttributes(source, fd);
    // Another owner only where permitted (root, or a group the user is in); the mode after it,
    // since a change of owner clears the set-id bits.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  ::close(source);
  if (!copied) return abandon(std::strerror(copyError));
  if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon(std::strerror(errno));
  if (!write(copy)) return abandon("");  // logged by the writer, naming the copy
  if (::fsync(fd) != 0) return abandon(std::strerror(errno));
  if (::close(fd) != 0) {
    const int error = errno;
    TemporaryFiles::discard(copy);
    return failed(std::strerror(error));
  }
  if (::rename(copy.c_str(), path.c_str()) != 0) {
    const int error = errno;
    TemporaryFiles::discard(copy);
    return failed(std::strerror(error));
  }
  TemporaryFiles::finished(copy);
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::string> readID3Comment(TagLib::ID3v2::Tag* tag) {
  if (!tag) return std::nullopt;
  return fromTagLib(tag->comment());
}

void replaceFrames(TagLib::ID3v2::Tag& tag, const char* id) {
  TagLib::ID3v2::FrameList frames = tag.frameList(id);  // a copy: removing changes the tag's list
  for (TagLib::ID3v2::Frame* frame : frames) tag.removeFrame(frame, true);
}

void addTextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
  replaceFrames(tag, id);
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id), TagLib::String::UTF8);
  frame->setText(utf8(text));
  frame->setTextEncoding(TagLib::String::UTF8);
  tag.addFrame(frame);  // the tag owns its frames
}

}  // namespace

ID3Tags& ID3Tags::shared() {
  static ID3Tags* instance = new ID3Tags();
  return *instance;
}

void ID3Tags::installAsCommentTags() {
  // The shared instance lives for the process: the library holds it without owning it.
  CommentTags::setCurrent(std::shared_ptr<CommentTags>(std::shared_ptr<void>(), &shared()));
}

const std::vector<std::string>& ID3Tags::supportedCommentFileTypes() const {
  static const std::vector<std::string> types{"mp3", "mp4", "m4a", "aiff", "aifc", "aif", "wav"};
  return types;
}

bool ID3Tags::supportsComment(const std::string& extension) const {
  return kindOf(lowerExtension("x." + extension)) != Kind::None;
}

std::optional<std::string> ID3Tags::commentWithPath(const std::string& path) {
  switch (kindOf(lowerExtension(path))) {
    case Kind::MP3: return mp3CommentWithPath(path);
    case Kind::MP4: return mp4CommentWithPath(path);
    case Kind::AIFF: return aiffCommentWithPath(path);
    case Kind::WAV: return wavCommentWithPath(path);
    case Kind::None: break;
  }
  return std::nullopt;
}

bool ID3Tags::updateComment(const std::string& comment, const std::string& path) {
  bool (ID3Tags::*update)(const std::string&, const std::string&) = nullptr;
  switch (kindOf(lowerExtension(path))) {
    case Kind::MP3: update = &ID3Tags::updateMP3Comment; break;
    case Kind::MP4: update = &ID3Tags::updateMP4Comment; break;
    case Kind::AIFF: update = &ID3Tags::updateAIFFComment; break;
    case Kind::WAV: update = &ID3Tags::updateWAVComment; break;
    case Kind::None: return false;
  }
  // The file may be playing: the comment is written into a copy that replaces it.
  return rewriteThroughCopy(path, [&](const std::string& copy) { return (this->*update)(comment, copy); });
}

std::optional<std::string> ID3Tags::mp3CommentWithPath(const std::string& path) {
  TagLib::MPEG::File file(fileName(path), true, TagLib::AudioProperties::Average);
  // TagLib makes an empty ID3v2 tag in memory for every MPEG file; only one on disk counts.
  if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
  return readID3Comment(file.ID3v2Tag(false));
}

std::optional<std::string> ID3Tags::mp4CommentWithPath(const std::string& path) {
  TagLib::MP4::File file(fileName(path), true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.tag()) return std::nullopt;
  return fromTagLib(file.tag()->comment());
}

std::optional<std::string> ID3Tags::aiffCommentWithPath(const std::string& path) {
  TagLib::RIFF::AIFF::File file(fileName(path), true, TagLib::AudioProperties::Average);
  if (!readable(file)) return std::nullopt;
  return readID3Comment(file.tag());
}

std::optional<std::string> ID3Tags::wavCommentWithPath(const std::string& path) {
  TagLib::RIFF::WAV::File file(fileName(path), true, TagLib::AudioProperties::Average);
  if (!readable(file)) return std::nullopt;
  return readID3Comment(file.ID3v2Tag());
}

bool ID3Tags::updateMP3Comment(const std::string& comment, const std::string& path) {
  TagLib::MPEG::File file(fileName(path), true, TagLib::AudioProperties::Average);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(true) : nullptr;
  if (!tag) return saved(false, path);
  tag->setComment(utf8(comment));
  // Only the ID3v2 tag is written; other tag kinds already in the file are kept as they are.
  return saved(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate),
               path);
}

bool ID3Tags::updateMP4Comment(const std::string& comment, const std::string& path) {
  TagLib::MP4::File file(fileName(path), true, TagLib::AudioProperties::Average);
  if (!file.isValid() || !file.tag()) return saved(false, path);
  file.tag()->setComment(utf8(comment));
  return saved(file.save(), path);
}

bool ID3Tags::updateAIFFComment(const std::string& comment, const std::string& path) {
  TagLib::RIFF::AIFF::File file(fileName(path), true, TagLib::AudioProperties::Average);
  if (!readable(file) || !file.tag()) return saved(false, path);
  file.tag()->setComment(utf8(comment));
  return saved(file.save(), path);
}

bool ID3Tags::updateWAVComment(const std::string& comment, const std::string& path) {
  TagLib::RIFF::WAV::File file(fileName(path), true, TagLib::AudioProperties::Average);
  if (!readable(file) || !file.ID3v2Tag()) return saved(false, path);
  file.ID3v2Tag()->setComment(utf8(comment));
  return saved(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4), path);
}

void ID3Tags::removeFrames(TagLib::ID3v2::Tag& tag) {
  TagLib::ID3v2::FrameList frames = tag.frameList();  // a copy: removing changes the tag's list
  for (TagLib::ID3v2::Frame* frame : frames) tag.removeFrame(frame, true);
}

bool ID3Tags::updateMp3Tags(const std::string& path) {
  TagLib::MPEG::File file(fileName(path), true, TagLib::AudioProperties::Average);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(true) : nullptr;
  if (!tag) return saved(false, path);
  if (!tag->isEmpty()) removeFrames(*tag);

  RecordingTagValues values = RecordingTagValues::current();
  tag->setArtist(utf8(values.artist));
  tag->setAlbum(utf8(values.album));
  if (!values.coverArt.empty()) {
    replaceFrames(*tag, "APIC");
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
    picture->setMimeType(TagLib::String("image/jpg", TagLib::String::Latin1));
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(values.coverArt.data()),
                                           static_cast<unsigned>(values.coverArt.size())));
    tag->addFrame(picture);
  }
  addTextFrame(*tag, "TENC", values.encoder);
  addTextFrame(*tag, "TCOP", values.copyright);
  return saved(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate),
               path);
}

bool ID3Tags::updateAudioTags(const std::string& path) {
  TagLib::MP4::File file(fileName(path), true, TagLib::AudioProperties::Average);
  TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
  if (!tag) return saved(false, path);
  RecordingTagValues values = RecordingTagValues::current();
  tag->setArtist(utf8(values.artist));
  tag->setAlbum(utf8(values.album));
  tag->setItem("\251too", TagLib::StringList(utf8(values.encoder)));
  tag->setItem("cprt", TagLib::StringList(utf8(values.copyright)));
  if (!values.coverArt.empty()) {
    TagLib::MP4::CoverArtList art;
    art.append(TagLib::MP4::CoverArt(
        TagLib::MP4::CoverArt::JPEG,
        TagLib::ByteVector(reinterpret_cast<const char*>(values.coverArt.data()),
                           static_cast<unsigned>(values.coverArt.size()))));
    tag->setItem("covr", art);
  }
  return saved(file.save(), path);
}

std::vector<std::shared_ptr<AVMutableMetadataItem>> ID3Tags::metadata() {
  RecordingTagValues values = RecordingTagValues::current();
  const std::string locale = NSLocale::currentLocale().localeIdentifier();
  auto item = [&](const std::string& key, const std::string& text, std::vector<uint8_t> data = {}) {
    auto result = AVMutableMetadataItem::metadataItem();
    result->keySpace = AVMetadataKeySpaceiTunes;
    result->key = key;
    result->locale = locale;
    result->stringValue = text;
    result->dataValue = std::move(data);
    return result;
  };
  return {item(AVMetadataiTunesMetadataKeyArtist, values.artist), item(AVMetadataiTunesMetadataKeyAlbum, values.album),
          item(AVMetadataiTunesMetadataKeyCoverArt, "", values.coverArt),
          item(AVMetadataiTunesMetadataKeyEncodedBy, values.encoder),
          item(AVMetadataiTunesMetadataKeyCopyright, values.copyright)};
}
