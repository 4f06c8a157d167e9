#include "outside/services/text_manager.h"

#include <mutex>

namespace quellon::services {

const ClassInfo& TextManager::staticClassInfo() {
    static const ClassInfo info = withServiceMembers(
        ClassInfo::of<TextManager>("QAPTXM.QAPTextManager20", "{EF565491-AD4E-477A-9344-D2B2CA04D931}", "QAPTextManager")
            .method("getText", 2, &TextManager::getText));
    return info;
}

bool TextManager::configure(const ServiceSettings& s) {
    auto file = s.param1.empty() ? s.localFile("Texts.txt") : s.localFile(s.param1);
    std::unique_lock lock(mutex_);
    file_ = std::move(file);
    defaultLanguage_ = std::string(text::trim(s.value("DefaultLanguage")));
    intervalMs_ = checkIntervalOf(s).count();
    texts_.reset();
    return file_.has_value();
}

void TextManager::releaseResources() {
    std::unique_lock lock(mutex_);
    texts_.reset();
}

std::shared_ptr<TextManager::Texts> TextManager::parse(std::string_view content) {
    auto t = std::make_shared<Texts>();
    Section* section = &t->languages[""];
    while (!content.empty()) {
        size_t nl = content.find('\n');
        std::string_view line = text::trim(content.substr(0, nl));
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = &t->languages[std::string(text::trim(line.substr(1, line.size() - 2)))];
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        (*section)[std::string(text::trim(line.substr(0, eq)))] = std::string(text::trim(line.substr(eq + 1)));
    }
    return t;
}

std::shared_ptr<const TextManager::Texts> TextManager::current() {
    int64_t now = clockMillis();
    auto fresh = [&] {
        int64_t at = checkedAt_.load(std::memory_order_relaxed);
        return texts_ && now >= at && now - at < intervalMs_;
    };
    {
        std::shared_lock lock(mutex_);
        if (fresh() || !file_) return texts_;
    }
    std::unique_lock lock(mutex_);
    if (fresh() || !file_) return texts_;
    checkedAt_.store(now, std::memory_order_relaxed);
    auto stamp = stampOf(*file_);
    if (texts_ && unchanged(texts_->stamp, stamp)) return texts_;
    // The stamp is taken before the read: a file that changes meanwhile shows
    // a newer stamp at the next look and is read again.
    std::optional<std::string> content = stamp ? readTextFile(*file_) : std::nullopt;
    auto t = parse(content ? *content : std::string());
    t->stamp = stamp;
    t->defaultLanguage = defaultLanguage_;
    texts_ = std::move(t);
    return texts_;
}

std::optional<std::string> TextManager::lookup(std::string_view key, std::string_view language) {
    auto texts = current();
    if (!texts) return std::nullopt;
    for (std::string_view lang : {language, std::string_view(texts->defaultLanguage), std::string_view()}) {
        auto section = texts->languages.find(lang);
        if (section == texts->languages.end()) continue;
        if (auto it = section->second.find(key); it != section->second.end()) return it->second;
    }
    return std::nullopt;
}

bool TextManager::textOf(const std::string& key, const Variant& language, std::string& text) {
    // A language held as text is read in place.
    std::string converted;
    std::string_view lang;
    if (language.isText()) lang = language.text();
    else if (!language.isEmpty() && !language.isNull()) lang = converted = language.toText();
    auto t = lookup(key, text::trim(lang));
    text = t ? std::move(*t) : key;
    return t.has_value();
}

bool TextManager::getText(const std::string& key, const Variant& language, InOut<std::string> text) {
    std::string t;
    const bool found = textOf(key, language, t);
    text = std::move(t);
    return found;
}

}  // namespace quellon::services
