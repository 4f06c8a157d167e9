#pragma once
// The application's text manager: getText(key, language, text) puts the text
// of a key in a language into its third argument.
//
// The texts file: Init's param1 ("<QLAppPath>\Texts.txt"; without it
// <QLAppPath>\Texts.txt), UTF-8, INI-like:
//
//   ; a comment line
//   Save=Save                 <- before any section: the text in every language
//   [EN]
//   hint.panel1=Click to open
//   [CZ]
//   hint.panel1=Klikněte pro otevření
//
// A section names a language code; "key=value" lines (split at the first
// "="; key and value trimmed). Keys and language codes ignore case; a key
// repeated in a section keeps its last value. A key is looked up in the given
// language, then in the language of the init value DefaultLanguage, then
// among the lines before the first section. A key found nowhere answers false
// and the key itself as the text, so a page still shows something.
//
// The file is looked at again (one stat) once FileCheckInterval milliseconds
// have passed (init value; default 1000, 0 at every call) and read again when
// its modification time, size or inode changed; Refresh reads it at once.
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "outside/services/service_object.h"
#include "outside/services/text_lookup.h"

namespace quellon::services {

class TextManager final : public ServiceObject, public ITextLookup {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    bool getText(const std::string& key, const Variant& language, InOut<std::string> text);
    bool textOf(const std::string& key, const Variant& language, std::string& text) override;
    // The same for C++ callers: nullopt when the key has no text.
    std::optional<std::string> lookup(std::string_view key, std::string_view language);

protected:
    bool configure(const ServiceSettings& s) override;
    void releaseResources() override;

private:
    // All sections in one table by key, so that a lookup hashes its key once
    // and then picks among the few languages that key has.
    struct Texts {
        std::vector<std::string> languages;  // [0]: the lines before any section
        std::unordered_map<std::string, std::vector<std::pair<size_t, std::string>>, text::IHash, text::IEqual> keys;
        size_t defaultLanguage = npos;  // the index of DefaultLanguage's section, when there is one
        std::optional<FileStamp> stamp;

        static constexpr size_t npos = size_t(-1);
        size_t languageIndex(std::string_view name) const;
        const std::string* find(std::string_view key, size_t language) const;
    };
    static std::shared_ptr<Texts> parse(std::string_view content, std::string_view defaultLanguage);
    // The texts to answer from, read again first when due; null with no file.
    // A lookup while they are fresh takes no lock: it reads the one snapshot,
    // which a reload, Refresh or a release replaces whole.
    std::shared_ptr<const Texts> current();
    std::shared_ptr<const Texts> due(int64_t now);

    std::mutex mutex_;  // held to read the file again or to configure
    std::optional<fs::path> file_;
    std::string defaultLanguage_;
    FileSnapshot<Texts> texts_;
};

}  // namespace quellon::services
