#pragma once
// Internal: bounded waits for a PulseAudio server's answers on a threaded main loop. A server
// that stopped answering (stopped, swapped out, hung) signals nothing, and libpulse gives up on
// a reply only after 30 s; a caller on the window's thread waits a deadline at most instead, and
// once one gave up, the process asks that server nothing more until it answers again.
//
// Threads: the waits are called with the loop locked, from any thread but the loop's own.
#include <chrono>
#include <functional>
#include <initializer_list>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace pulsewait {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// How long a call on the window's thread waits for one exchange with the server.
inline constexpr double kAnswerSeconds = 0.5;
// How long opening a stream on the window's thread (a take's input at the Record press, an output
// for playback) waits for its connection and stream to get ready; a server that has not answered
// by then is taken as not answering, and the press says so rather than freeze the window.
inline constexpr double kOpenSeconds = 0.4;
// How long an output opened away from the window's thread (a player's, ahead of or for a play)
// waits: a server slow to answer, or stopped for a moment, is waited for, and a play pressed
// meanwhile sounds once it answers.
inline constexpr double kBackgroundOpenSeconds = 5.0;
// How long a new connection may take to get ready. A server address where something takes the
// connection but never answers (a hung server, a port that accepts and says nothing) holds a
// connection until libpulse's 30 s timeout; the start-up's probe and the audio session's connection
// give up at this instead, and the application goes on without them.
inline constexpr double kConnectSeconds = 2.0;

Deadline deadlineIn(double seconds);

// Waits on the loop until `done()` holds (checked at each signal of the loop); false when
// `deadline` came first (a timer on the loop wakes the wait then).
bool waitOnLoop(pa_threaded_mainloop* loop, Deadline deadline, const std::function<bool()>& done);

enum class Answer { Done, Failed, Late };

// Waits for the server to carry out `operations`, all sent before the call, and releases them:
// Done; Failed when one could not be sent or failed (the stream or the connection broke); Late
// when the deadline came first (those still running are cancelled: their callbacks never run).
Answer awaitOperations(pa_threaded_mainloop* loop, Deadline deadline, std::initializer_list<pa_operation*> operations);

// Whether a call of this process gave up on the server and it has not answered since: then no
// call asks it anything (each would wait its deadline again).
bool serverStalled();
// Notes that a call gave up on the server: a question is left outstanding on `context` (its loop
// locked), whose answer, or the connection's end, clears the note. The connection must live
// until then (or end, which clears the note too).
void noteStalled(pa_context* context);

}  // namespace pulsewait
