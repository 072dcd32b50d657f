#pragma once
// What the host runs in front of the application besides its data folders and signals: the
// desktop window. Every call is made on the main thread.
class HostFrontEnd {
 public:
  virtual ~HostFrontEnd() = default;
  // Once the data folders exist; false ends the program with status 1 (the front end logged why).
  virtual bool start() = 0;
  // Runs the main loop until it is stopped.
  virtual void runLoop() = 0;
  // A termination signal arrived: tells the application (the host stops the loop afterwards).
  virtual void terminate() = 0;
  // After the loop ended and the work queued by the termination ran.
  virtual void finish() = 0;
};
