/*
 * Builds and checks the strings that tie a posted page to this session. A token is the page number
 * in hex, a dash, a truncated HMAC and, when there is an identity, a dash and its packed form; a
 * part's seal has the same shape without the number. give() draws the key and counts pages, seal()
 * binds shares to the page given last, and take() and unseal() recompute the signature over what
 * came back. The key, the counter, the bits of posted pages and a small ring of answers are the
 * state they share.
 */
#include "demo/control/page_tokens.h"

#include <algorithm>
#include <charconv>

#include "platform/crypto/sha256.h"
#include "platform/os/random.h"
#include "platform/text/hex.h"

namespace {

constexpr size_t kSignatureDigits = 16;

// What a page showed, in letters and digits only, so that the token needs no
// escaping in the page nor in the post: any other byte is "_" and two hex digits.
std::string packed(const std::string& identity) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(identity.size());
    for (const char c : identity) {
        const auto u = static_cast<unsigned char>(c);
        // The dash is escaped as well, since it separates the fields of a token: "a-b" becomes
        // "a_2Db".
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.') {
            out += c;
        } else {
            out += '_';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

// Reverses packed(). On false, out may hold the part decoded so far, so callers must not use it.
bool unpacked(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '_') {
            out += text[i];
            continue;
        }
        unsigned byte = 0;
        if (i + 2 >= text.size()) return false;
        // Comparing the end pointer requires both characters to be hex digits; "_4G" stops after
        // one and fails.
        if (std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16).ptr != text.data() + i + 3) return false;
        out += static_cast<char>(byte);
        i += 2;
    }
    return true;
}

