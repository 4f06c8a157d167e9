/*
 * Judges the post of a session's page once per request and then answers questions about it.
 * judge() takes the token from tokens_ and leaves a verdict, the page's number and its decoded
 * identity in members, which postFor(), sealedBy(), keepAnswer() and firstAnswer() read, so it has
 * to run before them. The ByName methods put the same questions through by-name calls, with
 * Variants as arguments. Lists of texts travel length-prefixed, a page's identity as lines.
 */
#include "demo/control/page_judge.h"

#include <algorithm>
#include <charconv>

using quellon::Variant;

// The length in front settles where a text ends, so a text may hold ':' or digits, and different
// lists never join alike: {"ab", "c"} gives "2:ab1:c", {"a", "bc"} gives "1:a2:bc".
std::string joinedTexts(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        out += std::to_string(t.size());
        out += ':';
        out += t;
    }
    return out;
}

// Stops at the first piece that does not fit and keeps those before it: "2:ab5:c" gives {"ab"}.
std::vector<std::string> splitTexts(std::string_view joined) {
    std::vector<std::string> out;
    while (!joined.empty()) {
        const size_t colon = joined.find(':');
        size_t size = 0;
        // The missing colon is tested first because the other tests compute with its position. The
        // room left is found by subtraction, since adding a huge claimed size to the position
        // could wrap round.
        if (colon == std::string_view::npos ||
            std::from_chars(joined.data(), joined.data() + colon, size).ptr != joined.data() + colon ||
            joined.size() - colon - 1 < size)
            break;
        out.emplace_back(joined.substr(colon + 1, size));
        joined.remove_prefix(colon + 1 + size);
    }
    return out;
}

IPageJudge::Post quellon::ByName<IPageJudge>::judgedPost(const std::string& part, const std::string& sealed) {
    Variant verdict, share, language, user, first;
    // Arguments are matched by position: two inputs, then five results the callee writes through
    // the references.
    Variant args[7] = {part, sealed, Variant::byRef(verdict), Variant::byRef(share), Variant::byRef(language),
                       Variant::byRef(user), Variant::byRef(first)};
    o_.invokeByName("judgedPost", quellon::MethodOrGet, args);
    Post p{static_cast<Verdict>(verdict.toI4()), std::nullopt, language.toText(), user.toText(), first.toText()};
    if (share.isText()) p.share = share.text();  // Null for no share
    return p;
}

std::string quellon::ByName<IPageJudge>::sealShare(const std::string& part, const std::string& share) {
    Variant args[2] = {part, share};
    return o_.invokeByName("sealShare", quellon::MethodOrGet, args).toText();
}

std::string quellon::ByName<IPageJudge>::digest(const std::string& place, const std::string& value) {
    Variant args[2] = {place, value};
    return o_.invokeByName("digest", quellon::MethodOrGet, args).toText();
}

void quellon::ByName<IPageJudge>::keepAnswer(const std::string& part, const std::string& said) {
    Variant args[2] = {part, said};
    o_.invokeByName("keepAnswer", quellon::MethodOrGet, args);
}

void quellon::ByName<IPageJudge>::holdsUnsaved(const std::string& part, const std::string& record) {
    Variant args[2] = {part, record};
    o_.invokeByName("holdsUnsaved", quellon::MethodOrGet, args);
}

namespace {

// The controller's share is its own page's identity: language, user, page, the records a logout
// was warned of and the shares of its parts, a line each (the last may hold any).
std::string identityOf(const PageJudge::Page& p) {
    // pageOf() reads these back in the same order; a newline inside one of the first four would
    // shift all that follow.
    return p.language + '\n' + p.user + '\n' + p.panel + '\n' + p.warned + '\n' + p.parts;
}

}  // namespace

// Only the first four newlines separate, so parts may hold more: "en\nann\norders\n\n3:a\nb" gives
// an empty warned and parts "3:a\nb". A text that ends early leaves the remaining fields empty.
PageJudge::Page PageJudge::pageOf(const std::string& identity) {
    Page p;
    std::string* lines[] = {&p.language, &p.user, &p.panel, &p.warned};
    size_t from = 0;
    for (std::string* line : lines) {
        const size_t end = identity.find('\n', from);
        *line = identity.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (end == std::string::npos) return p;
        from = end + 1;
    }
    p.parts = identity.substr(from);
    return p;
}

