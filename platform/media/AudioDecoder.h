#pragma once
// Decodes the audio of any file libavformat can open into interleaved 32-bit float at a requested
// sample rate and channel count (libswresample converts). The players, the virtual microphone's
// file source and the benchmarks read audio through it.
//
// Faults are told apart from the end of the stream: a packet the codec rejects (other than an ID3
// tag inside an MPEG audio stream, which joined files carry, and a frame at the seam of a raw ADTS
// or MPEG audio stream joined from others, which is skipped), a read error, or a
// stream that ends clearly before the length its container declares (a cut-off file) all end
// reading with Status::Error and a message, never with Status::EndOfFile. A stream that falls
// short of the declared length by less than its last packet is whole: other programs' writers
// count the last packet as full where it holds fewer frames (an ALAC CAF's packet table).
//
// AMR files are read by AmrReader (opencore-amr): FFmpeg's decoder stops at the first
// comfort-noise frame.
//
// Threads: one thread at a time (the owner's, or a device thread under the owner's lock). read()
// allocates inside FFmpeg while decoding; the conversion buffer grows only to the largest frame.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class AmrReader;

class AudioDecoder {
 public:
  enum class Status { Ok, EndOfFile, Error };
  // The samples read() and readInterleaved() hand out. Integers are signed, native-endian and
  // left-aligned in their width (24-bit sources come as Int32 holding the sample times 256), so
  // an integer source read at its own width, rate and channel count is copied unchanged.
  enum class SampleType { Float32, Int16, Int32 };

  AudioDecoder();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Opens the file's best audio stream. sampleRate 0 or channels 0 keep the file's own. False when
  // the file cannot be opened or has no decodable audio; errorMessage() tells why (not logged:
  // the caller logs at its boundary).
  bool open(const std::string& path, double sampleRate = 0, uint32_t channels = 0);
  // Takes effect at the next open (Float32 until set).
  void setSampleType(SampleType type) { sampleType_ = type; }
  // Takes effect at the next open (true until set): whether the length of a raw stream that states
  // none is measured (see duration()); the measuring decoder itself opens without.
  void setMeasuresLength(bool measures) { measuresLength_ = measures; }
  void close();
  bool isOpen() const { return format_ != nullptr || amr_ != nullptr; }

  // The output format.
  double sampleRate() const { return outRate_; }
  uint32_t channels() const { return outChannels_; }
  // The stream as stored.
  double sourceSampleRate() const { return srcRate_; }
  uint32_t sourceChannels() const { return srcChannels_; }
  // Seconds the container declares (0 when it declares none), bounded by the data the file really
  // holds (AudioDurationProbe's rules: a PCM file cut short, an MP3 cut under its Xing header or
  // joined from others behind it, a WAVE, AIFF or CAF file's data chunk with bytes after it). A
  // raw ADTS or MPEG audio stream without a stated length: what it decodes to, once measured (by
  // the library, or on a thread the open starts); the estimate from its bit rate until then.
  double duration() const;
  bool hasVideo() const { return hasVideo_; }

  // Writes up to `maxFrames` frames into `out`; returns the frames written. Fewer than asked only
  // at the end of the stream or on an error: status() then says which.
  // read() needs the Float32 sample type; readInterleaved() writes frames of the type set.
  size_t read(float* out, size_t maxFrames);
  size_t readInterleaved(void* out, size_t maxFrames);
  Status status() const { return status_; }
  const std::string& errorMessage() const { return error_; }

  // Moves so that the next read starts at `seconds` (sample-accurate; clamped at 0). A position
  // past the end reads as the end. False when the stream cannot seek (status() is then Error).
  bool seek(double seconds);
  // Seconds of output read so far, counted from the start of the stream.
  double position() const { return double(outFramesRead_) / outRate_; }

 private:
  bool fail(const std::string& message);
  // Sets the resampler up for the format of frame_; the resampler in use is drained first, so a
  // stream whose layout, rate or sample format changes midway loses nothing at the change.
  bool openResampler();
  // Whether frame_ differs from the input the resampler was set up for.
  bool resamplerFits() const;
  // Decodes at least one more frame into pending_; false at the end or on an error.
  bool decodeMore();
  void appendConverted(AVFrame* frame);
  // Whether `packet` is the file's last and breaks off inside its frame.
  bool endsInsideItsFrame(const AVPacket* packet) const;
  // Whether `packet` of an MPEG audio stream is an ID3 tag (MP3 files joined end to end carry the
  // later files' tags inside the stream): it is skipped, where other undecodable data is a fault.
  bool isTagInsideTheStream(const AVPacket* packet) const;
  // Whether the decode error `rc` is a frame of a joined raw stream to skip (then counted).
  bool skipsRejected(int rc);
  bool openAmr(const std::string& path);
  bool decodeMoreAmr();
  bool seekAmr(double seconds);

  std::unique_ptr<AmrReader> amr_;  // set for an AMR file, instead of the FFmpeg contexts
  // The length of a raw stream being measured off the opening thread; stopped and joined by close().
  struct Measure {
    std::atomic<bool> stop{false};
    std::atomic<double> seconds{0};
    std::thread thread;
  };
  std::unique_ptr<Measure> measure_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  struct ResamplerInput {
    int format = -1;
    int rate = 0;
    int channels = 0;
    int order = 0;
    uint64_t mask = 0;
    bool operator==(const ResamplerInput&) const = default;
  };
  ResamplerInput swrInput_;  // what swr_ converts from
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  double srcRate_ = 0;
  uint32_t srcChannels_ = 0;
  double outRate_ = 0;
  uint32_t outChannels_ = 0;
  double duration_ = 0;
  double declaredDuration_ = 0;  // as the container states it: the cut-off check holds it against the stream
  bool hasVideo_ = false;
  bool demuxEnded_ = false;
  bool heldPacket_ = false;  // packet_ holds a packet read ahead, to be decoded next
  double lastPacketSeconds_ = 0;  // what the container says the last packet read holds
  int64_t lastPacketPts_ = INT64_MIN;  // its time stamp (INT64_MIN: none yet)
  bool cutOff_ = false;  // the container claims more sound data than the file holds
  bool joinedStream_ = false;  // a raw ADTS or MPEG audio stream: frames at seams may be rejected
  uint64_t rejectedFrames_ = 0;
  Status status_ = Status::Ok;
  std::string error_;

  SampleType sampleType_ = SampleType::Float32;
  bool measuresLength_ = true;
  size_t frameBytes_ = 0;         // bytes of one output frame
  std::vector<uint8_t> pending_;  // converted frames not yet read
  size_t pendingRead_ = 0;        // bytes of pending_ already handed out
  uint64_t outFramesRead_ = 0;  // output frames handed out since the start of the stream
  uint64_t outFramesMade_ = 0;  // output frames converted since the start of the stream
  int64_t skipFrames_ = 0;      // output frames to drop after a seek
};
