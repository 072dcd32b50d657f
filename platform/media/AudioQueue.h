#pragma once
// Audio queues: the capture and playback engine under the recorders and the AMR player.
//
// An input queue captures from the input device (at the hardware rate and channel count of the
// audio session), converts to the stream description it was created with and fills the buffers
// the owner enqueued: linear PCM (float or signed integer, either byte order, packed,
// interleaved), AAC-LC, Apple Lossless and IMA4 through libavcodec. A buffer is handed to the
// callback when the next frame or packet no longer fits, or once it holds 0.5 s of audio,
// whichever comes first (so a killed take loses little); a synchronous stop hands over the
// partial buffer (with the encoder's flushed tail) before it returns. Variable-size formats come
// with packet descriptions. The magic cookie is the encoder's extradata as libavcodec produces
// it (AAC: the AudioSpecificConfig; ALAC: the 36-byte 'alac' atom); IMA4 and PCM have none.
//
// An output queue plays enqueued linear-PCM buffers on the output device, in order; a buffer goes
// back to the callback once fully played. With time-pitch enabled, the play-rate parameter
// (0.5..2) changes the speed and keeps the pitch (libavfilter atempo).
//
// Both: sample time counts the frames (of the queue's format) since the first start and stands
// still while paused or stopped; the level meter (average = RMS, peak = largest magnitude, per
// channel) follows the device fragments of 10 ms, so it is live between buffers; read by an input's
// callback, it covers every fragment that filled the buffer handed over (a full one, the partial
// one of a stop, the last of a take), so a buffer is judged by all of its audio. Reset takes every
// enqueued buffer back without a callback. After Dispose returns no callback runs; any call on a
// disposed queue returns kAudio_ParamError and touches nothing.
//
// Threads: every function may be called from any thread except the callback's own calls noted
// below. Callbacks run on the device's delivery thread (the main thread for the virtual devices,
// a device thread for PulseAudio; never real-time priority), or on the calling thread for the
// partial buffer of a synchronous Stop. A callback may enqueue buffers and read properties, but
// must not Stop, Reset or Dispose its own queue, nor wait for a thread that is inside one of those.
// Start, Pause, Stop and Dispose of one queue run one at a time and wait for a callback in
// progress, so a callback that pauses its own queue must not race another thread's such call.
// The PCM path allocates nothing per fragment; the codec and time-pitch stages allocate inside
// FFmpeg.
#include <cstdint>

#include "platform/media/CoreAudioTypes.h"

class RunLoop;

struct AudioQueueBuffer {
  uint32_t mAudioDataBytesCapacity;
  void* mAudioData;
  uint32_t mAudioDataByteSize;
  void* mUserData;
  uint32_t mPacketDescriptionCapacity;
  AudioStreamPacketDescription* mPacketDescriptions;
  uint32_t mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

// An opaque handle; it stays safe to pass after Dispose (calls then fail).
struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;

using AudioQueuePropertyID = uint32_t;
using AudioQueueParameterID = uint32_t;
using AudioQueueParameterValue = float;

struct AudioQueueLevelMeterState {
  float mAveragePower;
  float mPeakPower;
};

inline constexpr AudioQueuePropertyID kAudioQueueProperty_IsRunning = kFourCC("aqrn");            // uint32
inline constexpr AudioQueuePropertyID kAudioQueueProperty_StreamDescription = kFourCC("aqft");    // ASBD
inline constexpr AudioQueuePropertyID kAudioQueueProperty_MagicCookie = kFourCC("aqmc");          // bytes
inline constexpr AudioQueuePropertyID kAudioQueueProperty_MaximumOutputPacketSize = kFourCC("xops");  // uint32
inline constexpr AudioQueuePropertyID kAudioQueueProperty_EnableLevelMetering = kFourCC("aqme");  // uint32
// One AudioQueueLevelMeterState per channel (fewer when the caller's room is smaller): linear 0..1.
inline constexpr AudioQueuePropertyID kAudioQueueProperty_CurrentLevelMeter = kFourCC("aqmv");
// The same in decibels (0 dB full scale; silence reads -120).
inline constexpr AudioQueuePropertyID kAudioQueueProperty_CurrentLevelMeterDB = kFourCC("aqmd");
inline constexpr AudioQueuePropertyID kAudioQueueProperty_EnableTimePitch = kFourCC("q_tp");      // uint32
// An output queue's seconds until what it rendered last is heard (what its device still holds).
inline constexpr AudioQueuePropertyID kAudioQueueProperty_OutputLatency = kFourCC("aqol");        // double

inline constexpr AudioQueueParameterID kAudioQueueParam_Volume = 1;
inline constexpr AudioQueueParameterID kAudioQueueParam_PlayRate = 2;

// inStartTime: sample time of the buffer's first frame. inNumberPacketDescriptions: the packets in
// the buffer (with descriptions in inPacketDescs for variable-size formats, else null).
using AudioQueueInputCallback = void (*)(void* inUserData, AudioQueueRef inAQ,
                                         AudioQueueBufferRef inBuffer,
                                         const AudioTimeStamp* inStartTime,
                                         uint32_t inNumberPacketDescriptions,
                                         const AudioStreamPacketDescription* inPacketDescs);
using AudioQueueOutputCallback = void (*)(void* inUserData, AudioQueueRef inAQ,
                                          AudioQueueBufferRef inBuffer);
using AudioQueuePropertyListenerProc = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueuePropertyID inID);
// What happened to an input queue without its owner asking, told to its input event listener.
enum class AudioQueueInputEvent : uint32_t {
  CouldNotStart,  // the input never started: no device opened, or none started, within its time;
                  // nothing was captured (also when paused before it started)
  Lost,           // the input had started and failed (the sound server went away), or a resume of
                  // it could not start; what it captured was handed over first
  CutFinished,    // the cut of a Stop that was not waited for ended; the partial buffer was handed over
};
using AudioQueueInputEventProc = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueueInputEvent inEvent);

