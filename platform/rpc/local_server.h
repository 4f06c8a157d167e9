#pragma once
// The main function of a local server program:
//
//   int main(int argc, char** argv) {
//       static const quellon::ClassInfo* const classes[] = {&CFGateway::staticClassInfo()};
//       return quellon::rpc::runLocalServer(argc, argv, classes, {.threading = quellon::rpc::Threading::Single});
//   }
//
// /regserver and /unregserver (also with "-", any case) write or remove the
// classes' registry entries (LocalServer32 = this program) and return.
// -Embedding <fd> is how the activator starts the program: it serves its
// classes over the inherited socket until it has been idle long enough.
//
// Idle time: the process ends once no object of it is held by another process
// and no call runs, for ServerOptions::idleTimeout; the registry value
// "IdleTimeout" (milliseconds, a number) under HKEY_CLASSES_ROOT\CLSID\{clsid}\LocalServer32
// of the program's first class overrides it. A single-use server whose
// connections are all closed (its creator let it go, or died) ends at once.
#include <chrono>
#include <span>

#include "platform/automation/classinfo.h"

namespace quellon::rpc {

enum class Threading {
    Single,  // one thread serves every call, one at a time, in order (callbacks of its own calls too)
    Multi    // calls run concurrently on worker threads
};

enum class ClassUse {
    SingleUse,  // every creation starts a process of its own
    MultiUse    // a running server serves further creations (found through its class socket)
};

struct ServerOptions {
    Threading threading = Threading::Multi;
    ClassUse use = ClassUse::SingleUse;
    std::chrono::milliseconds idleTimeout{5000};
};

int runLocalServer(int argc, char** argv, std::span<const ClassInfo* const> classes, ServerOptions options = {});

}  // namespace quellon::rpc
