/*
 * Turns the text of an initialization file into init values and object blocks, and looks values up
 * in the result. Reading a file loads it whole and hands it to the parser, which walks it line by
 * line, carrying the current section and the open block from one line to the next. Lookups scan
 * the kept lines afresh and know nothing of sections.
 */
#include "outside/appserver/init_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/text/casefold.h"

namespace text = quellon::text;

// The first matching line wins, whatever section it stood in. Only the key side is trimmed: "Port
// = 80" gives " 80".
std::string InitFile::value(std::string_view key) const {
    for (const std::string& line : initValues) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && text::iequals(text::trim(std::string_view(line).substr(0, eq)), key))
            return line.substr(eq + 1);
    }
    return {};
}

int InitFile::number(std::string_view key, int fallback) const {
    std::string v(text::trim(value(key)));
    if (v.empty()) return fallback;
    try {
        size_t used = 0;
        int n = std::stoi(v, &used);
        // The whole value must be a number: "12x" uses 2 of 3 characters and gives the fallback,
        // as an out-of-range number does through the catch.
        return used == v.size() ? n : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

InitFile parseInitFile(std::string_view content, const std::string& fileName) {
    InitFile f;
    std::string section;
    GlobalObjectBlock* block = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(fileName + ":" + std::to_string(lineNo) + ": " + why);
    };
    while (pos <= content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view raw = content.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = text::trim(raw);
        if (line.empty()) {
            if (end == content.size()) break;
            continue;
        }
        // A bracketed line with "=" in it is no header and is treated as an ordinary line.
        if (line.front() == '[' && line.back() == ']' && line.find('=') == std::string_view::npos) {
            if (block) fail("a block of [Objects] is not closed by \"end\"");
            section = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        if (text::iequals(section, "Objects")) {
            if (text::iequals(line, "begin")) {
                if (block) fail("\"begin\" inside a block");
                f.objects.emplace_back();
                // The pointer stays valid because the vector grows only while no block is open.
                block = &f.objects.back();
            } else if (text::iequals(line, "end")) {
                if (!block) fail("\"end\" without \"begin\"");
                if (block->name.empty() || block->progId.empty()) fail("a block needs name= and class=");
                block = nullptr;
            } else if (block) {
                std::string_view field = line;
                // One closing semicolon is dropped, so "name=Shop;" gives "Shop"; blanks after "="
                // stay in the value.
                if (!field.empty() && field.back() == ';') field.remove_suffix(1);
                size_t eq = field.find('=');
                if (eq == std::string_view::npos) fail("expected name=value in a block");
                std::string key(text::trim(field.substr(0, eq)));
                std::string value(field.substr(eq + 1));
                if (text::iequals(key, "name")) block->name = value;
                else if (text::iequals(key, "class")) block->progId = value;
                else if (text::iequals(key, "param1")) block->param1 = value;
                else if (text::iequals(key, "param2")) block->param2 = value;
                else if (text::iequals(key, "descript")) block->description = value;
            }
            continue;
        }
        // Kept untrimmed, less its line ending; headers, blank lines and everything under
        // [Objects] never get here.
        f.initValues.emplace_back(raw);
        if (end == content.size()) break;
    }
    // Catches a block still open when the text ends, where no later header can reveal it.
    if (block) fail("a block of [Objects] is not closed by \"end\"");
    return f;
}

InitFile readInitFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the initialization file " + file.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return parseInitFile(ss.str(), file.string());
}
