/*
 * Works out the C/FRONT library path anew on each call, without checking that the file exists.
 */
#include "erp/connector/library_path.h"

#include <cstdlib>

#include "platform/os/dynamic_library.h"
#include "platform/os/process.h"

namespace quellon::cfgate {

std::string cfrontLibraryPath() {
    // An empty variable counts as not set.
    if (const char* env = std::getenv("QUELLON_CFRONT_LIBRARY"); env && *env) return env;
    return (os::programFolder().parent_path() / "lib" / "libcfront.so").lexically_normal().string();
}

}  // namespace quellon::cfgate
