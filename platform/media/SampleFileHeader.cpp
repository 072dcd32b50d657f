#include "platform/media/SampleFileHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Reads a file's chunk headers with as few system calls as it can: the first bytes in one read,
// later ones (a chunk beyond them) one read each. The file is marked as read at random so that
// the kernel reads ahead no samples behind the header: on a first launch over files whose pages
// are not cached that read-ahead is most of the cost.
class HeaderBytes {
 public:
  explicit HeaderBytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    size_ = st.st_size;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
    const ssize_t n = ::pread(fd_, head_, sizeof head_, 0);
    headBytes_ = n > 0 ? n : 0;
  }
  ~HeaderBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeaderBytes(const HeaderBytes&) = delete;
  HeaderBytes& operator=(const HeaderBytes&) = delete;

  int64_t size() const { return size_; }
  // Copies `n` bytes at `offset` into `out`; false when the file ends before them.
  bool read(int64_t offset, void* out, size_t n) {
    if (offset < 0 || n > uint64_t(size_) || offset > size_ - int64_t(n)) return false;
    if (offset + int64_t(n) <= headBytes_) {
      std::memcpy(out, head_ + offset, n);
      return true;
    }
    return ::pread(fd_, out, n, offset) == ssize_t(n);
  }

 private:
  int fd_;
  int64_t size_ = 0;
  unsigned char head_[4096];
  int64_t headBytes_ = 0;
};

