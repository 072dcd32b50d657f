#pragma once
// Audio files by packets: create (erasing an existing file when asked), write packets, set the
// magic cookie and the info dictionary, open for reading, read the data format, packet count,
// packet size bound and packet data, close. Over libavformat for M4A, ADTS, MPEG-4, CAF, AIFC,
// AIFF and WAVE (reading: any file libavformat opens).
//
// Writing: the container header is written with the first packets (or at close), so the magic
// cookie set after creation still reaches it. Unless the file is created with
// kAudioFileFlags_BufferedWrites, every AudioFileWritePackets call goes to disk at once (nothing
// stays in a user-space buffer), so a take survives its process:
//  - WAVE, AIFF/AIFC: the size fields are rewritten after every write.
//  - ADTS: a stream of self-describing frames; nothing to finalise.
//  - CAF with variable-size packets (ALAC): the packet table follows the data and is rewritten
//    after every write; the new table is put behind the new data before that data overwrites the
//    old one, so a packet table is always on disk (while a write is smaller than the table, the
//    old order stands: data, then table).
//  - M4A/MPEG-4: fragmented (an empty index up front, one fragment per write); closing turns the
//    fragments into one ordinary file (AudioFileDefragment), so tag writers and players that
//    know no fragments read it.
// The file is locked (flock) while it is written, so AudioFileRepairUnfinished leaves it alone.
// WAVE and CAF are written bit-exactly (no encoder tag of FFmpeg's own).
//
// Threads: one file is used by one thread at a time (the recorders write from the queue's thread
// and close from the main thread after the queue stopped).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/media/CoreAudioTypes.h"

struct OpaqueAudioFileID;
using AudioFileID = OpaqueAudioFileID*;
using AudioFilePropertyID = uint32_t;

enum AudioFilePermissions : int8_t {
  kAudioFileReadPermission = 1,
  kAudioFileWritePermission = 2,
  kAudioFileReadWritePermission = 3,
};

inline constexpr uint32_t kAudioFileFlags_EraseFile = 1;
inline constexpr uint32_t kAudioFileFlags_DontPageAlignAudioData = 2;
// For a file that need not survive its process (an edit job's output): writes collect in a large
// buffer, nothing is patched or flushed per write, and M4A/MPEG-4 is written unfragmented with its
// index at the end, so closing finishes it without rewriting it.
inline constexpr uint32_t kAudioFileFlags_BufferedWrites = 4;

inline constexpr AudioFileTypeID kAudioFileAIFFType = kFourCC("AIFF");
inline constexpr AudioFileTypeID kAudioFileAIFCType = kFourCC("AIFC");
inline constexpr AudioFileTypeID kAudioFileWAVEType = kFourCC("WAVE");
inline constexpr AudioFileTypeID kAudioFileMP3Type = kFourCC("MPG3");
inline constexpr AudioFileTypeID kAudioFileAAC_ADTSType = kFourCC("adts");
inline constexpr AudioFileTypeID kAudioFileMPEG4Type = kFourCC("mp4f");
inline constexpr AudioFileTypeID kAudioFileM4AType = kFourCC("m4af");
inline constexpr AudioFileTypeID kAudioFileCAFType = kFourCC("caff");
inline constexpr AudioFileTypeID kAudioFileAMRType = kFourCC("amrf");

// Value: AudioStreamBasicDescription.
inline constexpr AudioFilePropertyID kAudioFilePropertyDataFormat = kFourCC("dfmt");
// Value: the cookie bytes. Writable while the header is not yet written (or with the same bytes).
inline constexpr AudioFilePropertyID kAudioFilePropertyMagicCookieData = kFourCC("mgic");
// Value: uint64_t.
inline constexpr AudioFilePropertyID kAudioFilePropertyAudioDataPacketCount = kFourCC("pcnt");
// Value: uint32_t. The upper bound is the largest packet for variable sizes (read: found by
// scanning the file once), else the fixed packet size.
inline constexpr AudioFilePropertyID kAudioFilePropertyPacketSizeUpperBound = kFourCC("pkub");
inline constexpr AudioFilePropertyID kAudioFilePropertyMaximumPacketSize = kFourCC("psze");
// Value: int32_t; negative for floating-point samples, 0 when the codec has no source depth.
inline constexpr AudioFilePropertyID kAudioFilePropertySourceBitDepth = kFourCC("sbtd");
// Value: uint32_t bits per second.
inline constexpr AudioFilePropertyID kAudioFilePropertyBitRate = kFourCC("brat");
// Value: double seconds.
inline constexpr AudioFilePropertyID kAudioFilePropertyEstimatedDuration = kFourCC("edur");
// Value: AudioFileInfoDictionary* (a pointer, as the property's value is a reference). Set before
// the first packet; written as the container's metadata where it has any.
inline constexpr AudioFilePropertyID kAudioFilePropertyInfoDictionary = kFourCC("info");
// Value: std::vector<uint8_t>* holding JPEG or PNG data. Accepted and kept; the recorders put their
// cover art in with the tag writer once the file is closed (ID3Tags::updateAudioTags).
inline constexpr AudioFilePropertyID kAudioFilePropertyAlbumArtwork = kFourCC("aart");

