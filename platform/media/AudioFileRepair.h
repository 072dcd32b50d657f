#pragma once
// Repair of takes that a killed recorder left unfinished, so that strict readers accept them and
// tags (markers) can be written into them:
//  - WAVE, AIFF, AIFC whose size fields do not cover the audio on disk (the last write, or all of
//    it when the sizes were never written): the sizes are set to the whole frames present;
//  - CAF whose packet table is missing behind the data: the newest whole table written further
//    on is taken and the data size set to match;
//  - M4A/MPEG-4 still in fragments (no final index): rewritten as one ordinary file.
// A repair works on a temporary copy in the same folder (".NAME.tmp-XXXXXX.EXT"), which replaces the
// file by a rename, so the file is never half repaired; the result keeps the file's permissions
// and modification time (the lists and the calendar order by it). A file that is being written
// (the writer holds its lock) is left alone; so is a file that cannot be repaired (one log line).
//
// Threads: any thread; blocking file I/O. Two repairs of one file at a time are kept apart by the
// same lock.
#include <string>

enum class AudioFileRepairResult {
  Untouched,  // a finished file, or not a take this repair knows
  Repaired,
  Busy,       // being written: left alone
  Failed,     // could not be repaired: left untouched (logged)
};

AudioFileRepairResult AudioFileRepairUnfinished(const std::string& path);

// Rewrites the fragmented MPEG-4 file at `path` as one ordinary file with the same audio and
// metadata (temporary copy, then rename). keepModificationTime: the result keeps the file's time.
// False with `error` set when nothing readable could be copied; the file is then untouched.
bool AudioFileDefragment(const std::string& path, bool keepModificationTime, std::string* error);
