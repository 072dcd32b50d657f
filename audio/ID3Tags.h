#pragma once
// The one place that reads and writes tags inside audio files, on TagLib.
//
// 1. The comment tag, with the tag kind chosen by the lower-cased extension:
//      mp3              ID3v2 tag (reading never creates one; writing creates it)
//      mp4, m4a         the MP4 tag's comment item
//      aiff, aifc, aif  the ID3v2 tag of the ID3 chunk
//      wav              the ID3v2 tag of the "id3 " chunk
//    Other extensions carry no comment: reading gives null and writing leaves the file untouched.
// 2. Stamping the application's tag values (RecordingTagValues) into a finished recording: ID3v2.4
//    frames for MP3 (every other tag kind is stripped), the MP4 info atoms for M4A/MP4/M4R.
//
// Every call opens its file, works and closes it before returning; no state is kept.
// Failures (a file TagLib cannot open or save) give null/false and one log line.
//
// Threads: any thread. Nothing guards two calls on the same file at once.
#include <optional>
#include <string>
#include <vector>

#include "library/CommentTags.h"
#include "platform/media/AVMetadataItem.h"

namespace TagLib::ID3v2 {
class Tag;
}

class ID3Tags : public CommentTags {
 public:
  static ID3Tags& shared();
  // Makes the shared instance the library's tag reader (called at start-up).
  static void installAsCommentTags();

  // "mp3", "mp4", "m4a", "aiff", "aifc", "aif", "wav", in this order.
  const std::vector<std::string>& supportedCommentFileTypes() const;
  // Whether files with this extension (any case) carry a comment.
  bool supportsComment(const std::string& extension) const override;

  // The comment text ("" when the tag has no comment); null for an unsupported extension, a file
  // TagLib cannot read, or an MP3 without an ID3v2 tag.
  std::optional<std::string> commentWithPath(const std::string& path) override;
  // Sets the comment (an empty text clears it) and saves. False when the extension carries no
  // comment (the file is not touched) or the file could not be opened or saved.
  bool updateComment(const std::string& comment, const std::string& path) override;

  std::optional<std::string> mp3CommentWithPath(const std::string& path);
  std::optional<std::string> mp4CommentWithPath(const std::string& path);
  std::optional<std::string> aiffCommentWithPath(const std::string& path);
  std::optional<std::string> wavCommentWithPath(const std::string& path);
  bool updateMP3Comment(const std::string& comment, const std::string& path);
  bool updateMP4Comment(const std::string& comment, const std::string& path);
  bool updateAIFFComment(const std::string& comment, const std::string& path);
  bool updateWAVComment(const std::string& comment, const std::string& path);

  // Stamps a finished, closed MP3: a tag with any basic field set loses all its frames first;
  // then artist, album, the cover picture ("image/jpg", front cover), "TENC" and "TCOP" (UTF-8),
  // each replacing a frame of the same kind. Saved as the only tag, ID3v2.4.
  bool updateMp3Tags(const std::string& path);
  // Removes every frame from the tag.
  void removeFrames(TagLib::ID3v2::Tag& tag);
  // Stamps a finished, closed M4A/MP4/M4R: artist, album, encoding application ("©too"),
  // copyright and cover art. The file must be complete (its index written) for TagLib to read it.
  bool updateAudioTags(const std::string& path);
  // The asset writer's metadata for edit outputs: artist, album, cover art, encoder, copyright,
  // in that order, in the iTunes key space, with the current locale.
  std::vector<std::shared_ptr<AVMutableMetadataItem>> metadata();

 private:
  ID3Tags() = default;
};
