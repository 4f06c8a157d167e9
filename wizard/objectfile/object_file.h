#pragma once
// Writing a text-object file: the text assembled in memory, written with one
// write. The only text outside ASCII, the codeunit function name, is put in
// the OEM code page first (the code page in which the ERP reads such files).
#include <optional>
#include <string>

namespace quellon::wizard::objectfile {

// The text in the system's OEM code page, one byte a character; a character
// that the code page lacks becomes "0". A failing conversion gives what was
// converted so far (nothing).
std::string toOemString(const std::string& utf8);

// Creates the file or empties it, and writes the bytes. On failure the
// platform's description of the error (the file may hold part of the bytes).
std::optional<std::string> writeObjectFile(const std::string& path, const std::string& bytes);

}  // namespace quellon::wizard::objectfile
