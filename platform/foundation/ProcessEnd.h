#pragma once
// Work that must finish before the process's static objects are destroyed: a module whose
// background thread uses such objects registers how to stop it, and each main() runs the list
// before it returns. (exit() from elsewhere destroys the statics without it.)
//
// The process's ending also begins in one known place: markEnding() (a termination signal was
// taken, or the application was told to terminate) runs the whenEnding handlers once, before the
// application hears of it, so what answers other processes stops first.
//
// Thread-safe; handlers run once, the latest registered first.
#include <functional>

namespace ProcessEnd {

void beforeExit(std::function<void()> handler);
void runBeforeExit();

// Runs on the thread that first calls markEnding().
void whenEnding(std::function<void()> handler);
void markEnding();
// True from markEnding() on, and already while a SIGTERM or SIGINT waits to be taken (the process
// blocks them and takes them from a signalfd): whatever asks after such a signal was sent learns
// that this process is ending, however late its threads run.
bool ending();

}  // namespace ProcessEnd