uint16_t le16(const unsigned char* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t le32(const unsigned char* b) { return uint32_t(le16(b)) | uint32_t(le16(b + 2)) << 16; }
uint16_t be16(const unsigned char* b) { return uint16_t(b[0] << 8 | b[1]); }
uint32_t be32(const unsigned char* b) { return uint32_t(be16(b)) << 16 | be16(b + 2); }
uint64_t be64(const unsigned char* b) { return uint64_t(be32(b)) << 32 | be32(b + 4); }
bool is(const unsigned char* b, const char* id) { return std::memcmp(b, id, 4) == 0; }

// What the header says of the sample data.
struct Layout {
  int64_t dataStart = -1;        // file offset of the first sample block
  int64_t statedBytes = -1;      // bytes of sample data the header states; -1: up to the end of the file
  int64_t statedFrames = -1;     // frames the header states besides, where it does; -1: none
  uint32_t blockBytes = 0;       // bytes of one block of samples (all channels)
  uint32_t blockFrames = 0;      // frames one block holds
  uint32_t rate = 0;             // frames a second
};

std::optional<double> secondsOf(const Layout& l, int64_t fileSize) {
  if (l.dataStart < 0 || l.dataStart > fileSize || l.blockBytes == 0 || l.blockFrames == 0 || l.rate == 0)
    return std::nullopt;
  int64_t bytes = fileSize - l.dataStart;
  if (l.statedBytes >= 0) bytes = std::min(bytes, l.statedBytes);
  int64_t frames = bytes / l.blockBytes * l.blockFrames;
  if (l.statedFrames >= 0) frames = std::min(frames, l.statedFrames);
  return double(frames) / l.rate;
}

// RIFF WAVE: a "fmt " chunk (format tag, channels, rate, block size) and a "data" chunk; chunks
// are padded to an even size. A data size of 0 or 0xFFFFFFFF is a header never finished: the data
// then runs to the end of the file.
std::optional<double> waveDuration(HeaderBytes& file) {
  Layout l;
  bool format = false;
  int64_t at = 12;
  unsigned char chunk[8];
  while ((!format || l.dataStart < 0) && file.read(at, chunk, 8)) {
    const int64_t size = le32(chunk + 4);
    if (is(chunk, "fmt ")) {
      unsigned char fmt[40] = {};
      if (size < 16 || !file.read(at + 8, fmt, size_t(std::min<int64_t>(size, 40)))) return std::nullopt;
      uint16_t tag = le16(fmt);
      // WAVE_FORMAT_EXTENSIBLE names the codec by the first two bytes of its sub-format.
      if (tag == 0xFFFE) tag = size >= 40 ? le16(fmt + 24) : 0;
      const uint16_t channels = le16(fmt + 2), blockAlign = le16(fmt + 12), bits = le16(fmt + 14);
      // Integer PCM, IEEE float, A-law, µ-law: one frame a block.
      const bool sampleCodec = tag == 1 || tag == 3 || tag == 6 || tag == 7;
      if (!sampleCodec || channels == 0 || bits == 0) return std::nullopt;
      l.rate = le32(fmt + 4);
      l.blockBytes = blockAlign;
      l.blockFrames = 1;
      format = true;
    } else if (is(chunk, "data")) {
      l.dataStart = at + 8;
      l.statedBytes = size == 0 || size == 0xFFFFFFFF ? -1 : size;
    }
    at += 8 + size + (size & 1);
  }
  if (!format) return std::nullopt;
  return secondsOf(l, file.size());
}

// The 80-bit extended-precision rate of an AIFF COMM chunk, rounded to whole frames a second.
uint32_t extendedRate(const unsigned char* b) {
  const int exponent = int(be16(b) & 0x7FFF) - 16383 - 63;
  const uint64_t mantissa = be64(b + 2);
  if ((b[0] & 0x80) || exponent < -63 || exponent > 0) return 0;
  const uint64_t rate = exponent == 0 ? mantissa : (mantissa + (uint64_t(1) << (-exponent - 1))) >> -exponent;
  return rate <= UINT32_MAX ? uint32_t(rate) : 0;
}

// AIFF and AIFC: a COMM chunk (channels, frames, sample size, rate and, in AIFC, the codec) and an
// SSND chunk (an offset to the first block, then the samples); big-endian sizes, padded to even.
std::optional<double> aiffDuration(HeaderBytes& file, bool compressed) {
  Layout l;
  bool common = false;
  int64_t at = 12;
  unsigned char chunk[8];
  while ((!common || l.dataStart < 0) && file.read(at, chunk, 8)) {
    const int64_t size = be32(chunk + 4);
    if (is(chunk, "COMM")) {
      unsigned char comm[22] = {};
      if (size < (compressed ? 22 : 18) || !file.read(at + 8, comm, compressed ? 22 : 18)) return std::nullopt;
      const uint32_t channels = be16(comm), bits = be16(comm + 6);
      uint32_t sampleBytes = (bits + 7) / 8;
      l.statedFrames = be32(comm + 2);
      l.rate = extendedRate(comm + 8);
      l.blockFrames = 1;
      if (compressed) {
        const unsigned char* codec = comm + 18;
        if (is(codec, "fl32") || is(codec, "FL32")) {
          sampleBytes = 4;
        } else if (is(codec, "fl64") || is(codec, "FL64")) {
          sampleBytes = 8;
        } else if (is(codec, "alaw") || is(codec, "ALAW") || is(codec, "ulaw") || is(codec, "ULAW")) {
          sampleBytes = 1;
        } else if (is(codec, "ima4")) {
          // Blocks of 34 bytes a channel for 64 frames; the COMM chunk counts blocks.
          sampleBytes = 34;
          l.blockFrames = 64;
          l.statedFrames *= 64;
        } else if (!is(codec, "NONE") && !is(codec, "sowt") && !is(codec, "twos")) {
          return std::nullopt;
        }
      }
      if (channels == 0 || sampleBytes == 0) return std::nullopt;
      l.blockBytes = channels * sampleBytes;
      common = true;
    } else if (is(chunk, "SSND")) {
      unsigned char offset[4];
      if (!file.read(at + 8, offset, 4)) return std::nullopt;
      l.dataStart = at + 16 + be32(offset);
      l.statedBytes = std::max<int64_t>(0, size - 8 - be32(offset));
    }
    at += 8 + size + (size & 1);
  }
  if (!common) return std::nullopt;
  return secondsOf(l, file.size());
}

// CAF: a "desc" chunk (rate as a double, codec, bytes and frames a packet) and a "data" chunk (an
// edit count, then the packets; a size of -1 runs to the end of the file); 64-bit big-endian
// sizes, no padding. Only codecs with packets of one size and one length are measured here.
std::optional<double> cafDuration(HeaderBytes& file) {
  Layout l;
  bool description = false;
  int64_t at = 8;
  unsigned char chunk[12];
  while ((!description || l.dataStart < 0) && file.read(at, chunk, 12)) {
    const int64_t size = int64_t(be64(chunk + 4));
    if (is(chunk, "desc")) {
      unsigned char desc[32];
      if (size < 32 || !file.read(at + 12, desc, 32)) return std::nullopt;
      uint64_t bits = be64(desc);
      double rate;
      std::memcpy(&rate, &bits, sizeof rate);
      const unsigned char* codec = desc + 8;
      if (!(is(codec, "lpcm") || is(codec, "alaw") || is(codec, "ulaw") || is(codec, "ima4"))) return std::nullopt;
      if (!(rate >= 1 && rate <= UINT32_MAX)) return std::nullopt;
      l.rate = uint32_t(rate);
      l.blockBytes = be32(desc + 16);
      l.blockFrames = be32(desc + 20);
      description = true;
    } else if (is(chunk, "data")) {
      l.dataStart = at + 16;
      l.statedBytes = size < 0 ? -1 : std::max<int64_t>(0, size - 4);
      if (size < 0) break;  // the data runs to the end: no chunk follows
    }
    if (size < 0) return std::nullopt;
    at += 12 + size;
  }
  if (!description) return std::nullopt;
  return secondsOf(l, file.size());
}

}  // namespace

std::optional<double> SampleFileHeader::durationOfFile(const std::string& path) {
  HeaderBytes file(path);
  unsigned char head[12];
  if (!file.read(0, head, 12)) return std::nullopt;
  if (is(head, "RIFF") && is(head + 8, "WAVE")) return waveDuration(file);
  if (is(head, "FORM") && is(head + 8, "AIFF")) return aiffDuration(file, false);
  if (is(head, "FORM") && is(head + 8, "AIFC")) return aiffDuration(file, true);
  if (is(head, "caff") && be16(head + 4) == 1) return cafDuration(file);
  return std::nullopt;
}
