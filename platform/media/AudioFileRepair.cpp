/*
 * Finds audio takes that a writer left unfinished and rewrites them so readers accept them.
 * AudioFileRepairUnfinished tries the file's flock without waiting (a held lock means a writer is
 * still at work), then tells the container by its first 12 bytes. Fragmented MPEG-4 goes to
 * AudioFileDefragment, which remuxes it through libavformat; WAVE, AIFF/AIFC and CAF go to
 * planWave, planAiff or planCaf, which only read and return a Plan of header patches, a cut length
 * and a tail. A Plan is applied to a copy in a temporary file beside the original, which is synced
 * and renamed over it, so the original is never written in place.
 */
#include "platform/media/AudioFileRepair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/TemporaryFiles.h"
#include "platform/media/FFmpegHandles.h"

namespace {

// Reads `bytes` (at most 8) big-endian bytes: {0x01, 0x02} gives 0x0102 = 258.
uint64_t getBE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Little-endian: {0x02, 0x01} also gives 258, the last byte being the most significant.
uint64_t getLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Inverse of getBE; bits of `v` above `bytes` bytes are dropped.
void putBE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

void putLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A short read counts as a failure, so a header cut off by the end of the file reads as unreadable
// rather than as zeros.
bool readAt(int fd, int64_t offset, void* data, size_t size) {
  return pread(fd, data, size, off_t(offset)) == ssize_t(size);
}

// A header field to change in the copy.
struct Patch {
  // Byte offset in the copy, which must lie inside the part copied.
  int64_t offset;
  std::vector<uint8_t> bytes;
};

// What a repair changes: fields, the length the file is cut to (-1: kept) and bytes put after it.
struct Plan {
  std::vector<Patch> patches;
  // The copy's length when not negative; RepairUnfinished still caps it at the file size.
  int64_t truncateTo = -1;
  // Written right after the copied part, at the cut length.
  std::vector<uint8_t> tail;
};

// Builds a patch holding `value` in `bytes` big-endian bytes, as the AIFF and CAF size fields are
// stored.
Patch be(int64_t offset, uint64_t value, int bytes) {
  Patch p{offset, std::vector<uint8_t>(size_t(bytes))};
  putBE(p.bytes.data(), value, bytes);
  return p;
}

Patch le(int64_t offset, uint64_t value, int bytes) {
  Patch p{offset, std::vector<uint8_t>(size_t(bytes))};
  putLE(p.bytes.data(), value, bytes);
  return p;
}

// Whether a chunk header (4 printable characters, then a size that fits) sits at `pos`.
bool chunkAt(int fd, int64_t pos, int64_t fileSize, bool littleEndian) {
  // Checks what follows a data chunk's declared end: if that end points into samples, four bytes
  // of audio are seldom all printable with a size that fits, so the declared size is taken as
  // wrong.
  uint8_t head[8];
  if (pos + 8 > fileSize || !readAt(fd, pos, head, 8)) return false;
  for (int i = 0; i < 4; ++i)
    if (head[i] < 0x20 || head[i] > 0x7e) return false;
  const int64_t size = int64_t(littleEndian ? getLE(head + 4, 4) : getBE(head + 4, 4));
  return pos + 8 + size <= fileSize;
}

// Largest value of a 32-bit size field; a size equal to it is never trusted as the data's length.
constexpr int64_t k32BitLimit = 0xFFFFFFFFll;

// WAVE: the RIFF size and the data chunk's size for the data present.
std::optional<Plan> planWave(int fd, int64_t fileSize) {
  // Walks at most 64 chunks from offset 12, past "RIFF", its size and "WAVE". blockAlign comes
  // from the fmt chunk (its 2 bytes at offset 12) so the data is cut at a whole frame.
  uint8_t head[12];
  int64_t pos = 12, blockAlign = 1, riffDeclared = 0;
  if (!readAt(fd, 0, head, 12)) return std::nullopt;
  riffDeclared = int64_t(getLE(head + 4, 4));
  for (int guard = 0; guard < 64; ++guard) {
    if (!readAt(fd, pos, head, 8)) return std::nullopt;
    const int64_t size = int64_t(getLE(head + 4, 4));
    if (std::memcmp(head, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (readAt(fd, pos + 8, fmt, 16)) blockAlign = std::max<int64_t>(1, int64_t(getLE(fmt + 12, 2)));
    }
    if (std::memcmp(head, "data", 4) == 0) {
      const int64_t start = pos + 8;
      const int64_t present = fileSize - start;
      const int64_t end = start + size + (size & 1);
      Plan plan;
      // Repairs when the data size is all ones, runs past the file, or ends where no chunk begins.
      // Example: a 44-byte header (start 44), 1003 bytes present, blockAlign 4: data 1000, file
      // cut to 1044, RIFF size 1036. Chunks after the data are cut with it.
      if (size == k32BitLimit || size > present || (end < fileSize && !chunkAt(fd, end, fileSize, true))) {
        // The rounded length is also capped so both 32-bit size fields still hold it.
        const int64_t data = std::min(present / blockAlign * blockAlign, (k32BitLimit - 36) / blockAlign * blockAlign);
        plan.patches.push_back(le(pos + 4, uint64_t(data), 4));
        plan.truncateTo = start + data;
        plan.patches.push_back(le(4, uint64_t(start + data - 8), 4));
      } else if (riffDeclared != std::min(k32BitLimit, fileSize - 8)) {
        plan.patches.push_back(le(4, uint64_t(std::min(k32BitLimit, fileSize - 8)), 4));
      }
      return plan;
    }
    // Chunks are padded to an even length; the pad byte is not in the size.
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// AIFF/AIFC: the FORM size, the frame count and the SSND chunk's size for the data present.
std::optional<Plan> planAiff(int fd, int64_t fileSize) {
  // The same walk in big-endian. COMM holds channels (2 bytes), the frame count (4) and the sample
  // size (2) in that order, then for AIFC a compression type at 18.
  uint8_t head[12];
  if (!readAt(fd, 0, head, 12)) return std::nullopt;
  const int64_t formDeclared = int64_t(getBE(head + 4, 4));
  // The frame count of COMM counts blocks: sample frames for PCM, packets for IMA4.
  int64_t pos = 12, commFrames = -1, blockAlign = 1;
  uint32_t declaredFrames = 0;
  for (int guard = 0; guard < 64; ++guard) {
    if (!readAt(fd, pos, head, 8)) return std::nullopt;
    const int64_t size = int64_t(getBE(head + 4, 4));
    if (std::memcmp(head, "COMM", 4) == 0) {
      // Zeroed so a COMM shorter than 22 bytes leaves its missing fields at 0.
      uint8_t comm[22] = {};
      if (!readAt(fd, pos + 8, comm, std::min<size_t>(22, size_t(size)))) return std::nullopt;
      const int64_t channels = int64_t(getBE(comm, 2));
      const int64_t bits = int64_t(getBE(comm + 6, 2));
      // File offset of the frame count, patched later.
      commFrames = pos + 8 + 2;
      declaredFrames = uint32_t(getBE(comm + 2, 4));
      // Example: 2 channels of 16 bits give 4 bytes a frame; ima4 packs 34 bytes a channel per
      // packet, so stereo gives 68.
      blockAlign = std::max<int64_t>(1, channels * ((bits + 7) / 8));
      if (size >= 22 && std::memcmp(comm + 18, "ima4", 4) == 0) blockAlign = std::max<int64_t>(1, channels * 34);
    }
    if (std::memcmp(head, "SSND", 4) == 0) {
      const int64_t start = pos + 16;  // chunk header, offset and block size
      // SSND's size includes its 8 bytes of offset and block size.
      const int64_t declared = size - 8;
      const int64_t present = fileSize - start;
      const int64_t end = pos + 8 + size + (size & 1);
      Plan plan;
      if (declared < 0 || size == k32BitLimit || declared > present ||
          (end < fileSize && !chunkAt(fd, end, fileSize, false))) {
        // Example: stereo 16-bit with 1002 bytes present: data 1000, SSND size 1008, 250 frames,
        // file cut after the data.
        const int64_t data = std::min(present / blockAlign * blockAlign, (k32BitLimit - 64) / blockAlign * blockAlign);
        plan.patches.push_back(be(pos + 4, uint64_t(data + 8), 4));
        if (commFrames >= 0) plan.patches.push_back(be(commFrames, uint64_t(data / blockAlign), 4));
        plan.patches.push_back(be(4, uint64_t(start + data - 8), 4));
        plan.truncateTo = start + data;
      } else {
        if (formDeclared != std::min(k32BitLimit, fileSize - 8))
          plan.patches.push_back(be(4, uint64_t(std::min(k32BitLimit, fileSize - 8)), 4));
        // Even a size that fits may disagree with the frame count, which is recomputed from the
        // declared sound data.
        const uint32_t frames = uint32_t(declared / blockAlign);
        if (commFrames >= 0 && frames != declaredFrames) plan.patches.push_back(be(commFrames, frames, 4));
      }
      return plan;
    }
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// A CAF packet table at `pos` that describes `dataBytes` bytes of packets (any amount up to
// `pos` - dataStart when dataBytes is negative): the data bytes it describes and its chunk length.
struct TableFound {
  // Sum of the entries: the packet bytes the table describes.
  int64_t dataBytes;
  // Whole chunk with its 12-byte header, as copied into a plan's tail.
  int64_t length;
};
// The pakt chunk has a 12-byte header (type, 8-byte size) and 24 bytes of counts, the packet count
// first; its entries follow at 36. `room` is how many data bytes lie before `pos`, so a table
// cannot describe more than precedes it.
std::optional<TableFound> cafTableAt(int fd, int64_t pos, int64_t fileSize, int64_t dataBytes, int64_t room) {
  uint8_t head[36];
  if (pos + 36 > fileSize || !readAt(fd, pos, head, 36) || std::memcmp(head, "pakt", 4) != 0) return std::nullopt;
  const int64_t size = int64_t(getBE(head + 4, 8));
  const int64_t packets = int64_t(getBE(head + 12, 8));
  if (size < 24 || pos + 12 + size > fileSize || packets < 0) return std::nullopt;
  std::vector<uint8_t> entries(size_t(size - 24));
  if (!entries.empty() && !readAt(fd, pos + 36, entries.data(), entries.size())) return std::nullopt;
  int64_t sum = 0, count = 0, value = 0;
  for (uint8_t b : entries) {
    // Entries are 7-bit groups, most significant first, the high bit set on all but an entry's
    // last byte: 0x81 0x00 reads as 128.
    value = value << 7 | (b & 0x7f);
    if (!(b & 0x80)) {
      sum += value;
      value = 0;
      ++count;
    }
  }
  // The table must be whole: one entry per declared packet.
  if (count != packets || (dataBytes >= 0 && sum != dataBytes) || sum > room) return std::nullopt;
  return TableFound{sum, 12 + size};
}

// CAF with variable packets: keeps the table behind the declared data when it matches; else takes
// the whole table further on that describes the most data (the writer puts each new table past
// the new data before writing that data), cuts what lies between the data it describes and it,
// and sets the data size to match.
std::optional<Plan> planCaf(int fd, int64_t fileSize) {
  uint8_t head[12];
  // Chunks start at 8, after the file header; CAF chunk sizes take 8 bytes.
  int64_t pos = 8, bytesPerPacket = -1;
  for (int guard = 0; guard < 64; ++guard) {
    if (!readAt(fd, pos, head, 12)) return std::nullopt;
    const int64_t size = int64_t(getBE(head + 4, 8));
    if (std::memcmp(head, "desc", 4) == 0) {
      uint8_t desc[32];
      if (!readAt(fd, pos + 12, desc, 32)) return std::nullopt;
      // Bytes per packet sits at 16 in the desc body, after the sample rate, format ID and flags;
      // 0 means packets vary.
      bytesPerPacket = int64_t(getBE(desc + 16, 4));
    }
    if (std::memcmp(head, "data", 4) == 0) {
      const int64_t start = pos + 12 + 4;  // chunk header, then the edit count
      Plan plan;
      if (bytesPerPacket > 0) {  // fixed-size packets need no table: the data runs to the end
        // A size of -1 means the data runs to the end, so only a declared size past the end is cut
        // to whole packets.
        if (size != -1 && start - 4 + size > fileSize) {
          const int64_t data = (fileSize - start) / bytesPerPacket * bytesPerPacket;
          plan.patches.push_back(be(pos + 4, uint64_t(data + 4), 8));
          plan.truncateTo = start + data;
        }
        return plan;
      }
      // Declared data followed by a table describing exactly it is finished; the empty plan leaves
      // the file untouched.
      if (size >= 4 && start - 4 + size <= fileSize && cafTableAt(fd, start - 4 + size, fileSize, size - 4, size - 4))
        return plan;
      std::optional<TableFound> best;
      int64_t bestAt = -1;
      std::vector<uint8_t> block(1 << 16);
      // Scans for "pakt" in 64 KiB blocks that overlap by 3 bytes, so a tag across a block
      // boundary is still found; positions in a block's last 3 bytes are checked only in the next
      // block.
      for (int64_t at = start; at < fileSize;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(block.size()), fileSize - at));
        if (!readAt(fd, at, block.data(), n)) break;
        for (size_t i = 0; i + 4 <= n; ++i) {
          if (std::memcmp(block.data() + i, "pakt", 4) != 0) continue;
          const int64_t candidate = at + int64_t(i);
          auto found = cafTableAt(fd, candidate, fileSize, -1, candidate - start);
          // Example: data at 100 and a table at 5100 describing 4800 bytes: the file is cut at
          // 4900, dropping the 200 bytes of a write cut short, the table goes after, and the data
          // size becomes 4804 with the edit count.
          if (found && (!best || found->dataBytes > best->dataBytes)) {
            best = found;
            bestAt = candidate;
          }
        }
        if (n < 4) break;
        at += int64_t(n) - 3;
      }
      if (!best) return std::nullopt;
      plan.patches.push_back(be(pos + 4, uint64_t(best->dataBytes + 4), 8));
      plan.truncateTo = start + best->dataBytes;
      plan.tail.resize(size_t(best->length));
      if (!readAt(fd, bestAt, plan.tail.data(), plan.tail.size())) return std::nullopt;
      return plan;
    }
    // A non-data chunk of size -1 cannot be stepped over.
    if (size < 0) return std::nullopt;
    pos += 12 + size;
  }
  return std::nullopt;
}

// Whether the MPEG-4 file has movie fragments at its top level.
bool hasFragments(int fd, int64_t fileSize) {
  // Walks top-level boxes only; a 32-bit size of 1 means a 64-bit size follows the type, and 0
  // means the box runs to the end.
  int64_t pos = 0;
  uint8_t head[16];
  for (int guard = 0; guard < 1 << 20 && pos + 8 <= fileSize; ++guard) {
    if (!readAt(fd, pos, head, 8)) return false;
    int64_t size = int64_t(getBE(head, 4));
    if (size == 1) {
      if (!readAt(fd, pos + 8, head + 8, 8)) return false;
      size = int64_t(getBE(head + 8, 8));
    } else if (size == 0) {
      size = fileSize - pos;
    }
    if (std::memcmp(head + 4, "moof", 4) == 0) return true;
    // A size below 8 would not advance, so the walk stops there.
    if (size < 8) return false;
    pos += size;
  }
  return false;
}

// A temporary file beside `path`, created with path's permissions; one that is not renamed into
// place is removed.
struct TempFile {
  // Empty when no temporary file was made; the destructor then does nothing.
  std::string path;
  UniqueFd fd;
  bool keep = false;
  // Only a file renamed into place is marked finished; any early return discards the copy.
  ~TempFile() {
    if (path.empty()) return;
    if (keep)
      TemporaryFiles::finished(path);
    else
      TemporaryFiles::discard(path);
  }
};

bool makeTemp(const std::string& path, mode_t mode, TempFile& temp) {
  // The extension goes last too: muxers check it.
  const std::string ext = std::filesystem::path(path).extension().string();
  int fd = TemporaryFiles::create(path, ext, temp.path);
  if (fd < 0) return false;
  temp.fd.reset(fd);
  // Copies the original's permission bits, special bits included.
  fchmod(fd, mode & 07777);
  return true;
}

// Copies the first `length` bytes. copy_file_range moves `in` and `out` itself, so when the kernel
// cannot copy here the pread/pwrite loop resumes where it stopped. A source that ends before
// `length` fails.
bool copyAll(int from, int to, int64_t length) {
  off_t in = 0, out = 0;
  while (in < length) {
    ssize_t n = copy_file_range(from, &in, to, &out, size_t(length - in), 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL)) break;
    if (n <= 0) return n == 0 ? in >= length : false;
  }
  std::vector<uint8_t> buffer(1 << 16);
  while (in < length) {
    ssize_t n = pread(from, buffer.data(), size_t(std::min<int64_t>(int64_t(buffer.size()), length - in)), in);
    if (n <= 0) return false;
    if (pwrite(to, buffer.data(), size_t(n), out) != n) return false;
    in += n;
    out += n;
  }
  return true;
}

// Puts the finished temporary file in place of `path`, with the given times.
bool replaceWith(TempFile& temp, const std::string& path, const struct stat* times) {
  // The times are set after every write, which would change them, and before the sync so they
  // reach the disk with the data.
  if (times) {
    const timespec t[2] = {times->st_atim, times->st_mtim};
    if (futimens(temp.fd.get(), t) != 0) return false;
  }
  if (fsync(temp.fd.get()) != 0) return false;
  // rename replaces `path` in one step; a reader sees the old file or the new one, never a part.
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return false;
  temp.keep = true;
  return true;
}

// Lowercased so ".M4A" selects the same muxer as ".m4a".
std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// Remuxes the best audio stream into an unfragmented file of the same kind and puts it in place of
// `path`; any failure leaves `path` as it was and puts the reason in `error`.
bool AudioFileDefragment(const std::string& path, bool keepModificationTime, std::string* error) {
  auto failed = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed(std::strerror(errno));
  std::string why;
  ffmpeg::InputContext in = ffmpeg::openInput(path, &why);
  if (!in) return failed(why);
  const int streamIndex = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (streamIndex < 0) return failed(ffmpeg::errorText(streamIndex));
  TempFile temp;
  if (!makeTemp(path, st.st_mode, temp)) return failed(std::strerror(errno));
  // "ipod" is FFmpeg's muxer for M4A, "mp4" its plain MPEG-4 one.
  const char* muxer = lowerExtension(path) == ".m4a" ? "ipod" : "mp4";
  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, temp.path.c_str());
  ffmpeg::OutputContext out(raw);
  if (rc < 0 || !out) return failed(ffmpeg::errorText(rc < 0 ? rc : AVERROR(ENOMEM)));
  AVStream* source = in->streams[streamIndex];
  AVStream* stream = avformat_new_stream(out.get(), nullptr);
  if (!stream) return failed(ffmpeg::errorText(AVERROR(ENOMEM)));
  if ((rc = avcodec_parameters_copy(stream->codecpar, source->codecpar)) < 0) return failed(ffmpeg::errorText(rc));
  // Cleared so the muxer picks the tag its container uses for the codec.
  stream->codecpar->codec_tag = 0;
  stream->time_base = source->time_base;
  av_dict_copy(&out->metadata, in->metadata, 0);
  av_dict_copy(&stream->metadata, source->metadata, 0);
  if ((rc = avio_open(&out->pb, temp.path.c_str(), AVIO_FLAG_WRITE)) < 0) return failed(ffmpeg::errorText(rc));
  if ((rc = avformat_write_header(out.get(), nullptr)) < 0) return failed(ffmpeg::errorText(rc));
  ffmpeg::Packet pkt(av_packet_alloc());
  if (!pkt) return failed(ffmpeg::errorText(AVERROR(ENOMEM)));
  int64_t copied = 0;
  // A take cut by a kill ends inside its last fragment: what reads back whole is kept.
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == streamIndex && !(pkt->flags & AV_PKT_FLAG_CORRUPT) && pkt->size > 0) {
      // The output holds only this stream, at index 0.
      pkt->stream_index = 0;
      av_packet_rescale_ts(pkt.get(), source->time_base, stream->time_base);
      // The input's byte position means nothing in the new file.
      pkt->pos = -1;
      if ((rc = av_write_frame(out.get(), pkt.get())) < 0) return failed(ffmpeg::errorText(rc));
      ++copied;
    }
    av_packet_unref(pkt.get());
  }
  // A file with no whole packet is not replaced.
  if (copied == 0) return failed("no readable audio");
  // The trailer writes the index of the unfragmented file.
  if ((rc = av_write_trailer(out.get())) < 0) return failed(ffmpeg::errorText(rc));
  // Closed before the sync and rename so every buffered byte is in the file.
  if ((rc = avio_closep(&out->pb)) < 0) return failed(ffmpeg::errorText(rc));
  if (!replaceWith(temp, path, keepModificationTime ? &st : nullptr)) return failed(std::strerror(errno));
  return true;
}

