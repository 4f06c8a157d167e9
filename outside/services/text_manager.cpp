/*
 * Answers the text of a key in a language from a parsed file held as one shared snapshot.
 * configure sets the path, default language and check interval and drops the old snapshot, so the
 * next lookup reads the file. Lookups go through current, which returns a fresh snapshot at once
 * and otherwise calls due; that one, under mutex_, compares file stamps and has parse build a new
 * table when they differ. A published table is not altered, so a lookup can go on using the one it
 * holds.
 */
#include "outside/services/text_manager.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace quellon::services {

const ClassInfo& TextManager::staticClassInfo() {
    static const ClassInfo info = withServiceMembers(
        ClassInfo::of<TextManager>("QAPTXM.QAPTextManager20", "{EF565491-AD4E-477A-9344-D2B2CA04D931}", "QAPTextManager")
            .method("getText", 2, &TextManager::getText));
    return info;
}

// Succeeds when a path is known; the file need not exist yet.
bool TextManager::configure(const ServiceSettings& s) {
    auto file = s.param1.empty() ? s.localFile("Texts.txt") : s.localFile(s.param1);
    std::unique_lock lock(mutex_);
    file_ = std::move(file);
    defaultLanguage_ = std::string(text::trim(s.value("DefaultLanguage")));
    texts_.setInterval(checkIntervalOf(s));
    texts_.replace(nullptr);
    return file_.has_value();
}

// file_ stays set, so the next lookup reads the file again.
void TextManager::releaseResources() {
    std::unique_lock lock(mutex_);
    texts_.replace(nullptr);
}

size_t TextManager::Texts::languageIndex(std::string_view name) const {
    for (size_t i = 0; i < languages.size(); ++i)
        if (text::iequals(languages[i], name)) return i;
    return npos;
}

// With DefaultLanguage=EN at index 1 and no [DE] section, asking for DE tries npos (skipped), 1,
// then 0. The pointer lives only as long as this table.
const std::string* TextManager::Texts::find(std::string_view key, size_t language) const {
    auto it = keys.find(key);
    if (it == keys.end()) return nullptr;
    for (size_t lang : {language, defaultLanguage, size_t(0)}) {
        if (lang == npos) continue;
        for (const auto& [in, text] : it->second)
            if (in == lang) return &text;
    }
    return nullptr;
}

std::shared_ptr<TextManager::Texts> TextManager::parse(std::string_view content, std::string_view defaultLanguage) {
    auto t = std::make_shared<Texts>();
    // Index 0 has the empty name, so "[ ]" and an empty language both lead to it.
    t->languages.emplace_back();
    size_t section = 0;
    while (!content.empty()) {
        size_t nl = content.find('\n');
        std::string_view line = text::trim(content.substr(0, nl));
        // A last line without a newline takes all that is left: npos + 1 would wrap to 0 and the
        // loop would not end.
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string_view name = text::trim(line.substr(1, line.size() - 2));
            section = t->languageIndex(name);
            if (section == Texts::npos) {
                section = t->languages.size();
                t->languages.emplace_back(name);
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto& texts = t->keys[std::string(text::trim(line.substr(0, eq)))];
        std::string_view value = text::trim(line.substr(eq + 1));
        auto same = std::find_if(texts.begin(), texts.end(), [&](const auto& e) { return e.first == section; });
        if (same != texts.end()) same->second = value;  // a key repeated in a section keeps its last value
        else texts.emplace_back(section, value);
    }
    // Resolved once all sections are known: an empty name gives 0, one without a section npos.
    t->defaultLanguage = t->languageIndex(defaultLanguage);
    return t;
}

std::shared_ptr<const TextManager::Texts> TextManager::current() {
    const int64_t now = clockMillis();
    if (auto texts = texts_.fresh(now)) return texts;
    return due(now);
}

std::shared_ptr<const TextManager::Texts> TextManager::due(int64_t now) {
    std::unique_lock lock(mutex_);
    // Looked at again under the lock, since another thread may have reloaded while this one
    // waited.
    auto texts = texts_.current();
    if (!file_ || (texts && !texts_.due(now))) return texts;
    texts_.looked(now);
    auto stamp = stampOf(*file_);
    if (texts && unchanged(texts->stamp, stamp)) return texts;
    // The stamp is taken before the read: a file that changes meanwhile shows
    // a newer stamp at the next look and is read again.
    std::optional<std::string> content = stamp ? readTextFile(*file_) : std::nullopt;
    // A file that is missing or cannot be read gives an empty table, not null, so lookups answer
    // the key.
    auto t = parse(content ? *content : std::string(), defaultLanguage_);
    t->stamp = stamp;
    texts = std::move(t);
    texts_.replace(texts);
    return texts;
}

std::optional<std::string> TextManager::lookup(std::string_view key, std::string_view language) {
    auto texts = current();
    const std::string* t = texts ? texts->find(key, texts->languageIndex(language)) : nullptr;
    return t ? std::optional<std::string>(*t) : std::nullopt;
}

bool TextManager::textOf(const std::string& key, const Variant& language, std::string& text) {
    // A language held as text is read in place.
    std::string converted;
    std::string_view lang;
    // An empty or null language leaves lang empty: index 0 is then tried before the default
    // language.
    if (language.isText()) lang = language.text();
    else if (!language.isEmpty() && !language.isNull()) lang = converted = language.toText();
    auto texts = current();
    const std::string* t = texts ? texts->find(key, texts->languageIndex(text::trim(lang))) : nullptr;
    text.assign(t ? *t : key);
    return t != nullptr;
}

bool TextManager::getText(const std::string& key, const Variant& language, InOut<std::string> text) {
    std::string t;
    const bool found = textOf(key, language, t);
    text = std::move(t);
    return found;
}

}  // namespace quellon::services
