/*
 * Builds a database from a manifest and loads data files into companies. The manifest is first
 * split into numbered lines of words; the schema line and all omitted tables are settled next,
 * because the schema must be final before the database is created. Users and companies then follow
 * in the order written, each company pulling in its folder of data files. An error during that
 * last stage removes the database files and is passed on.
 */
#include "manifest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "database.h"
#include "errors.h"
#include "object_import.h"
#include "tsv_data.h"

namespace quellon::erp {

namespace fs = std::filesystem;

namespace {

// Splits at white space, with double quotes keeping blanks together: company "Main Co" data gives
// three words. A quote counts just at the start of a word, and there is no escape for a quote
// inside one. An empty pair of quotes gives an empty word.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw ErpError(ErrorCode::BadValue, "unterminated quote in: " + line);
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
        }
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace

void loadCompanyData(Database& db, int64_t companyId, const std::string& path, const std::set<int32_t>& omitted) {
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.is_regular_file() && entry.path().extension() == ".tsv") files.push_back(entry.path());
        // A directory is listed in no particular order; sorting makes each load run in the same
        // sequence. The order is by text, so 18.tsv comes before 5.tsv.
        std::sort(files.begin(), files.end());
    } else {
        files.emplace_back(path);
    }
    for (const fs::path& file : files) {
        int32_t table = tableNumberOfFile(file.filename().string());
        if (table == 0) throw ErpError(ErrorCode::BadValue, file.string() + ": the file name does not start with a table number");
        // Checked before the file is opened: the omitted table is no longer in the schema, so its
        // rows would have nowhere to go.
        if (omitted.count(table)) continue;
        std::ifstream in(file, std::ios::binary);
        if (!in) throw ErpError(ErrorCode::BadValue, "cannot read " + file.string());
        TableData data = readTableData(in, table, file.string());
        loadTableData(db, companyId, data, file.string());
    }
}

void buildFromManifest(const std::string& manifestPath, const std::string& databasePath) {
    std::ifstream in(manifestPath);
    if (!in) throw ErpError(ErrorCode::BadValue, "cannot read the manifest " + manifestPath);
    // A manifest named without a folder gives an empty base, and its paths then count from the
    // current directory.
    fs::path base = fs::path(manifestPath).parent_path();
    struct Line {
        int no;
        std::vector<std::string> words;
    };
    std::vector<Line> lines;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        // Blank and comment lines are counted too, though they are dropped, so that messages show
        // the line number an editor shows.
        ++lineNo;
        auto w = words(text);
        if (w.empty() || w[0][0] == '#') continue;
        lines.push_back({lineNo, std::move(w)});
    }
    auto where = [&](const Line& l) { return manifestPath + ":" + std::to_string(l.no) + ": "; };
    if (lines.empty() || lines[0].words[0] != "schema" || lines[0].words.size() != 2)
        throw ErpError(ErrorCode::BadValue, manifestPath + ": the first line must name the schema");
    Schema schema = Schema::load((base / lines[0].words[1]).string());
    std::set<int32_t> omitted;
    // The whole manifest is searched before the database exists, so an omit line also applies to
    // companies written above it.
    for (const Line& l : lines) {
        if (l.words[0] != "omit") continue;
        // A wrong word count gives an empty range, which stoi rejects below, so it ends in the
        // same message as a malformed number.
        const std::string& range = l.words.size() == 2 ? l.words[1] : std::string();
        const size_t dash = range.find('-');
        int32_t first = 0, last = 0;
        try {
            // "18" has no dash and becomes 18 to 18; "18-36" is cut at the dash. "-5" leaves
            // nothing before the dash, so stoi throws and first is set to 0, which the check below
            // refuses.
            first = std::stoi(range.substr(0, dash));
            last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        } catch (const std::exception&) {
            first = last = 0;
        }
        if (first <= 0 || last < first) throw ErpError(ErrorCode::BadValue, where(l) + "expected 'omit <table>[-<table>]'");
        // Numbers are taken from the schema and not from the range, so gaps in a range do no harm.
        for (const auto& [no, t] : schema.tables())
            if (no >= first && no <= last) omitted.insert(no);
    }
    if (!omitted.empty()) schema = Schema::parse(schemaWithout(schema.text(), omitted));
    try {
        auto db = Database::create(databasePath, schema);
        for (size_t i = 1; i < lines.size(); ++i) {
            const Line& l = lines[i];
            const std::string& what = l.words[0];
            if (what == "user" && l.words.size() == 3) {
                db->setUser(l.words[1], l.words[2]);
            } else if (what == "company" && l.words.size() == 3) {
                int64_t id = db->addCompany(l.words[1]);
                loadCompanyData(*db, id, (base / l.words[2]).string(), omitted);
            } else if (what == "omit") {
            } else {
                throw ErpError(ErrorCode::BadValue, where(l) + "expected 'user <name> <password>' or 'company \"<name>\" <folder>'");
            }
        }
    } catch (...) {
        // The database object was local to the try block and is already destroyed here. Using an
        // error_code means that a file which does not exist cannot replace the error being passed
        // on.
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(databasePath + suffix, ec);
        throw;
    }
}

}  // namespace quellon::erp