// inCallbackRunLoop must be null: callbacks come on the queue's delivery thread (see above).
// inFlags must be 0. An input queue fails with kAudioQueueErr_InvalidDevice where there is no
// input at all (no sound server).
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            RunLoop* inCallbackRunLoop, const char* inCallbackRunLoopMode,
                            uint32_t inFlags, AudioQueueRef* outAQ);
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             RunLoop* inCallbackRunLoop, const char* inCallbackRunLoopMode,
                             uint32_t inFlags, AudioQueueRef* outAQ);

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, uint32_t inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer);
// A buffer that is enqueued cannot be freed (kAudioQueueErr_BufferInQueue).
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);
// Input: the buffer joins the end of the fill order (its byte size is reset). Output: it is played
// after the buffers already enqueued; an empty buffer is refused (kAudioQueueErr_BufferEmpty).
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                 uint32_t inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs);

// inStartTime must be null (start now). Fails with kAudioQueueErr_CannotStart when the device
// cannot be opened or started, but for a device that may wait for a sound server (any but the
// virtual one): an output that is not open yet returns at once, running, and starts once its open
// (begun at the Prime, or now) ends; one that cannot be opened within 5 s stops the queue and runs
// the IsRunning listener. An input: see below.
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime);
// Opens the device ahead of the start (the frame arguments must be 0 and null: nothing is decoded
// ahead). Output: opened on the audio control thread (the caller never waits for the sound server; a
// start meanwhile returns and plays once it is open), so the start plays at once. Input: a first start takes the
// audio from the prime on, so a take made at a press starts at the press however long its set-up
// takes. The virtual input opens now; any other starts opening now on the audio control thread
// (see below) and its encoder is set up meanwhile, on the caller's thread (a codec that cannot be
// opened fails the Prime, kAudioQueueErr_CodecNotFound); the input's stream lives until Stop or
// Dispose.
//
// An input other than the virtual one never makes its caller wait for the sound server: Start,
// Pause and Stop note the press and return, and the audio control thread opens, starts and cuts
// the device in the order of the presses, each at its press. An input that has not started 5 s
// after the Start that asked for it fails: its input event listener hears CouldNotStart (also
// while paused). A Stop before the input started abandons the opening (nothing is kept open) and
// ends at once.
OSStatus AudioQueuePrime(AudioQueueRef inAQ, uint32_t inNumberOfFramesToPrepare, uint32_t* outNumberOfFramesPrepared);
OSStatus AudioQueuePause(AudioQueueRef inAQ);
// Immediate (or any input queue): stops now; an input queue hands over its partial buffer before
// returning. Not immediate (output): the enqueued buffers play out first, then the queue stops.
// Not immediate on an input the audio control thread drives: cut at the call, and the cut (the input's late
// frames, up to 2 s) finishes on that thread, which hands over the partial buffer and then tells the
// input event listener CutFinished. outCutPending (optional) is set true when this call left its
// cut to run so (CutFinished follows), else false (the stop ended before returning; nothing is told).
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate, bool* outCutPending = nullptr);
// Takes back every enqueued buffer without a callback and clears the converter state; an output
// queue's device drops what it still holds of them.
OSStatus AudioQueueReset(AudioQueueRef inAQ);
// Stops the queue and frees it with its buffers; no callback runs after this returns.
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool inImmediate);

// inTimeline must be null. outTimeStamp->mSampleTime: frames since the first start.
OSStatus AudioQueueGetCurrentTime(AudioQueueRef inAQ, void* inTimeline,
                                  AudioTimeStamp* outTimeStamp, bool* outTimelineDiscontinuity);

OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                   uint32_t* outDataSize);
// ioDataSize: the room in outData on entry, the bytes written on return.
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               uint32_t* ioDataSize);
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                               const void* inData, uint32_t inDataSize);
// One listener per queue and property, for two properties. kAudioQueueProperty_IsRunning of an
// output queue: `inProc` runs on the device's delivery thread or the audio control thread when the
// queue stops running without being asked to, because its device failed (the sound server went
// away) or its open gave up. The queue keeps its buffers; the next Start opens a new device. (An
// input queue tells that through its input event listener.) kAudioQueueProperty_CurrentLevelMeter of an input
// queue: `inProc` runs on the delivery thread after every device fragment the running queue
// measured, with the meter and the sample time already updated (only while metering is on), so an
// owner can follow the level without polling it. Either listener may read properties but must not
// drive the queue (as a callback).
OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData);
// An input queue's one event listener (a later call replaces it; an output queue fails with
// kAudio_ParamError). `inProc` runs once per event with what happened, on the thread that learnt
// it: the device's delivery thread (a running input lost) or the audio control thread (the
// others); an owner hops to its own queue. It may read properties but must not drive the queue
// (as a callback).
OSStatus AudioQueueSetInputEventListener(AudioQueueRef inAQ, AudioQueueInputEventProc inProc, void* inUserData);
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue inValue);
OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue);