using AudioFileInfoDictionary = std::map<std::string, std::string>;

inline constexpr OSStatus kAudioFileUnspecifiedError = OSStatus(kFourCC("wht?"));
inline constexpr OSStatus kAudioFileUnsupportedFileTypeError = OSStatus(kFourCC("typ?"));
inline constexpr OSStatus kAudioFileUnsupportedDataFormatError = OSStatus(kFourCC("fmt?"));
inline constexpr OSStatus kAudioFileUnsupportedPropertyError = OSStatus(kFourCC("pty?"));
inline constexpr OSStatus kAudioFileBadPropertySizeError = OSStatus(kFourCC("!siz"));
inline constexpr OSStatus kAudioFilePermissionsError = OSStatus(kFourCC("prm?"));
inline constexpr OSStatus kAudioFileInvalidPacketOffsetError = OSStatus(kFourCC("pck?"));
inline constexpr OSStatus kAudioFileInvalidFileError = OSStatus(kFourCC("dta?"));
inline constexpr OSStatus kAudioFileOperationNotSupportedError = 0x6F703F3F;  // 'op??'
inline constexpr OSStatus kAudioFileNotOpenError = -38;
inline constexpr OSStatus kAudioFileEndOfFileError = -39;
inline constexpr OSStatus kAudioFileFileNotFoundError = -43;

// `path` is a file path (the application's file URLs are paths here).
OSStatus AudioFileCreateWithURL(const std::string& path, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, uint32_t inFlags,
                                AudioFileID* outAudioFile);
// The same; on failure `outReason` (when given) receives the reason in words (FFmpeg's or the
// system's text), which is also logged once here.
OSStatus AudioFileCreateWithURL(const std::string& path, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, uint32_t inFlags,
                                AudioFileID* outAudioFile, std::string* outReason);
// inFileTypeHint 0: the type is found from the content.
OSStatus AudioFileOpenURL(const std::string& path, AudioFilePermissions inPermissions,
                          AudioFileTypeID inFileTypeHint, AudioFileID* outAudioFile);
OSStatus AudioFileClose(AudioFileID inAudioFile);
// From a crash handler, on any thread: async-signal-safe (pwrite and close only, no allocation).
// Brings the size fields up to the data written and closes the file (which releases its lock); the
// handle itself is left to the end of the process (it must not be used or closed afterwards).
OSStatus AudioFileCloseAfterCrash(AudioFileID inAudioFile);

// Packets are written in order: inStartingPacket must be the count written so far. Fixed-size
// formats need no descriptions; variable ones need one per packet.
OSStatus AudioFileWritePackets(AudioFileID inAudioFile, bool inUseCache, uint32_t inNumBytes,
                               const AudioStreamPacketDescription* inPacketDescriptions,
                               int64_t inStartingPacket, uint32_t* ioNumPackets, const void* inBuffer);
// Reads up to *ioNumPackets whole packets and at most *ioNumBytes bytes from inStartingPacket;
// both are set to what was read (0 packets, noErr, at or past the end). Descriptions are filled
// when outPacketDescriptions is given. Reading backwards restarts from the beginning of the file.
OSStatus AudioFileReadPacketData(AudioFileID inAudioFile, bool inUseCache, uint32_t* ioNumBytes,
                                 AudioStreamPacketDescription* outPacketDescriptions,
                                 int64_t inStartingPacket, uint32_t* ioNumPackets, void* outBuffer);

OSStatus AudioFileGetPropertyInfo(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                                  uint32_t* outDataSize, uint32_t* isWritable);
OSStatus AudioFileGetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                              uint32_t* ioDataSize, void* outPropertyData);
OSStatus AudioFileSetProperty(AudioFileID inAudioFile, AudioFilePropertyID inPropertyID,
                              uint32_t inDataSize, const void* inPropertyData);
