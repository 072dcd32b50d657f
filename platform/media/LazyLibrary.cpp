#include "platform/media/LazyLibrary.h"

#include <dlfcn.h>

#include "platform/foundation/NSLog.h"

LazyLibrary::LazyLibrary(std::string soname, std::function<bool(LazyLibrary&)> resolve)
    : soname_(std::move(soname)), resolve_(std::move(resolve)) {}

bool LazyLibrary::load() {
  std::call_once(once_, [this] {
    // RTLD_NOW: a function missing from an unexpected version shows here, not at its first call.
    handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = "the library " + soname_ + " cannot be loaded (" + (why ? why : "unknown error") + ")";
    } else if (resolve_(*this)) {
      loaded_ = true;
    }
    // The library stays open even when a function is missing: it is never looked at again.
    if (!loaded_) NSLog("%@", error_);
  });
  return loaded_;
}

void* LazyLibrary::address(const char* name) {
  void* found = handle_ ? dlsym(handle_, name) : nullptr;
  if (!found && error_.empty()) error_ = "the library " + soname_ + " has no function " + name;
  return found;
}
