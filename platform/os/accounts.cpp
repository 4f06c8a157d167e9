/*
 * Translates between account names, account ids in text and binary form, and the access lists of
 * security descriptors. Names and ids are looked up in a fixed table first and then in the local
 * user file, which is read afresh for each lookup that gets that far. Sid::parse and Sid::read
 * yield the binary form that Sid::text prints, and discretionaryAcl reads the layout that
 * makeSecurityDescriptor writes.
 */
#include "platform/os/accounts.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include "platform/os/computer_name.h"
#include "platform/text/casefold.h"

namespace quellon::os {
namespace {

struct WellKnown {
    const char* sid;
    const char* domain;
    const char* name;
};
constexpr WellKnown kWellKnown[] = {
    {"S-1-1-0", "", "Everyone"},
    {"S-1-5-4", "NT AUTHORITY", "INTERACTIVE"},
    {"S-1-5-18", "NT AUTHORITY", "SYSTEM"},
    {"S-1-5-32-544", "BUILTIN", "Administrators"},
    {"S-1-5-32-545", "BUILTIN", "Users"},
};

// Local users: S-1-5-21-0-0-0-<1000 + uid>, the relative id above the reserved ones.
constexpr const char* kLocalPrefix = "S-1-5-21-0-0-0-";
constexpr uint32_t kFirstLocalRid = 1000;

// A variable that is set but empty counts as unset.
std::string userDatabase() {
    const char* f = std::getenv("QUELLON_USER_DATABASE");
    return f && *f ? f : "/etc/passwd";
}

struct User {
    std::string name;
    uint32_t uid;
};

// "ann:x:1001:" gives ann with 1001. A line with fewer than three colons, an empty name or a uid
// that is not wholly a number is passed over, and a file that cannot be opened gives no users.
std::vector<User> localUsers() {
    std::vector<User> users;
    std::ifstream in(userDatabase());
    std::string line;
    while (std::getline(in, line)) {
        size_t c1 = line.find(':'), c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        size_t c3 = c2 == std::string::npos ? c2 : line.find(':', c2 + 1);
        if (c3 == std::string::npos || c1 == 0) continue;
        uint32_t uid = 0;
        auto [end, ec] = std::from_chars(line.data() + c2 + 1, line.data() + c3, uid);
        if (ec != std::errc() || end != line.data() + c3) continue;
        users.push_back({line.substr(0, c1), uid});
    }
    return users;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

std::string Sid::text() const {
    if (bytes.size() < 8) return {};
    uint64_t authority = 0;
    // The authority is stored highest byte first, unlike the numbers after it, which get32 reads
    // lowest byte first.
    for (int i = 2; i < 8; ++i) authority = authority << 8 | bytes[size_t(i)];
    std::string out = "S-" + std::to_string(bytes[0]) + "-" + std::to_string(authority);
    // The count in bytes[1] is held against the real length, so an id cut short prints just the
    // numbers it has in full.
    for (size_t i = 0; i < bytes[1] && 8 + 4 * i + 4 <= bytes.size(); ++i)
        out += "-" + std::to_string(get32(bytes, 8 + 4 * i));
    return out;
}

std::optional<Sid> Sid::parse(std::string_view text) {
    if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return std::nullopt;
    std::vector<uint64_t> parts;
    size_t pos = 2;
    // Equality is let in on purpose: a trailing "-" leaves an empty part at the very end, which
    // from_chars refuses.
    while (pos <= text.size()) {
        size_t end = text.find('-', pos);
        if (end == std::string_view::npos) end = text.size();
        uint64_t v = 0;
        auto [p, ec] = std::from_chars(text.data() + pos, text.data() + end, v);
        if (ec != std::errc() || p != text.data() + end) return std::nullopt;
        parts.push_back(v);
        pos = end + 1;
    }
    // Revision and authority are two parts and up to 15 numbers may follow, the same limit as in
    // read; the authority must fit in 48 bits.
    if (parts.size() < 2 || parts.size() > 17 || parts[0] > 255 || parts[1] >= (uint64_t(1) << 48)) return std::nullopt;
    // S-1-5-18 becomes revision 1, count 1, authority 0 0 0 0 0 5 and the number 18 0 0 0, 12
    // bytes in all.
    Sid sid;
    sid.bytes.push_back(uint8_t(parts[0]));
    sid.bytes.push_back(uint8_t(parts.size() - 2));
    for (int i = 5; i >= 0; --i) sid.bytes.push_back(uint8_t(parts[1] >> (8 * i)));
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] > 0xFFFFFFFFu) return std::nullopt;
        put32(sid.bytes, uint32_t(parts[i]));
    }
    return sid;
}

// Bytes after the id are allowed and left out of the copy: with a count of 2 it takes the first
// 16.
std::optional<Sid> Sid::read(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || bytes[0] != 1 || bytes[1] > 15) return std::nullopt;
    const size_t length = 8 + 4 * size_t(bytes[1]);
    if (bytes.size() < length) return std::nullopt;
    return Sid{std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length))};
}

