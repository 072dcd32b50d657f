/*
 * Streams the recording's float PCM into a speech recognition request and writes the final result
 * as a text file. subStart creates the recognizer, the request and the task, and the result
 * callback holds only a weak reference to the editor. subWrite appends each float buffer, and
 * subStop ends the audio. Results come through handleResult, which gives the delegate a one-entry
 * list and writes the file on the final result. Cancelling, errors and final results all set
 * finished_ so the job can end.
 */
#include "audio/EditorToText.h"

#include <filesystem>
#include <fstream>

#include "library/Helper.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLog.h"

// The constructor is private, so instances come only from this factory, Editor being a friend.
std::shared_ptr<Editor> Editor::createTextInstance() { return std::shared_ptr<Editor>(new EditorToText()); }

std::string EditorToText::innerSharingPath() { return MurmelioPaths::temporaryDirectory() + "/sharing"; }

// Unlike innerSharingPath, this creates the folder before returning it.
std::string EditorToText::sharingPath() {
  const std::string path = innerSharingPath();
  Helper::shared().createDirectoryAtPathIfNotExists(path);
  return path;
}

void EditorToText::clearSharingPath() {
  auto& fm = NSFileManager::defaultManager();
  std::string error;
  // A missing folder is not an error; only a failed removal is logged.
  if (fm.fileExistsAtPath(innerSharingPath()) && !fm.removeItemAtPath(innerSharingPath(), &error)) NSLog("%@", error);
}

std::vector<std::shared_ptr<TextItem>> EditorToText::textItems() const {
  std::lock_guard lock(textMutex_);
  // Returns a copy taken under the lock, because handleResult replaces the list on the
  // recognizer's thread.
  return textItems_;
}

void EditorToText::convertWithUrl(const std::string& url) {
  // The file name is kept for the first line of the transcript.
  audioFilename_ = std::filesystem::path(url).filename().string();
  Editor::convertWithUrl(url);
}

bool EditorToText::subStart() {
  auto locale = locale_;
  speechRecognizer_ = SFSpeechRecognizer::recognizerWithLocale(locale ? *locale : std::string());
  if (!speechRecognizer_) {
    NSLog("%@", "No speech recognizer for the locale " + (locale ? *locale : std::string("(none)")));
    return false;  // the pipeline fails the job: no result would ever finish it
  }
  auto request = std::make_shared<SFSpeechAudioBufferRecognitionRequest>();
  // A weak reference, so that a pending recognition task does not keep a released editor alive.
  std::weak_ptr<EditorToText> weak = std::static_pointer_cast<EditorToText>(shared_from_this());
  auto task = speechRecognizer_->recognitionTaskWithRequest(
      request, [weak](const SFSpeechRecognitionResult* result, const std::string* error) {
        if (auto self = weak.lock()) self->handleResult(result, error);
      });
  // The request and task are set together under requestMutex_, so cancel on another thread sees
  // both of them or neither.
  std::lock_guard lock(requestMutex_);
  audioBufferRequest_ = std::move(request);
  task_ = std::move(task);
  return true;
}

void EditorToText::subWrite(const CMSampleBufferRef& buffer) {
  // Before subStart has succeeded there is no request, and buffers are dropped.
  if (!buffer || !audioBufferRequest_) return;
  const auto& f = buffer->format;
  // Only 32-bit float audio with at least one channel is passed on, which matches subBitDepth's
  // 32; other buffers are skipped.
  if (!(f.mFormatFlags & kAudioFormatFlagIsFloat) || f.mBitsPerChannel != 32 || f.mChannelsPerFrame == 0) return;
  audioBufferRequest_->appendAudio(reinterpret_cast<const float*>(buffer->data.data()), size_t(buffer->numSamples),
                                   f.mChannelsPerFrame, f.mSampleRate);
}

void EditorToText::subStop(bool) {
  // Unless a stop was requested, the job stays unfinished until handleResult gets a final result
  // or an error.
  if (audioBufferRequest_) audioBufferRequest_->endAudio();
  // Cancelled or failed while reading: no result will be written.
  if (stopRequested()) {
    if (task_) task_->cancel();
    finished_ = true;
  }
}

void EditorToText::cancel() {
  // Copies are taken under the lock and used outside it, so endAudio and cancel run without
  // holding requestMutex_.
  std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> request;
  std::shared_ptr<SFSpeechRecognitionTask> task;
  {
    std::lock_guard lock(requestMutex_);
    request = audioBufferRequest_;
    task = task_;
  }
  if (request) request->endAudio();
  if (task) task->cancel();
  Editor::cancel();
  finished_ = true;
}

void EditorToText::handleResult(const SFSpeechRecognitionResult* result, const std::string* error) {
  // An error ends the job and writes no file.
  if (error) {
    NSLog("%@", *error);
    error_ = true;
    finished_ = true;
    return;
  }
  // A cancel, or a null result without an error, ends the job with no transcript.
  if (cancelled_ || !result) {
    finished_ = true;
    return;
  }
  auto item = std::make_shared<TextItem>();
  double time = 0;
  // The item's time is the sum of the segment durations: segments of 0.4 s and 1.1 s give 1.5 s.
  for (const auto& segment : result->bestTranscription.segments) time += segment.duration;
  item->setTime(time);
  item->setText(result->bestTranscription.formattedString);
  std::vector<std::shared_ptr<TextItem>> list{item};
  {
    std::lock_guard lock(textMutex_);
    textItems_ = list;
  }
  auto delegate = delegate_.lock();
  // Partial results also reach the delegate, on the recognizer's thread.
  if (delegate && !cancelled_ && !error_) delegate->itemsDidChange(*this, list);
  // Only a final result goes on to write the file.
  if (!result->isFinal) return;
  std::string text;
  if (!cancelled_ && !error_) {
    if (!list.empty()) text += audioFilename_ + "\n\n";
    for (const auto& entry : list) text += Helper::shared().displayTime(entry->time()) + "\n" + entry->text() + "\n\n";
    std::ofstream out(outputAudioURL_, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream state is checked after close, so a failure while flushing also counts.
    if (!out) {
      NSLog("%@", "Cannot write the transcript " + outputAudioURL_);
      error_ = true;
    } else {
      progress_ = 1.0f;
    }
  }
  finished_ = true;
  // The delegate gets empty text when the job was cancelled or had failed before the write.
  if (delegate) delegate->didFinish(*this, text);
}
