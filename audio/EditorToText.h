#pragma once
// The transcript editor: the recording is read as 32-bit float PCM and handed to the speech
// recognizer of the editor's locale; each result goes to the delegate as a one-entry list, and the
// final one is written as a UTF-8 text file: the recording's file name and a blank line, then the
// entry's time (as the library shows durations) on one line and its text followed by a blank line.
//
// A job without a recognizer for its locale, or whose recognizer fails, ends with `error` (the
// recognizer reports nothing otherwise and the job would never finish).
//
// Threads: the pipeline appends on the job thread; results arrive on the recognizer's thread and
// the delegate is called there (its receiver moves to the main queue itself).
#include <memory>
#include <string>
#include <vector>

#include "audio/Editor.h"
#include "platform/services/SFSpeechRecognizer.h"

class EditorToText;

class TextItem {
 public:
  double time() const { return time_; }
  void setTime(double value) { time_ = value; }
  const std::string& text() const { return text_; }
  void setText(std::string value) { text_ = std::move(value); }

 private:
  double time_ = 0;
  std::string text_;
};

class EditorToTextDelegate {
 public:
  virtual ~EditorToTextDelegate() = default;
  virtual void itemsDidChange(EditorToText& editor, const std::vector<std::shared_ptr<TextItem>>& items) = 0;
  virtual void didFinish(EditorToText& editor, const std::string& text) = 0;
};

class EditorToText : public Editor {
 public:
  static std::string innerSharingPath();
  static std::string sharingPath();
  static void clearSharingPath();

  std::shared_ptr<EditorToTextDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<EditorToTextDelegate> value) { delegate_ = std::move(value); }
  std::shared_ptr<std::string> locale() const { return locale_; }
  // The locale identifier ("en-US"). Held strongly: the job needs it when it starts on its own
  // thread, after the caller's value may be gone (a temporary, or a screen that changed language).
  void setLocale(std::shared_ptr<std::string> value) { locale_ = std::move(value); }

  std::string format() const override { return "txt"; }
  void convertWithUrl(const std::string& url) override;
  void cancel() override;
  std::vector<std::shared_ptr<TextItem>> textItems() const;

 protected:
  bool subStart() override;
  void startWriting() override { isReadyForMoreMediaData_ = true; }
  void subWrite(const CMSampleBufferRef& buffer) override;
  void subStop(bool isLast) override;
  void subBitDepth() override { bitDepth_ = 32; }

 private:
  friend class Editor;
  EditorToText() = default;
  void handleResult(const SFSpeechRecognitionResult* result, const std::string* error);

  std::weak_ptr<EditorToTextDelegate> delegate_;
  std::shared_ptr<std::string> locale_;
  std::vector<std::shared_ptr<TextItem>> textItems_;
  std::shared_ptr<SFSpeechRecognizer> speechRecognizer_;
  // Set by the job thread as the transcript starts and read by cancel on the caller's thread:
  // both under requestMutex_.
  std::shared_ptr<SFSpeechAudioBufferRecognitionRequest> audioBufferRequest_;
  std::shared_ptr<SFSpeechRecognitionTask> task_;
  mutable std::mutex requestMutex_;
  std::string audioFilename_;
  mutable std::mutex textMutex_;
};