// Compares without telling, by its time, how much of a guessed signature was right.
bool sameSignature(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// The part's name is signed too, so a seal made for one named part fails for another; page tokens
// sign with an empty part.
std::string PageTokens::sign(uint64_t number, std::string_view part, std::string_view identity) const {
    std::string message = std::to_string(number);
    message += '\n';
    message += part;
    message += '\n';
    message += identity;
    const quellon::crypto::Digest mac = quellon::crypto::hmacSha256(std::string_view(key_.data(), key_.size()), message);
    return quellon::text::hexOf(mac.data(), kSignatureDigits / 2);
}

std::string PageTokens::give(const std::string& identity) {
    if (!keyed()) {
        const std::string key = quellon::os::randomHex(key_.size() / 2);
        std::copy(key.begin(), key.end(), key_.begin());
    }
    // Bits are reused modulo Window: page 1025 takes the bit of page 1, which take() reports as
    // Dropped from then on.
    const uint64_t n = next_++;
    // The page Window numbers before this one is let go with its bit.
    spent_.reset(n % Window);
    char number[20];
    const auto end = std::to_chars(number, number + sizeof number, n, 16).ptr;
    std::string token(number, end);
    token += '-';
    token += sign(n, {}, identity);
    if (!identity.empty()) token += '-' + packed(identity);
    return token;
}

// Only the shape is checked here. With a one-digit number the dash is at 1, the signature fills 2
// to 17, and the identity starts at 19.
std::string PageTokens::claimed(const std::string& token) {
    const size_t dash = token.find('-');
    const size_t rest = dash == std::string::npos ? dash : dash + 1 + kSignatureDigits;
    std::string identity;
    if (rest == std::string::npos || token.size() <= rest + 1 || token[rest] != '-' ||
        !unpacked(std::string_view(token).substr(rest + 1), identity))
        return {};
    return identity;
}

std::string PageTokens::claimedShare(const std::string& sealed) {
    std::string share;
    if (sealed.size() <= kSignatureDigits + 1 || sealed[kSignatureDigits] != '-' ||
        !unpacked(std::string_view(sealed).substr(kSignatureDigits + 1), share))
        return {};
    return share;
}

// Each early return yields Unknown with number 0 and no identity, so nothing read from a rejected
// token gets out.
PageTokens::Taken PageTokens::take(const std::string& token) {
    const size_t dash = token.find('-');
    if (!keyed() || dash == std::string::npos || dash == 0 || token.size() < dash + 1 + kSignatureDigits) return {};
    const size_t rest = dash + 1 + kSignatureDigits;
    if (token.size() > rest && (token[rest] != '-' || token.size() == rest + 1)) return {};
    uint64_t n = 0;
    const char* begin = token.data();
    if (std::from_chars(begin, begin + dash, n, 16).ptr != begin + dash) return {};
    if (n == 0 || n >= next_) return {};
    Taken t;
    // Unpacking comes before the signature check because the signature covers the plain identity,
    // not its packed form.
    if (token.size() > rest && !unpacked(std::string_view(token).substr(rest + 1), t.identity)) return {};
    if (!sameSignature(std::string_view(token).substr(dash + 1, kSignatureDigits), sign(n, {}, t.identity))) return {};
    t.number = n;
    // The order matters: a dropped page's bit now belongs to a newer page, so its age is tested
    // before spent_. With next_ at 1026, page 1 is dropped and page 2 is not.
    if (n + Window < next_) t.status = Status::Dropped;
    else if (n < login_) t.status = Status::Left;
    else if (spent_.test(n % Window)) t.status = Status::Spent;
    else {
        spent_.set(n % Window);
        t.status = Status::Given;
    }
    return t;
}

// Signs with last(), so a page's parts must seal after give() made its token and before the next
// give().
std::string PageTokens::seal(std::string_view part, const std::string& share) const {
    if (!keyed()) return {};
    std::string sealed = sign(last(), part, share);
    if (!share.empty()) sealed += '-' + packed(share);
    return sealed;
}

// An empty string is a valid share that was sealed empty; nullopt means the seal did not match.
std::optional<std::string> PageTokens::unseal(uint64_t page, std::string_view part, std::string_view sealed) const {
    if (!keyed() || page == 0 || sealed.size() < kSignatureDigits) return std::nullopt;
    std::string share;
    if (sealed.size() > kSignatureDigits &&
        (sealed[kSignatureDigits] != '-' || !unpacked(sealed.substr(kSignatureDigits + 1), share)))
        return std::nullopt;
    if (!sameSignature(sealed.substr(0, kSignatureDigits), sign(page, part, share))) return std::nullopt;
    return share;
}

std::string PageTokens::digest(std::string_view place, std::string_view value) const {
    std::string message(place);
    message += '\n';
    message += value;
    const quellon::crypto::Digest mac = quellon::crypto::hmacSha256(std::string_view(key_.data(), key_.size()), message);
    // Four letters or digits: one value in fourteen million is taken for another.
    static constexpr char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | mac[i];
    std::string out(DigestChars, '0');
    for (char& c : out) {
        c = symbols[bits % 62];
        bits /= 62;
    }
    return out;
}

void PageTokens::answer(uint64_t page, std::string values) {
    Answer& a = answers_[nextAnswer_];
    nextAnswer_ = (nextAnswer_ + 1) % Answers;
    a.page = page;
    a.values = std::move(values);
    // Clears what the slot's former page said, which would otherwise be repeated for the new one.
    a.said.clear();
}

std::string PageTokens::valuesOf(uint64_t page) const {
    // Unused slots hold page 0, as does an unknown token, so 0 must never match.
    for (const Answer& a : answers_)
        if (a.page == page && page != 0) return a.values;
    return {};
}

// Needs answer() for that page first; when no slot holds the page, what was said is dropped
// silently.
void PageTokens::keepAnswer(uint64_t page, Said said) {
    for (Answer& a : answers_)
        if (a.page == page && page != 0) return a.said.push_back(std::move(said));
}

// Null means no answer is kept, an empty list that nothing was said. The pointer leads into the
// ring, so a later answer() may clear the list behind it.
const std::vector<PageTokens::Said>* PageTokens::answerOf(uint64_t page) const {
    if (page == 0) return nullptr;
    for (const Answer& a : answers_)
        if (a.page == page) return &a.said;
    return nullptr;
}
