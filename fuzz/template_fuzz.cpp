// libFuzzer target for the page templates of both session generations. The
// first generation's scanner: a parse written back with every tag in a plain
// form ("<#Name "a=b" "c d">") parses into the same pieces and tags. The
// second generation's tree: the same texts as the templates "main", "a", "b"
// and "c" (split at NUL bytes), whose Component tags name each other, build a
// tree whose views point at parents built before them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/htable.h"
#include "runtime/apptree/app_tree.h"
#include "runtime/session/template_scanner.h"
#include "runtime/session/tests/session_fakes.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string plainTag(const TemplateTag& tag) {
    std::string out = "<#" + tag.name;
    for (const std::string& p : tag.params) out += " \"" + p + "\"";
    return out + ">";
}

void checkScanner(std::string_view text) {
    ParsedTemplate t = parseTemplate(text);
    check(!t.pieces.empty() && t.pieces.back().tag == -1);
    check(t.pieces.size() == t.tags.size() + 1);
    for (size_t i = 0; i + 1 < t.pieces.size(); ++i) check(t.pieces[i].tag == static_cast<int>(i));
    size_t literal = 0;
    for (const auto& p : t.pieces) literal += p.text.size();
    check(literal <= text.size());
    for (const TemplateTag& tag : t.tags) {
        check(!tag.name.empty());
        for (const std::string& p : tag.params) check(p.find('"') == std::string::npos);
    }

    std::string again = scanTemplate(t, plainTag);
    ParsedTemplate u = parseTemplate(again);
    check(u.pieces.size() == t.pieces.size());
    for (size_t i = 0; i < t.pieces.size(); ++i) check(u.pieces[i].text == t.pieces[i].text && u.pieces[i].tag == t.pieces[i].tag);
    for (size_t i = 0; i < t.tags.size(); ++i) check(u.tags[i].name == t.tags[i].name && u.tags[i].params == t.tags[i].params);
}

void checkTree(std::string_view text) {
    static bool registered = (registerSessionClasses(), true);
    (void)registered;
    auto templates = quellon::make<FakeTemplates>();
    static const char* const names[] = {"main", "a", "b", "c"};
    size_t at = 0;
    for (const char* name : names) {
        size_t end = std::min(text.find('\0', at), text.size());
        templates->templates[name] = std::string(text.substr(at, end - at));
        if (end == text.size()) break;
        at = end + 1;
    }
    auto log = quellon::make<FakeLog>();
    auto initList = quellon::make<THTable>();
    TAppTree tree{quellon::Variant(log), quellon::Variant(initList), quellon::Variant(templates)};
    try {
        tree.loadComponents();
    } catch (const std::exception&) {
        return;
    }
    check(tree.size() >= 1 && tree.view(0).parent == -1);
    for (size_t i = 0; i < tree.size(); ++i) {
        const TAppTreeView& v = tree.view(static_cast<int32_t>(i));
        check(v.id == static_cast<int32_t>(i));
        if (i) check(v.parent >= 0 && v.parent < v.id);
        for (int32_t c : v.children) check(c > 0 && static_cast<size_t>(c) < tree.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkScanner(text);
    checkTree(text);
    return 0;
}
