#pragma once
// Shared libraries loaded at run time. A library once opened stays mapped for
// the life of the process: objects and callbacks made by it may outlive any
// owner that could decide to close it.
#include <string>

namespace quellon::os {

// nullptr with the loader's reason in `error` when the library cannot be opened.
void* openLibrary(const std::string& path, std::string& error);
void* librarySymbol(void* library, const char* name);
// The path of the library that holds the given address, "" when none does.
std::string libraryPathOf(const void* address);

}  // namespace quellon::os