PageJudge::Page PageJudge::claimed(const std::string& token) { return pageOf(PageTokens::claimed(token)); }

std::string PageJudge::claimedShare(const std::string& sealed) { return PageTokens::claimedShare(sealed); }

void PageJudge::clear() {
    verdict_ = Verdict::None;
    number_ = 0;
    posted_ = {};
}

// Pairs sort by name, then value, so repeated names also end up in one fixed order.
std::string PageJudge::valuesOf(std::vector<std::pair<std::string, std::string>> fields) const {
    // In the order of their names: a browser that sends the page again may order them its own way.
    std::sort(fields.begin(), fields.end());
    std::vector<std::string> texts;
    texts.reserve(fields.size() * 2);
    for (auto& [name, value] : fields) {
        texts.push_back(std::move(name));
        texts.push_back(std::move(value));
    }
    return tokens_.digest("post", joinedTexts(texts));
}

void PageJudge::judge(const std::string& token, const std::string& user, std::string values) {
    clear();
    if (token.empty()) return;
    const PageTokens::Taken taken = tokens_.take(token);
    // Filled before the status is looked at, so a page not acted on still tells its language and
    // user.
    posted_ = pageOf(taken.identity);
    number_ = taken.number;
    switch (taken.status) {
    case PageTokens::Status::Given:
        verdict_ = Verdict::Fresh;
        // Its answer is kept from now on: a repeat of this post answers the same.
        tokens_.answer(number_, std::move(values));
        return;
    case PageTokens::Status::Spent:
        // Values are compared only while an answer is kept; without one, even identical values are
        // Spent.
        verdict_ = !tokens_.answerOf(number_)                ? Verdict::Spent
                   : tokens_.valuesOf(number_) == values ? Verdict::Repeat
                                                             : Verdict::Answered;
        return;
    case PageTokens::Status::Left:
        // For a page drawn for ann: nobody logged in gives AfterLogout, ann OwnEarlier, bob
        // Earlier.
        verdict_ = user.empty()                                                          ? Verdict::AfterLogout
                   : !posted_.user.empty() && posted_.user == user                         ? Verdict::OwnEarlier
                                                                                         : Verdict::Earlier;
        return;
    case PageTokens::Status::Dropped: verdict_ = Verdict::Dropped; return;
    case PageTokens::Status::Unknown: verdict_ = Verdict::Unknown; return;
    }
}

IPageJudge::Post PageJudge::postFor(const std::string& part, const std::string& sealed) const {
    IPageJudge::Post p;
    p.verdict = verdict_;
    p.language = posted_.language;
    p.user = posted_.user;
    p.share = tokens_.unseal(number_, part, sealed);
    // Answered leaves firstAnswer empty, although an answer is kept.
    if (verdict_ == Verdict::Repeat) p.firstAnswer = firstAnswer(part);
    return p;
}

bool PageJudge::sealedBy(const std::string& part, const std::string& sealed) const {
    return tokens_.unseal(number_, part, sealed).has_value();
}

std::string PageJudge::give(const Page& page) { return tokens_.give(identityOf(page)); }

void PageJudge::keepAnswer(const std::string& part, std::string said) {
    // Only a Fresh post stores, so a repeat cannot add to what the first answer said.
    if (verdict_ == Verdict::Fresh && !said.empty()) tokens_.keepAnswer(number_, {part, std::move(said)});
}

std::string PageJudge::firstAnswer(const std::string& part) const {
    if (const std::vector<PageTokens::Said>* said = tokens_.answerOf(number_))
        for (const PageTokens::Said& s : *said)
            if (s.part == part) return s.text;
    return {};
}

std::optional<PageJudge::KeptPost> PageJudge::takeKeptFor(const std::string& user) {
    if (kept_.user.empty()) return std::nullopt;
    // Emptied before the user is compared: if bob logs in first, ann's post is gone for her too.
    KeptPost kept = std::exchange(kept_, {});
    if (user.empty() || kept.user != user) return std::nullopt;
    return kept;
}
