#pragma once
// The few services of the operating system that the connector needs and the
// platform layer does not offer: loading the C/FRONT library by path, the
// folder of the running program and the process id.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quellon::cfgate::native {

// Opens a shared library; nullptr with the reason in `error` when it cannot.
// A library once opened stays mapped for the life of the process, as C/FRONT
// expects of its host.
void* openLibrary(const std::string& path, std::string& error);
void* librarySymbol(void* library, const char* name);

std::filesystem::path programFolder();
int32_t processId();

}  // namespace quellon::cfgate::native
