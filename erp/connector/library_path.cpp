#include "erp/connector/library_path.h"

#include <cstdlib>

#include "erp/connector/native.h"

namespace quellon::cfgate {

std::string cfrontLibraryPath() {
    if (const char* env = std::getenv("QUELLON_CFRONT_LIBRARY"); env && *env) return env;
    return (native::programFolder().parent_path() / "lib" / "libcfront.so").lexically_normal().string();
}

}  // namespace quellon::cfgate
