/*
 * Turns the M4A files the asset writer made into ADTS streams once the job's writing is done.
 * convertWithUrl clears repackaged_ so format() reports "m4a" while the writer runs. endProcess
 * then copies every .m4a in the output folder packet by packet into an .aac file, deletes the M4A,
 * swaps the output URL's extension and sets repackaged_. Progress is split into three shares for
 * the sub, main and repackaging phases, and in each case their sum is 1.
 */
#include "audio/EditorToAAC.h"

#include <algorithm>
#include <filesystem>

#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/media/AudioFile.h"

void EditorToAAC::convertWithUrl(const std::string& url) {
  repackaged_ = false;
  Editor::convertWithUrl(url);
}

// Shares of sub, main and repackaging phases: without AMR 0 + 0.9 + 0.1, with AMR 0.4 + 0.5 + 0.1,
// with AMR and pitch 0.2 + 0.75 + 0.05.
float EditorToAAC::subProcessScale() const { return !isAMR_ ? 0.0f : isPitch_ ? 0.2f : 0.4f; }

float EditorToAAC::mainProcessScale() const { return !isAMR_ ? 0.9f : isPitch_ ? 0.75f : 0.5f; }

float EditorToAAC::selfProcessScale() const { return isAMR_ && isPitch_ ? 0.05f : 0.1f; }

bool EditorToAAC::repackage(const std::string& m4a, float base) {
  AudioFileID in = nullptr, out = nullptr;
  AudioStreamBasicDescription format{};
  uint64_t packetCount = 0;
  if (AudioFileOpenURL(m4a, kAudioFileReadPermission, kAudioFileM4AType, &in) == noErr) {
    uint32_t size = sizeof format;
    AudioFileGetProperty(in, kAudioFilePropertyDataFormat, &size, &format);
    size = sizeof packetCount;
    AudioFileGetProperty(in, kAudioFilePropertyAudioDataPacketCount, &size, &packetCount);
  }
  constexpr uint32_t kBufferSize = 65536;
  // If the input failed to open, the bound stays at the buffer size.
  uint32_t bound = kBufferSize;
  if (in) {
    uint32_t size = sizeof bound;
    AudioFileGetProperty(in, kAudioFilePropertyPacketSizeUpperBound, &size, &bound);
    // Clamping to 1..65536 keeps packetsPerRead at least 1; a bound of 1536, for example, gives 42
    // packets per read.
    bound = std::clamp<uint32_t>(bound, 1, kBufferSize);
  }
  const uint32_t packetsPerRead = kBufferSize / bound;
  std::vector<AudioStreamPacketDescription> descriptions(packetsPerRead);
  std::vector<uint8_t> buffer(kBufferSize);
  const std::string aac = std::filesystem::path(m4a).replace_extension("aac").string();
  bool ok = true;
  if (in && AudioFileCreateWithURL(aac, kAudioFileAAC_ADTSType, &format, kAudioFileFlags_EraseFile, &out) == noErr) {
    // Each read takes as many packets as fit in the buffer, and they are written at the same
    // packet index in the ADTS file.
    for (int64_t index = 0; uint64_t(index) < packetCount;) {
      // Cancelling stops the copy without marking it failed.
      if (cancelled_) break;
      uint32_t bytes = kBufferSize, packets = packetsPerRead;
      if (AudioFileReadPacketData(in, false, &bytes, descriptions.data(), index, &packets, buffer.data()) != noErr) {
        ok = false;
        break;
      }
      if (packets == 0) break;
      uint32_t written = packets;
      if (AudioFileWritePackets(out, false, bytes, descriptions.data(), index, &written, buffer.data()) != noErr) {
        ok = false;
        break;
      }
      index += packets;
      // Progress runs from base to base + selfProcessScale() over this file's packets.
      progress_ = base + float(double(index) / double(packetCount)) * selfProcessScale();
    }
  } else {
    ok = false;
  }
  if (out && AudioFileClose(out) != noErr) ok = false;
  if (in) AudioFileClose(in);
  std::string error;
  // The M4A is deleted whether or not the copy succeeded.
  if (std::filesystem::exists(m4a) && !NSFileManager::defaultManager().removeItemAtPath(m4a, &error)) NSLog("%@", error);
  return ok;
}

void EditorToAAC::endProcess() {
  std::string error;
  auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(outputFolderURL(), &error);
  if (!error.empty()) NSLog("%@", error);
  // Every file starts from the same base, so with several M4A files progress covers the same share
  // once per file.
  const float base = progress_;
  for (const auto& name : names) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The extension is lowercased first, so ".M4A" matches too.
    if (!fixedIsEqualToString(ext, ".m4a")) continue;
    if (!repackage(outputFolderURL() + "/" + name, base)) {
      NSLog("Could not repackage %@ as AAC", name);
      error_ = true;
    }
  }
  bool isDirectory = false;
  const std::string output = outputURL();
  // An output path that is not an existing folder gets the .aac extension; a folder keeps its
  // path.
  if (!(NSFileManager::defaultManager().fileExistsAtPath(output, &isDirectory) && isDirectory)) {
    std::lock_guard lock(mutex_);
    outputURL_ = std::filesystem::path(output).replace_extension("aac").string();
  }
  // From here format() reports "aac".
  repackaged_ = true;
}
