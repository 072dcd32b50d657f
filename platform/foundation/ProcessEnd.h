#pragma once
// Work that must finish before the process's static objects are destroyed: a module whose
// background thread uses such objects registers how to stop it, and each main() runs the list
// before it returns. (exit() from elsewhere destroys the statics without it.)
//
// Thread-safe; handlers run once, the latest registered first.
#include <functional>

namespace ProcessEnd {

void beforeExit(std::function<void()> handler);
void runBeforeExit();

}  // namespace ProcessEnd
