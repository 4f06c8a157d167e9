/*
 * Resolves the template folder and exchange rules when configured, then answers templates from an
 * immutable snapshot of the entries read so far. A lookup goes through entryOf, which tries a
 * fresh snapshot without a lock; otherwise load takes mutex_, brings the folder index and known
 * entries up to date if a look is due, reads the name if it is new, and publishes a new snapshot
 * if anything changed. Folder, rules and index are used only under mutex_, and dropping the
 * snapshot goes together with marking the index as not built.
 */
#include "outside/services/template_manager.h"

#include <atomic>
#include <mutex>
#include <system_error>

namespace quellon::services {

namespace {

constexpr const char* extensions[] = {".html", ".htm", ".tpl"};
// Names come from templates, not from requests, but a bound keeps a stream of
// odd names from growing the cache without end.
constexpr size_t cacheLimit = 10000;

// The views point into s, which must outlive them. A last line without a newline is kept, and a
// newline at the end adds no empty line.
std::vector<std::string_view> splitLines(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        size_t nl = s.find('\n');
        out.push_back(text::trim(s.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return out;
}

// The text to find must not be empty, or the search would never advance; configure skips such
// rules. Inserted text is not searched again: replacing "aa" by "a" in "aaa" finds one hit at 0,
// goes on at 2 and gives "aa".
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out.append(to);
    }
    if (at == 0) return;
    out.append(s, at);
    s = std::move(out);
}

}  // namespace

const ClassInfo& TemplateManager::staticClassInfo() {
    static const ClassInfo info = withServiceMembers(
        ClassInfo::of<TemplateManager>("QAPTEM.QAPTemplateManager20", "{616BC5A5-F4EC-4F6C-9F23-9D2445B10AA5}",
                                       "QAPTemplateManager")
            .method("GetTemplate", 2, &TemplateManager::GetTemplate));
    return info;
}

bool TemplateManager::validName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // One pass over the name: every template of every page is asked for by name.
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

bool TemplateManager::configure(const ServiceSettings& s) {
    std::optional<fs::path> folder;
    if (s.param1.empty()) {
        if (auto app = s.folderOf("QLAppPath")) folder = *app / "Templates";
    } else if (auto p = s.localFile(s.param1)) {
        std::error_code ec;
        if (fs::is_directory(*p, ec)) {
            folder = *p;
        } else {
            // Set before the list is read, so it stands when the file cannot be read or has no
            // Folder line.
            folder = p->parent_path() / "Templates";
            if (auto list = readTextFile(*p)) {
                for (std::string_view line : splitLines(*list)) {
                    size_t eq = line.find('=');
                    if (line.starts_with(';') || eq == std::string_view::npos) continue;
                    // The last Folder line wins, and one whose path cannot be resolved leaves no
                    // folder, which makes configure answer false.
                    if (text::iequals(text::trim(line.substr(0, eq)), "Folder"))
                        folder = s.localFileUnder(text::trim(line.substr(eq + 1)), p->parent_path());
                }
            }
        }
    }

    std::vector<Rule> rules;
    bool inRules = false;
    for (const std::string& raw : s.lines) {
        std::string_view line = text::trim(raw);
        if (text::iequals(line, "{ExChange}")) inRules = true;
        else if (text::iequals(line, "{/ExChange}")) inRules = false;
        else if (inRules) {
            size_t a = line.find('~'), b = a == std::string_view::npos ? a : line.find('~', a + 1);
            // In "a~b~ALL" the marks are at 1 and 3, giving "a", "b" and a scope of all templates.
            // A rule needs both marks and some text before the first.
            if (b == std::string_view::npos || a == 0) continue;
            std::string_view scope = text::trim(line.substr(b + 1));
            rules.push_back({std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
                             text::iequals(scope, "ALL") ? std::string() : std::string(scope)});
        }
    }

    // Locked only now, so lookups go on with the old folder and rules while the list file is read.
    // The caller already holds the configuration lock, so the order is that lock first, then
    // mutex_.
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    rules_ = std::move(rules);
    entries_.setInterval(checkIntervalOf(s));
    entries_.replace(nullptr);
    index_.clear();
    indexed_ = false;
    return folder_.has_value();
}

void TemplateManager::releaseResources() {
    std::lock_guard lock(mutex_);
    entries_.replace(nullptr);
    index_.clear();
    indexed_ = false;
}

bool TemplateManager::refreshIndex() {
    auto stamp = folder_ ? stampOf(*folder_, true) : std::nullopt;
    // Adding, removing or renaming a file changes the folder's own time; rewriting one in place
    // does not, which is why read stamps the files as well. A folder that is still missing
    // compares equal and is not tried again.
    if (indexed_ && unchanged(indexStamp_, stamp)) return false;
    index_.clear();
    indexed_ = true;
    indexStamp_ = stamp;
    if (!stamp) return true;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*folder_, ec)) {
        if (!e.is_regular_file(ec)) continue;
        std::string name = e.path().filename().string();
        // Of two files that differ only in case, the first in byte order wins.
        auto [it, added] = index_.try_emplace(name, name);
        if (!added && name < it->second) it->second = name;
    }
    return true;
}

