#pragma once
// Where the C/FRONT library is found: the environment variable
// QUELLON_CFRONT_LIBRARY when it is set, otherwise lib/libcfront.so beside the
// program's folder (build/bin/CFGate finds build/lib/libcfront.so). It is not
// an init value on purpose: init values travel through the pool service from
// the application's configuration, and the library that a connector runs is
// a setting of the machine, not of an application.
#include <string>

namespace quellon::cfgate {

std::string cfrontLibraryPath();

}  // namespace quellon::cfgate
