#include "platform/foundation/LazyLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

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
    } else if (!resolve_ || resolve_(*this)) {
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

#if defined(__x86_64__) && defined(MURMELIO_LAZY_IMPORTS)

// The linker's bounds of the imports' section; weak, for a program that has none.
extern "C" {
extern LazyLibrary::Import __start_murmelio_imports[] __attribute__((weak, visibility("hidden")));
extern LazyLibrary::Import __stop_murmelio_imports[] __attribute__((weak, visibility("hidden")));
}

void LazyLibrary::bindImports(LazyLibrary& (*accessor)()) {
  std::call_once(bound_, [this, accessor] {
    for (LazyLibrary::Import* import = __start_murmelio_imports; import != __stop_murmelio_imports; ++import) {
      if (import->library != accessor || __atomic_load_n(&import->address, __ATOMIC_ACQUIRE)) continue;
      if (void* found = handle_ ? dlsym(handle_, import->name) : nullptr)
        __atomic_store_n(&import->address, found, __ATOMIC_RELEASE);
    }
  });
}

// Called by murmelio_lazy_resolve with the import of the function being called: opens its library,
// looks the function up and keeps its address for the trampoline's next call. A library the
// program cannot run without that is missing ends the program, as the dynamic loader would have at
// its start. Two threads binding at once store the same address.
extern "C" __attribute__((visibility("hidden"))) void* murmelio_lazy_bind(LazyLibrary::Import* import) {
  LazyLibrary& library = import->library();
  void* address = nullptr;
  if (library.load()) {
    // Every import of the library at once: a lookup takes the dynamic loader's lock, which an open
    // of another library holds for its whole load (the first take's calls to the sound server would
    // otherwise wait for the window's thread opening FFmpeg for the take's file).
    library.bindImports(import->library);
    library.find(address, import->name);
  }
  if (!address) {
    NSLog("Cannot call %@: %@", std::string(import->name), library.error());
    std::abort();
  }
  __atomic_store_n(&import->address, address, __ATOMIC_RELEASE);
  return address;
}

// The unbound path of every trampoline, with the import in r11: the argument registers (and rax,
// the vector-register count of a variadic call) are kept across the bind, then the function is
// entered as if called directly. The stack is 16-byte aligned at the call.
asm(R"(
.pushsection .text
.globl murmelio_lazy_resolve
.hidden murmelio_lazy_resolve
.type murmelio_lazy_resolve,@function
.p2align 4
murmelio_lazy_resolve:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r11, %rdi
  call murmelio_lazy_bind
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmp *%r11
  .cfi_endproc
.size murmelio_lazy_resolve, .-murmelio_lazy_resolve
.popsection
)");

#else

void LazyLibrary::bindImports(LazyLibrary& (*)()) {}

#endif