AudioFileRepairResult AudioFileRepairUnfinished(const std::string& path) {
  // Read-only: the original is only read, and the copy replaces it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return AudioFileRepairResult::Untouched;
  // The writer of a take holds this lock for as long as it writes.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return AudioFileRepairResult::Busy;
  struct stat st {};
  // Fewer than 12 bytes cannot hold a header this code tells apart.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 12) return AudioFileRepairResult::Untouched;
  const int64_t fileSize = st.st_size;
  // Every take of a library never checked comes here at its first launch, mostly to find it
  // finished: only the header's pages are read, without the kernel's read-ahead of the samples.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM);
  uint8_t magic[12];
  if (!readAt(fd.get(), 0, magic, 12)) return AudioFileRepairResult::Untouched;
  auto failed = [&](const std::string& why) {
    NSLog("Cannot repair the unfinished take %@: %@", path, why);
    return AudioFileRepairResult::Failed;
  };

  // MPEG-4 is recognised by its ftyp box at offset 4; only fragmented ones are changed.
  if (std::memcmp(magic + 4, "ftyp", 4) == 0) {
    if (!hasFragments(fd.get(), fileSize)) return AudioFileRepairResult::Untouched;
    std::string error;
    if (!AudioFileDefragment(path, true, &error)) return failed(error);
    return AudioFileRepairResult::Repaired;
  }
  std::optional<Plan> plan;
  if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0)
    plan = planWave(fd.get(), fileSize);
  else if (std::memcmp(magic, "FORM", 4) == 0 &&
           (std::memcmp(magic + 8, "AIFF", 4) == 0 || std::memcmp(magic + 8, "AIFC", 4) == 0))
    plan = planAiff(fd.get(), fileSize);
  else if (std::memcmp(magic, "caff", 4) == 0)
    plan = planCaf(fd.get(), fileSize);
  else
    return AudioFileRepairResult::Untouched;
  if (!plan) return failed("its header cannot be read or no packet table was found");
  // Nothing to change: a finished take is left alone.
  if (plan->patches.empty() && plan->truncateTo < 0 && plan->tail.empty()) return AudioFileRepairResult::Untouched;

  TempFile temp;
  if (!makeTemp(path, st.st_mode, temp)) return failed(std::strerror(errno));
  // A cut past the end keeps the whole file.
  const int64_t length = plan->truncateTo >= 0 ? std::min(plan->truncateTo, fileSize) : fileSize;
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // the copy reads it all
  // copyAll may fail without setting errno (a source that ended early), hence EIO.
  if (!copyAll(fd.get(), temp.fd.get(), length)) return failed(std::strerror(errno ? errno : EIO));
  for (const Patch& p : plan->patches)
    if (pwrite(temp.fd.get(), p.bytes.data(), p.bytes.size(), off_t(p.offset)) != ssize_t(p.bytes.size()))
      return failed(std::strerror(errno));
  if (!plan->tail.empty() &&
      pwrite(temp.fd.get(), plan->tail.data(), plan->tail.size(), off_t(length)) != ssize_t(plan->tail.size()))
    return failed(std::strerror(errno));
  // The original's times are kept, so a repaired take keeps the date it was recorded.
  if (!replaceWith(temp, path, &st)) return failed(std::strerror(errno));
  return AudioFileRepairResult::Repaired;
}
