/*
 * Reads a package description, a text of bracketed sections, into the Package that an installation
 * runs. Each line is handled according to the section it stands in: sequences take a bare name,
 * tables take cells split at bars, and the rest take name = value. Conditions that need the whole
 * text, such as sequences naming known actions, are checked after the last line. Errors are thrown
 * as PackageError with the line number where there is one, and loadPackage puts the file name in
 * front.
 */
#include "outside/installer/package.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace quellon::installer_host {
namespace {

using text::iequals;
using text::trim;

[[noreturn]] void fail(int line, const std::string& what) {
    throw PackageError("line " + std::to_string(line) + ": " + what);
}

// The cast is needed because isalnum is undefined for negative values, which plain char can have
// for bytes above 0x7F.
bool isName(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

// There is one cell more than there are bars, and empty cells are kept: "a||b" gives a, an empty
// cell and b. The result therefore has at least one cell.
std::vector<std::string> splitCells(std::string_view line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        size_t bar = line.find('|', start);
        cells.emplace_back(trim(line.substr(start, bar == std::string_view::npos ? bar : bar - start)));
        if (bar == std::string_view::npos) return cells;
        start = bar + 1;
    }
}

}  // namespace

Package parsePackage(std::string_view text, const std::filesystem::path& baseDir) {
    Package p;
    enum { None, Properties, Actions, Install, Uninstall, Messages, InTable } section = None;
    // Points into p.tables at the table whose section is open. It is set together with InTable,
    // the one section that uses it.
    Table* table = nullptr;
    std::vector<std::pair<std::string, int>> sequenced;  // checked once every action is known
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line break ends at the end of the text; pos then moves past the
        // size and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // This also refuses a lone "[", so the line has at least two characters when the
            // brackets are cut off.
            if (line.back() != ']') fail(lineNo, "unclosed section name");
            std::string_view name = trim(line.substr(1, line.size() - 2));
            // Section names ignore case. Returning to one of these sections simply continues it,
            // while a table may be opened just once.
            if (iequals(name, "Properties")) section = Properties;
            else if (iequals(name, "Actions")) section = Actions;
            else if (iequals(name, "InstallSequence")) section = Install;
            else if (iequals(name, "UninstallSequence")) section = Uninstall;
            else if (iequals(name, "Messages")) section = Messages;
            else if (name.size() > 6 && iequals(name.substr(0, 6), "Table ")) {
                std::string tableName(trim(name.substr(6)));
                if (!isName(tableName)) fail(lineNo, "a table name is letters, digits, '_' and '.'");
                if (p.tables.count(tableName)) fail(lineNo, "table " + tableName + " given twice");
                section = InTable;
                table = &p.tables[tableName];
            } else {
                fail(lineNo, "unknown section [" + std::string(name) + "]");
            }
            continue;
        }
        switch (section) {
            case None: fail(lineNo, "a line outside a section");
            case Install:
            case Uninstall:
                if (!isName(line)) fail(lineNo, "expected an action name");
                (section == Install ? p.installSequence : p.uninstallSequence).emplace_back(line);
                // The line number is kept with the name, since the check after the loop must still
                // report where the name stood.
                sequenced.emplace_back(std::string(line), lineNo);
                continue;
            case InTable: {
                auto cells = splitCells(line);
                // The first line of a table section names the columns, and each later one is a row
                // with exactly as many cells. An empty cell counts, so "a|" fits two columns.
                if (table->columns.empty()) {
                    for (const auto& c : cells)
                        if (!isName(c)) fail(lineNo, "expected column names separated by '|'");
                    table->columns = std::move(cells);
                } else if (cells.size() != table->columns.size()) {
                    fail(lineNo, "a row of " + std::to_string(cells.size()) + " fields in a table of " +
                                     std::to_string(table->columns.size()) + " columns");
                } else {
                    table->rows.push_back(std::move(cells));
                }
                continue;
            }
            // The sections that take name = value go on below the switch; the cases above have
            // finished their line and continue.
            default: break;
        }
        // The first '=' separates, so a value may contain further ones.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) fail(lineNo, "expected name = value");
        std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        if (section == Properties) {
            if (!isName(key)) fail(lineNo, "a property name is letters, digits, '_' and '.'");
            // A property given twice keeps the later value; for actions a repeated name is an
            // error.
            p.properties[key] = std::string(value);
        } else if (section == Messages) {
            int32_t number = 0;
            auto [e, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
            // Parsing must use up the whole key: "12a" stops at the letter and is refused, as are
            // an empty key and a number too large for 32 bits.
            if (ec != std::errc() || e != key.data() + key.size()) fail(lineNo, "a message number is a number");
            p.messages[number] = std::string(value);
        } else {  // Actions: library, entry, kind [continue]
            if (!isName(key)) fail(lineNo, "an action name is letters, digits, '_' and '.'");
            std::istringstream words{std::string(value)};
            std::string library, entry, kind, flag, extra;
            // Words that are missing leave their strings empty, so an empty kind means fewer than
            // three words, and a filled extra means more than four. Since blanks separate the
            // words, a library path cannot contain any.
            words >> library >> entry >> kind >> flag >> extra;
            if (kind.empty() || !extra.empty() || (!flag.empty() && flag != "continue"))
                fail(lineNo, "expected: action = library entry immediate|deferred|rollback [continue]");
            Action a;
            if (kind == "immediate") a.kind = Action::Immediate;
            else if (kind == "deferred") a.kind = Action::Deferred;
            else if (kind == "rollback") a.kind = Action::Rollback;
            else fail(lineNo, "unknown kind '" + kind + "' (immediate, deferred or rollback)");
            // A relative library path counts from baseDir, which loadPackage sets to the folder of
            // the package file.
            a.library = std::filesystem::path(library).is_absolute() ? std::filesystem::path(library) : baseDir / library;
            a.entry = entry;
            a.ignoreFailure = !flag.empty();
            // emplace leaves an existing entry alone and reports false, which is how a repeated
            // action is noticed.
            if (!p.actions.emplace(key, std::move(a)).second) fail(lineNo, "action " + key + " given twice");
        }
    }
    // Done last because a sequence may stand above the section that defines its actions.
    for (const auto& [name, line] : sequenced)
        if (!p.actions.count(name)) fail(line, "the sequence names the unknown action " + name);
    // Catches a table section that was opened but had no lines under it.
    for (const auto& [name, t] : p.tables)
        if (t.columns.empty()) throw PackageError("table " + name + " has no columns");
    return p;
}

Package loadPackage(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PackageError("cannot read the package " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    try {
        // Made absolute first, because a bare file name has no parent folder, and so that library
        // paths do not depend on the working directory later.
        return parsePackage(ss.str(), std::filesystem::absolute(file).parent_path());
    } catch (const PackageError& e) {
        throw PackageError(file.string() + ": " + e.what());
    }
}

}  // namespace quellon::installer_host
