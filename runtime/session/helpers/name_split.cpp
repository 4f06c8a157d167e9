/*
 * Cuts component names and paths into their parts and turns attribute lines into a table.
 */
#include "runtime/session/helpers/name_split.h"

#include "lib/ihtable.h"
#include "platform/automation/factory.h"

std::pair<std::string, std::string> splitName(std::string_view name) {
    size_t dot = name.find('.');
    // "edit1" gives "edit1" and an empty second part, while "a.b.c" splits into "a" and "b.c".
    if (dot == std::string_view::npos) return {std::string(name), std::string()};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string afterFirstDot(std::string_view name) { return splitName(name).second; }

std::string lastPathSegment(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The slash is kept, so this prefix followed by lastPathSegment gives the whole path again.
std::string pathPrefix(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

quellon::Ref<quellon::Object> stringsToHTable(const std::vector<std::string>& lines) {
    quellon::Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    const quellon::Variant held(table);
    const quellon::Link<IHTable> t{held};
    // Sessions keep many of these: room for the tag's attributes, none to grow into.
    size_t keyBytes = 0;
    // A line without "=" makes find return the largest size, which min cuts to the line's length;
    // the sum may be too large but never too small.
    for (const std::string& line : lines) keyBytes += std::min(line.find('='), line.size());
    quellon::Link<ITableBulk>(t.variant())->reserve(lines.size(), keyBytes);
    for (const std::string& line : lines) {
        // Only the first "=" divides, so "a=b=c" stores "b=c" under "a".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        t->add(line.substr(0, eq), line.substr(eq + 1));
    }
    return table;
}
