/*
 * Works out which button an Enter stands for, in two steps. take() notes from the post whether
 * Enter was pressed and which filled box claims it; button() later falls back to the page shown,
 * and uses the note up.
 */
#include "demo/control/enter_key.h"

#include <utility>

#include "demo/control/tag_entries.h"
#include "lib/string_tokenizer.h"
#include "platform/text/casefold.h"

namespace text = quellon::text;

void EnterKey::init(const std::string& field, const std::string& boxes, const std::string& pages) {
    field_ = field;
    boxes_ = entriesOf<Rule>("enterFields", boxes, [](EntryFields& f, Rule& r) {
        f.required("box", r.key);
        f.required("button", r.button);
    });
    pages_ = entriesOf<Rule>("enterPages", pages, [](EntryFields& f, Rule& r) {
        f.required("page", r.key);
        f.required("button", r.button);
    });
}

void EnterKey::take(const Posted& posted) {
    pending_ = false;
    // forget() drops only the pending mark, so a button left from an earlier post is cleared here.
    boxButton_.clear();
    if (field_.empty() || !posted(field_)) return;
    pending_ = true;
    // A box the page did not show was not posted.
    for (const Rule& r : boxes_) {
        const std::optional<std::string> typed = posted(r.key);
        // A box holding only spaces counts as empty, and the next one is tried.
        if (typed && !TrimSpaces(*typed).empty()) {
            boxButton_ = r.button;
            return;
        }
    }
}

std::string EnterKey::button(const std::string& pageShown) {
    if (!pending_) return {};
    // Cleared before answering, so a second call presses nothing.
    pending_ = false;
    if (!boxButton_.empty()) return std::exchange(boxButton_, std::string());
    for (const Rule& r : pages_)
        if (text::iequals(r.key, pageShown)) return r.button;
    return {};
}