std::optional<fs::path> TemplateManager::fileOf(std::string_view name) const {
    std::string key(name);
    for (const char* ext : extensions) {
        key.resize(name.size());
        key += ext;
        if (auto it = index_.find(key); it != index_.end()) return *folder_ / it->second;
    }
    return std::nullopt;
}

std::shared_ptr<const TemplateManager::Entry> TemplateManager::read(std::string_view name,
                                                                    const std::shared_ptr<const Entry>& old,
                                                                    bool relisted) const {
    // While the folder lists the same files a miss stays one and a template keeps its file.
    if (old && !relisted && !old->found) return old;
    std::optional<fs::path> listed;
    const fs::path* file = nullptr;
    // After a new listing the file is chosen afresh, since a new main.html takes the place of a
    // known main.htm.
    if (old && !relisted) file = &old->file;
    else if ((listed = fileOf(name))) file = &*listed;
    auto stamp = file ? stampOf(*file) : std::nullopt;
    // Answering old itself matters: load compares the pointers to see whether a new snapshot is
    // needed.
    if (old && (old->found ? stamp && unchanged(old->stamp, stamp) : !stamp)) return old;
    auto e = std::make_shared<Entry>();
    // The stamp is taken before the read: a file that changes meanwhile shows
    // a newer stamp at the next look and is read again.
    std::optional<std::string> content = stamp ? readTextFile(*file) : std::nullopt;
    if (content) {
        e->found = true;
        e->stamp = *stamp;
        e->file = *file;
        e->text = std::move(*content);
        // Rules run in their order, so a later one also sees text put in by an earlier one.
        for (const Rule& r : rules_)
            if (r.only.empty() || text::iequals(r.only, name)) replaceAll(e->text, r.from, r.to);
    }
    return e;
}

std::shared_ptr<const TemplateManager::Entry> TemplateManager::load(std::string_view name, int64_t now) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<const Entries> current = entries_.current();
    const bool fresh = current && !entries_.due(now);
    if (fresh) {
        // Another thread may have read it while this one waited for the lock.
        if (auto it = current->find(name); it != current->end()) return it->second;
    }
    // The new snapshot, copied from the current one at the first change.
    std::shared_ptr<Entries> next;
    auto change = [&]() -> Entries& {
        if (!next) next = current ? std::make_shared<Entries>(*current) : std::make_shared<Entries>();
        return *next;
    };
    if (!fresh) {
        // From here on, unless the interval is 0, other threads find the old snapshot fresh and
        // answer known names from it without waiting while this one rereads.
        entries_.looked(now);
        const bool relisted = refreshIndex();
        if (current)
            for (const auto& [known, entry] : *current)
                if (auto reread = read(known, entry, relisted); reread != entry) change()[known] = std::move(reread);
    }
    const Entries* view = next ? next.get() : current.get();
    auto known = view ? view->find(name) : Entries::const_iterator();
    std::shared_ptr<const Entry> found = view && known != view->end() ? known->second : nullptr;
    if (!found) {
        Entries& entries = change();
        // At 10000 names, misses included, the new snapshot starts over with this one alone;
        // entries still in use live on through their shared pointers.
        if (entries.size() >= cacheLimit) entries.clear();
        found = read(name, nullptr, true);
        entries.emplace(std::string(name), found);
    }
    if (next) entries_.replace(std::move(next));
    return found;
}

std::shared_ptr<const TemplateManager::Entry> TemplateManager::entryOf(std::string_view name) {
    if (!validName(name)) return nullptr;
    const int64_t now = clockMillis();
    // While the snapshot is fresh a lookup takes no lock.
    if (auto entries = entries_.fresh(now))
        if (auto it = entries->find(name); it != entries->end()) return it->second;
    return load(name, now);
}

std::optional<std::string> TemplateManager::templateText(std::string_view name) {
    auto e = entryOf(name);
    if (!e || !e->found) return std::nullopt;
    return e->text;
}

std::shared_ptr<const std::string> TemplateManager::sharedTemplate(std::string_view name) {
    auto e = entryOf(name);
    if (!e || !e->found) return nullptr;
    // An entry's text is not changed once it is in the cache: a reload makes a new entry.
    const std::string* text = &e->text;
    // The pointer returned points at the text but shares ownership of the whole entry, so the text
    // outlives its place in the cache.
    return std::shared_ptr<const std::string>(std::move(e), text);
}

bool TemplateManager::GetTemplate(const std::string& templateName, InOut<std::string> text) {
    auto t = templateText(templateName);
    // A miss empties the caller's text, so nothing from an earlier call remains.
    text = t ? std::move(*t) : std::string();
    return t.has_value();
}

}  // namespace quellon::services
