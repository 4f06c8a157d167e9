#pragma once
// The application's template manager: GetTemplate(name, text) answers the
// text of the template file of that name from the template folder.
//
// The folder: Init's param1 ("<QLAppPath>\Templates.txt") names either the
// folder itself or a list file. A list file may hold the line
// "Folder=<path>" (relative to the list file's folder; ";" starts a comment
// line); without that line, or when the file does not exist, the folder is
// "Templates" beside it. Without param1 the folder is <QLAppPath>\Templates.
//
// A template "main" is the file main.html, main.htm or main.tpl (first found
// in that order), the name and the file name compared without regard to
// case. A name holding "/", "\", ":" or a NUL, or that is "." or "..", names
// no template. Files are UTF-8 and answered as they are (a byte order mark
// dropped), after the exchange rules: the init values between the lines
// "{ExChange}" and "{/ExChange}" are rules "text~replacement~ALL" that
// replace every occurrence (a template name in place of ALL limits a rule to
// that template).
//
// Texts are cached in one snapshot per manager, which a lookup reads without
// a lock. Once FileCheckInterval milliseconds have passed since the last look
// (init value; default 1000, 0 at every call), the next lookup looks at the
// folder and at every template read so far (one stat each); a changed
// modification time, size or inode reloads that template, and a new snapshot
// replaces the old one whole. Refresh drops the cache. A text handed out
// stays as it was, whatever replaces it.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside/services/service_object.h"
#include "outside/services/template_texts.h"

namespace quellon::services {

class TemplateManager final : public ServiceObject, public ITemplateTexts {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    bool GetTemplate(const std::string& templateName, InOut<std::string> text);
    // The same for C++ callers: nullopt when there is no such template.
    std::optional<std::string> templateText(std::string_view name);
    std::shared_ptr<const std::string> sharedTemplate(std::string_view name) override;

    static bool validName(std::string_view name);

protected:
    bool configure(const ServiceSettings& s) override;
    void releaseResources() override;

private:
    struct Rule {
        std::string from, to, only;  // only: a template name, or empty for all
    };
    // A template as read, never changed once made: a reload makes a new one.
    struct Entry {
        bool found = false;  // misses are cached too: most components have no template
        std::string text;
        FileStamp stamp;
        fs::path file;  // when found
    };
    using Entries = std::unordered_map<std::string, std::shared_ptr<const Entry>, text::IHash, text::IEqual>;

    // The entry for name, looked at again first when due; null for an invalid name.
    std::shared_ptr<const Entry> entryOf(std::string_view name);
    // Under the lock: the entry for name from a snapshot brought up to date.
    std::shared_ptr<const Entry> load(std::string_view name, int64_t now);
    // Under the lock: the entry as the folder holds it now; old itself when
    // unchanged. relisted: the folder's files were listed again since old was read.
    std::shared_ptr<const Entry> read(std::string_view name, const std::shared_ptr<const Entry>& old, bool relisted) const;
    // Under the lock: true when the folder's files were listed again.
    bool refreshIndex();
    std::optional<fs::path> fileOf(std::string_view name) const;

    std::mutex mutex_;  // held to read the folder or a file, or to configure
    std::optional<fs::path> folder_;
    std::vector<Rule> rules_;
    // The templates read so far: none before the first lookup and after a
    // Refresh or a release.
    FileSnapshot<Entries> entries_;
    // The folder's files by name without regard to case, so that a lookup
    // never lists the folder and never builds a path from the caller's text.
    std::unordered_map<std::string, std::string, text::IHash, text::IEqual> index_;
    std::optional<FileStamp> indexStamp_;
    bool indexed_ = false;
};

}  // namespace quellon::services
