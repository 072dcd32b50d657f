#pragma once
// A shared library opened at its first use (dlopen) instead of at program start, for the media
// libraries that only some tasks need (the background media player, the tempo filter): a start of
// the program then neither maps nor relocates them and the many libraries they pull in.
//
// The functions are looked up once, right after the library opened, by the `resolve` step given to
// the constructor; until load() has succeeded none of them may be called. A library that cannot be
// opened, or lacks a function, leaves load() false and error() saying why, every time it is asked.
//
// Threads: any; the first load() opens the library, the others wait for it and share the result.
#include <functional>
#include <mutex>
#include <string>

class LazyLibrary {
 public:
  // `soname` is the name the dynamic loader searches for ("libmpv.so.2").
  LazyLibrary(std::string soname, std::function<bool(LazyLibrary&)> resolve);
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library and looks up its functions once; whether they can be used.
  bool load();
  const std::string& soname() const { return soname_; }
  // Why load() failed; empty after a success.
  const std::string& error() const { return error_; }

  // For the resolve step: sets `function` to the library's `name`; false (and error()) when missing.
  template <class Function>
  bool find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(address(name));
    return function != nullptr;
  }

 private:
  void* address(const char* name);

  std::string soname_;
  std::function<bool(LazyLibrary&)> resolve_;
  std::once_flag once_;
  void* handle_ = nullptr;
  bool loaded_ = false;
  std::string error_;
};
