/*
 * Implements the C-style queue functions as thin forwards to AudioQueueObject instances. The
 * instances live in a process-wide registry keyed by a numeric id, and that id is also the opaque
 * AudioQueueRef. Creation validates the arguments and initialises the object, and registers it
 * only after that, so a failed init leaves no entry. Every other call looks the handle up under
 * the registry mutex, takes a shared_ptr copy and works on it outside the lock. Dispose removes
 * the entry before disposing, so any later call with that handle gets kAudio_ParamError.
 */
#include "platform/media/AudioQueue.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/NSLog.h"
#include "platform/media/AudioQueueObject.h"

namespace {

std::mutex gRegistryMutex;
// Each value is a shared_ptr so a call that already looked a queue up keeps it alive even if
// Dispose erases the entry meanwhile.
std::map<uintptr_t, std::shared_ptr<AudioQueueObject>> gQueues;
// Ids start at 1 and only grow, so a handle is never null and a disposed handle does not name a
// newer queue.
uintptr_t gNextId = 1;

// Returns a copy of the pointer, so the caller uses the queue after the lock is released.
std::shared_ptr<AudioQueueObject> find(AudioQueueRef ref) {
  std::lock_guard lock(gRegistryMutex);
  auto it = gQueues.find(reinterpret_cast<uintptr_t>(ref));
  return it == gQueues.end() ? nullptr : it->second;
}

AudioQueueRef registerQueue(std::shared_ptr<AudioQueueObject> queue) {
  std::lock_guard lock(gRegistryMutex);
  uintptr_t id = gNextId++;
  // The object keeps its own handle so that it can pass it to callbacks and listeners.
  queue->ref = reinterpret_cast<AudioQueueRef>(id);
  gQueues[id] = std::move(queue);
  return reinterpret_cast<AudioQueueRef>(id);
}

OSStatus newQueue(bool input, const AudioStreamBasicDescription* format, void* callback,
                  void* userData, RunLoop* runLoop, uint32_t flags, AudioQueueRef* out) {
  // On these argument errors *out is left as the caller had it; it is nulled only past this check.
  if (!format || !callback || !out || runLoop || flags != 0) return kAudio_ParamError;
  *out = nullptr;
  auto queue = std::make_shared<AudioQueueObject>(input, *format);
  if (input) queue->inputCallback = reinterpret_cast<AudioQueueInputCallback>(callback);
  else queue->outputCallback = reinterpret_cast<AudioQueueOutputCallback>(callback);
  queue->userData = userData;
  OSStatus status = queue->init();
  // A missing input device gets its own log line, separate from a format the object rejects.
  if (status == kAudioQueueErr_InvalidDevice) {
    NSLog("Audio queue: there is no audio input");
    return status;
  }
  if (status != noErr) {
    NSLog("Audio queue: unsupported stream description (%@)", status);
    return status;
  }
  *out = registerQueue(std::move(queue));
  return noErr;
}

}  // namespace

OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat, AudioQueueInputCallback inCallbackProc,
                            void* inUserData, RunLoop* inCallbackRunLoop, const char*, uint32_t inFlags,
                            AudioQueueRef* outAQ) {
  return newQueue(true, inFormat, reinterpret_cast<void*>(inCallbackProc), inUserData, inCallbackRunLoop,
                  inFlags, outAQ);
}

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat, AudioQueueOutputCallback inCallbackProc,
                             void* inUserData, RunLoop* inCallbackRunLoop, const char*, uint32_t inFlags,
                             AudioQueueRef* outAQ) {
  return newQueue(false, inFormat, reinterpret_cast<void*>(inCallbackProc), inUserData, inCallbackRunLoop,
                  inFlags, outAQ);
}

// Declares `queue` in the calling function and returns kAudio_ParamError for an unknown or
// disposed handle, so each use reads as a prefix to the statement that follows.
#define WITH_QUEUE(ref)               \
  auto queue = find(ref);             \
  if (!queue) return kAudio_ParamError;

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, uint32_t inBufferByteSize, AudioQueueBufferRef* outBuffer) {
  WITH_QUEUE(inAQ) return queue->allocate(inBufferByteSize, outBuffer);
}
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer) {
  WITH_QUEUE(inAQ) return queue->freeBuffer(inBuffer);
}
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, uint32_t,
                                 const AudioStreamPacketDescription*) {
  WITH_QUEUE(inAQ) return queue->enqueue(inBuffer);
}
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime) {
  WITH_QUEUE(inAQ)
  if (inStartTime) return kAudio_ParamError;
  return queue->start();
}
OSStatus AudioQueuePrime(AudioQueueRef inAQ, uint32_t inNumberOfFramesToPrepare, uint32_t* outNumberOfFramesPrepared) {
  // The arguments are checked before the lookup, so a bad argument fails even on a valid handle.
  if (inNumberOfFramesToPrepare != 0 || outNumberOfFramesPrepared) return kAudio_ParamError;
  WITH_QUEUE(inAQ) return queue->prime();
}
OSStatus AudioQueuePause(AudioQueueRef inAQ) { WITH_QUEUE(inAQ) return queue->pause(); }
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate, bool* outCutPending) {
  // Cleared before the lookup, so an unknown handle still leaves the flag false.
  if (outCutPending) *outCutPending = false;
  WITH_QUEUE(inAQ) return queue->stop(inImmediate, outCutPending);
}
OSStatus AudioQueueReset(AudioQueueRef inAQ) { WITH_QUEUE(inAQ) return queue->reset(); }
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool) {
  std::shared_ptr<AudioQueueObject> queue;
  {
    std::lock_guard lock(gRegistryMutex);
    auto it = gQueues.find(reinterpret_cast<uintptr_t>(inAQ));
    if (it == gQueues.end()) return kAudio_ParamError;
    // The entry is taken out under the lock but disposed outside it. Dispose waits for a callback
    // in progress, and such a callback may enqueue through find(), which needs this mutex; holding
    // it here could deadlock.
    queue = std::move(it->second);
    gQueues.erase(it);
  }
  queue->dispose();
  return noErr;
}
OSStatus AudioQueueGetCurrentTime(AudioQueueRef inAQ, void* inTimeline, AudioTimeStamp* outTimeStamp,
                                  bool* outTimelineDiscontinuity) {
  WITH_QUEUE(inAQ)
  if (inTimeline) return kAudio_ParamError;
  // There is no discontinuity to report, so the flag is always false.
  if (outTimelineDiscontinuity) *outTimelineDiscontinuity = false;
  return queue->currentTime(outTimeStamp);
}
OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID, uint32_t* outDataSize) {
  WITH_QUEUE(inAQ) return queue->propertySize(inID, outDataSize);
}
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData, uint32_t* ioDataSize) {
  WITH_QUEUE(inAQ) return queue->getProperty(inID, outData, ioDataSize);
}
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               uint32_t inDataSize) {
  WITH_QUEUE(inAQ) return queue->setProperty(inID, inData, inDataSize);
}
OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData) {
  WITH_QUEUE(inAQ) return queue->addListener(inID, inProc, inUserData);
}
OSStatus AudioQueueSetInputEventListener(AudioQueueRef inAQ, AudioQueueInputEventProc inProc, void* inUserData) {
  WITH_QUEUE(inAQ) return queue->setInputEventListener(inProc, inUserData);
}
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID, AudioQueueParameterValue inValue) {
  WITH_QUEUE(inAQ) return queue->setParameter(inParamID, inValue);
}
OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue) {
  WITH_QUEUE(inAQ) return queue->getParameter(inParamID, outValue);
}