std::optional<Sid> lookupAccountName(std::string_view name) {
    std::string_view domain;
    if (size_t slash = name.find('\\'); slash != std::string_view::npos) {
        domain = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    // Comes before the local users, so a bare "users" is the BUILTIN group even if a local user
    // has that name.
    for (const auto& w : kWellKnown)
        if (text::iequals(name, w.name) && (domain.empty() || text::iequals(domain, w.domain))) return Sid::parse(w.sid);
    if (!domain.empty() && !text::iequals(domain, computerName())) return std::nullopt;
    // A uid of 1001 becomes S-1-5-21-0-0-0-2001; of two lines with the same name the first wins.
    for (const User& u : localUsers())
        if (text::iequals(u.name, name)) return Sid::parse(kLocalPrefix + std::to_string(kFirstLocalRid + u.uid));
    return std::nullopt;
}

std::optional<Account> lookupAccountSid(const Sid& sid) {
    const std::string text = sid.text();
    for (const auto& w : kWellKnown)
        if (text == w.sid) return Account{w.domain, w.name};
    if (!text.starts_with(kLocalPrefix)) return std::nullopt;
    uint32_t rid = 0;
    std::string_view digits = std::string_view(text).substr(std::string_view(kLocalPrefix).size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rid);
    // The lower bound keeps the subtraction below from wrapping.
    if (ec != std::errc() || end != digits.data() + digits.size() || rid < kFirstLocalRid) return std::nullopt;
    for (const User& u : localUsers())
        if (u.uid == rid - kFirstLocalRid) return Account{computerName(), u.name};
    return std::nullopt;
}

// No value means a descriptor that is malformed or carries no list; a list without entries gives
// an empty vector, so callers can tell the two apart.
std::optional<std::vector<Ace>> discretionaryAcl(std::span<const uint8_t> d) {
    constexpr uint16_t kDaclPresent = 0x0004;
    constexpr uint16_t kSelfRelative = 0x8000;
    if (d.size() < 20 || d[0] != 1) return std::nullopt;
    const uint16_t control = get16(d, 2);
    if (!(control & kSelfRelative) || !(control & kDaclPresent)) return std::nullopt;
    const uint32_t at = get32(d, 16);
    // The eight bytes are the list's header, which must be there before its size and count are
    // read.
    if (at == 0 || size_t(at) + 8 > d.size()) return std::nullopt;  // a null list
    const uint16_t aclSize = get16(d, at + 2), count = get16(d, at + 4);
    if (aclSize < 8 || size_t(at) + aclSize > d.size()) return std::nullopt;
    std::span<const uint8_t> acl = d.subspan(at, aclSize);
    std::vector<Ace> aces;
    size_t pos = 8;
    for (uint16_t i = 0; i < count; ++i) {
        if (pos + 8 > acl.size()) return std::nullopt;
        const uint16_t size = get16(acl, pos + 2);
        // A size of at least 8 makes the loop move forward and keeps size - 8 from wrapping when
        // the id is cut out.
        if (size < 8 || pos + size > acl.size()) return std::nullopt;
        Ace ace;
        ace.type = acl[pos];
        ace.flags = acl[pos + 1];
        ace.mask = get32(acl, pos + 4);
        // An entry whose id does not read stays in the result with an empty sid, so count and
        // order match the list.
        if (auto sid = Sid::read(acl.subspan(pos + 8, size - 8))) ace.sid = std::move(*sid);
        aces.push_back(std::move(ace));
        pos += size;
    }
    return aces;
}

// Entries are built first because the list's header states their total size. For one entry on
// S-1-1-0 the id is 12 bytes, the entry 20, the list 28 and the result 48. Sizes go out in 16
// bits, so the list must stay below 65536 bytes.
std::vector<uint8_t> makeSecurityDescriptor(const std::vector<Ace>& acl) {
    std::vector<uint8_t> entries;
    for (const Ace& ace : acl) {
        const size_t size = 8 + ace.sid.bytes.size();
        entries.push_back(ace.type);
        entries.push_back(ace.flags);
        entries.push_back(uint8_t(size & 0xFF));
        entries.push_back(uint8_t(size >> 8));
        put32(entries, ace.mask);
        entries.insert(entries.end(), ace.sid.bytes.begin(), ace.sid.bytes.end());
    }
    const size_t aclSize = 8 + entries.size();
    // 0x04, 0x80 is 0x8004 with the low byte first, the two flags discretionaryAcl asks for.
    std::vector<uint8_t> d = {1, 0, 0x04, 0x80};  // revision, control: list present, self-relative
    put32(d, 0);                                  // owner
    put32(d, 0);                                  // group
    put32(d, 0);                                  // system list
    put32(d, 20);                                 // discretionary list right after the header
    d.insert(d.end(), {2, 0, uint8_t(aclSize & 0xFF), uint8_t(aclSize >> 8), uint8_t(acl.size() & 0xFF),
                       uint8_t(acl.size() >> 8), 0, 0});
    d.insert(d.end(), entries.begin(), entries.end());
    return d;
}

}  // namespace quellon::os
