#pragma once
// The output file of the recorders that write their own stream (MP3, AMR): a descriptor opened
// once and written with plain write(2) calls, so that the crash hook can close it without
// allocating and a killed process leaves every byte already written on disk.
//
// Threads: create on the main thread; write on the capture thread; close on the main thread or
// from the crash hook (async-signal-safe).
#include <atomic>
#include <cstddef>
#include <string>

class RecordingFile {
 public:
  RecordingFile() = default;
  ~RecordingFile() { close(); }
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Creates the file; never replaces an existing one. 0 or the errno of the failure.
  int create(const std::string& path);
  // Writes every byte (retrying short writes and EINTR). 0 or the errno of the failure.
  int write(const void* data, size_t size);
  // Closes the descriptor once; 0 or the errno of the failure. Async-signal-safe.
  int close();
  bool isOpen() const { return fd_.load() >= 0; }

 private:
  std::atomic<int> fd_{-1};
};
