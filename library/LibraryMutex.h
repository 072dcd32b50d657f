#pragma once
// The one library-wide lock. It guards every library tree (nodes, children lists, cached facts),
// the unread set, the lazily made roots and the cloud ignore marks. It is recursive because tree
// operations call one another (a move marks read, which walks children, which may load them).
// Rule: never hold it while waiting for the main thread.
#include <mutex>

std::recursive_mutex& libraryMutex();
