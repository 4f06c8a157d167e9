/*
 * Works out the folder anew on each call, from the environment first and then the program's own
 * place; an empty variable counts as unset.
 */
#include "platform/os/system_directory.h"

#include <cstdlib>

#include "platform/os/process.h"

namespace quellon::os {

std::filesystem::path systemDirectory() {
    if (const char* dir = std::getenv("QUELLON_SYSTEM_DIR"); dir && *dir) return dir;
    if (const char* lib = std::getenv("QUELLON_CFRONT_LIBRARY"); lib && *lib)
        return std::filesystem::path(lib).parent_path();
    return (programFolder().parent_path() / "lib").lexically_normal();
}

}  // namespace quellon::os
