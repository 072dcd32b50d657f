#pragma once
// A shared library opened at its first use (dlopen) instead of at program start, for the libraries
// that only some tasks need (FFmpeg, the MP3 and AMR codecs, speech, the background media player):
// a start of the program then neither maps nor relocates them and the many libraries they pull in.
//
// Two ways to reach its functions:
//  - Imports (MURMELIO_LAZY_IMPORT below): the code calls the library's functions by their own
//    names, as if it were linked; each name is a small trampoline that opens the library at the
//    first call of any of them and then jumps straight to the function. A library that cannot be
//    opened there ends the program with the reason, as a missing library would at its start.
//    Every import of a library is bound at the first call of any of them: looking a
//    function up takes the dynamic loader's lock, which an open of another library holds for its
//    whole load (the first take's stream calls to the sound server would otherwise wait for the
//    window's thread to finish opening FFmpeg for the take's file).
//  - Functions looked up once by the `resolve` step given to the constructor (lib.find), for a
//    library the program can do without: until load() has succeeded none of them may be called; a
//    library that cannot be opened, or lacks a function, leaves load() false and error() saying why.
// The resolve step also runs once after the library opened for imports (a set-up call, such as
// routing the library's log); it may not call an import of its own library.
//
// Threads: any; the first load() opens the library, the others wait for it and share the result.
#include <functional>
#include <mutex>
#include <string>

class LazyLibrary {
 public:
  // `soname` is the name the dynamic loader searches for ("libmpv.so.2").
  explicit LazyLibrary(std::string soname, std::function<bool(LazyLibrary&)> resolve = nullptr);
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

  // One imported function: where its trampoline jumps once bound (null before), the library that
  // holds it and its name. Constant-initialised, so a call during static initialisation works.
  // The imports sit together in one section of the program, which the first bind walks.
  struct Import {
    void* address;
    LazyLibrary& (*library)();
    const char* name;
  };
  // For the trampolines' binder, after the library opened: binds, once, every import that names
  // this library by `accessor` (the function returning it). Other libraries' accessors are only
  // compared, never called: a library object made here would be destroyed before the objects made
  // earlier at exit, which may still call it. A missing function stays unbound and ends the program
  // at its first call, as before.
  void bindImports(LazyLibrary& (*accessor)());

 private:
  void* address(const char* name);

  std::string soname_;
  std::function<bool(LazyLibrary&)> resolve_;
  std::once_flag once_;
  std::once_flag bound_;
  void* handle_ = nullptr;
  bool loaded_ = false;
  std::string error_;
};

#if defined(__x86_64__) && defined(MURMELIO_LAZY_IMPORTS)
// Defines the C function `function` of the library `library()` (a function returning its
// LazyLibrary) as a trampoline: a bound import jumps on with every argument register untouched
// (variadic functions too); an unbound one goes through murmelio_lazy_resolve, which saves the
// argument registers, binds it and jumps on. Use it once per function in one source file. The
// trampoline is a weak symbol, so a test program can stand in for the function and call on to it.
#define MURMELIO_LAZY_IMPORT(library, function)                                                       \
  extern "C" LazyLibrary::Import murmelio_import_##function;                                         \
  __attribute__((section("murmelio_imports"), used, aligned(alignof(LazyLibrary::Import))))          \
  LazyLibrary::Import murmelio_import_##function{nullptr, &library, #function};                      \
  asm(".pushsection .text\n.weak " #function "\n.type " #function ",@function\n.p2align 4\n" #function \
      ":\n endbr64\n movq murmelio_import_" #function "(%rip), %r11\n testq %r11, %r11\n jz 1f\n"     \
      " jmp *%r11\n1:\n leaq murmelio_import_" #function "(%rip), %r11\n jmp murmelio_lazy_resolve\n"  \
      ".size " #function ", .-" #function "\n.popsection\n");
#else
// Elsewhere the libraries are linked as usual (the build links them where MURMELIO_LAZY_IMPORTS
// is not defined).
#define MURMELIO_LAZY_IMPORT(library, function)
#endif
