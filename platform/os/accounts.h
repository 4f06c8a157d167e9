#pragma once
// Accounts of this machine as the installer's world names them: security
// identifiers (SIDs) for the well-known accounts and groups, and for the
// users of the local user database (the setting QUELLON_USER_DATABASE, a
// file in the passwd format, default /etc/passwd), whose domain is the
// computer's name. Names compare without regard to case.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::os {

struct Sid {
    std::vector<uint8_t> bytes;  // revision, count, authority (6, big-endian), sub-authorities (4 each, little-endian)

    std::string text() const;                              // "S-1-5-32-544"
    static std::optional<Sid> parse(std::string_view text);  // from "S-1-…"
    // The SID at the front of the bytes and its length, nothing when they hold none.
    static std::optional<Sid> read(std::span<const uint8_t> bytes);
    friend bool operator==(const Sid&, const Sid&) = default;
};

struct Account {
    std::string domain;  // "BUILTIN", "NT AUTHORITY", the computer's name
    std::string name;
};

// "name" or "domain\name".
std::optional<Sid> lookupAccountName(std::string_view name);
std::optional<Account> lookupAccountSid(const Sid& sid);

// One entry of an access list: type 0 allows, 1 denies.
struct Ace {
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t mask = 0;
    Sid sid;
};
inline constexpr uint8_t kAccessAllowed = 0;
inline constexpr uint8_t kAccessDenied = 1;

// The discretionary access list of a self-relative security descriptor;
// nothing when the bytes are no descriptor or it holds no such list.
std::optional<std::vector<Ace>> discretionaryAcl(std::span<const uint8_t> descriptor);
// A self-relative security descriptor holding the list (no owner or group).
std::vector<uint8_t> makeSecurityDescriptor(const std::vector<Ace>& acl);

}  // namespace quellon::os
