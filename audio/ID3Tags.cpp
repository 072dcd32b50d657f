#include "audio/ID3Tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "audio/RecordingTagValues.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLog.h"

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

// Writes tags into a copy beside the file, then puts the copy in its place with one rename. A
// player that has the file open keeps reading the file it opened (a tag that grows would
// otherwise move the audio under it), and a failed write leaves the file as it was.
bool rewriteThroughCopy(const std::string& path, const std::function<bool(const std::string&)>& write) {
  namespace fs = std::filesystem;
  const fs::path original(path);
  std::string copy = (original.parent_path() / ("." + original.filename().string() + ".tags-XXXXXX")).string();
  const int fd = mkstemp(copy.data());
  if (fd < 0) {
    NSLog("Could not save tags of %@: %@", path, std::string(std::strerror(errno)));
    return false;
  }
  ::close(fd);
  std::error_code ec;
  fs::copy_file(original, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(copy, fs::status(original).permissions(), ec);
  if (ec) {
    NSLog("Could not save tags of %@: %@", path, ec.message());
    fs::remove(copy, ec);
    return false;
  }
  if (!write(copy)) {  // logged by the writer, naming the copy
    fs::remove(copy, ec);
    return false;
  }
  fs::rename(copy, original, ec);
  if (ec) {
    NSLog("Could not save tags of %@: %@", path, ec.message());
    fs::remove(copy, ec);
    return false;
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
