#pragma once
// A post that renewed its session's ID (a login, a logout) is answered with a
// 303 to a GET of the page it drew, so that no post with a password stays in the
// browser's history: the web server extension adds the query field
// renewalAnswerField, whose value is the mark of the session's new ID, to the
// address the post went to, and the outer session hands the page it kept to the
// GET that carries that mark, once. Only the tab that sent the post follows
// that address, so the page and what it says reach no other tab; the mark names
// one renewal and tells nothing of the ID.
#include <string>
#include <string_view>

#include "platform/crypto/sha256.h"
#include "platform/text/hex.h"

inline constexpr const char* renewalAnswerField = "Answer";

inline std::string RenewalAnswerMark(std::string_view sid) {
    quellon::crypto::Sha256 h;
    h.update("renewal answer\n");
    h.update(sid);
    const quellon::crypto::Digest d = h.finish();
    return quellon::text::hexOf(d.data(), 8, quellon::text::HexLetters::Lower);
}
