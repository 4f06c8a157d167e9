/*
 * Builds the text of one mail purely in memory. checkHeaders vets a PostMessage and composeMail
 * then writes header fields, body and attachments in wire order; composeMail does not test
 * addresses or line breaks itself, so checkHeaders has to come first. Both pass addresses through
 * trimAddress, so the text that was checked is the text that is written. Header texts outside
 * plain ASCII become encoded words and MIME file names become percent-encoded parameters, while
 * the body goes out as it stands or quoted-printable. No function keeps state between calls.
 */
#include "platform/smtp/mail_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace quellon::smtp {
namespace {

bool isControl(unsigned char c) { return c < 32 || c == 127; }

// A tab counts as a control character, so a text holding one is not plain and takes the encoded
// path. An empty text is plain.
bool isPlainAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 128 || isControl(c)) return false;
    return true;
}

// Bytes of the UTF-8 character starting at s[i] (1 for a stray byte).
size_t charLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so "á" (C3 A1) has 2 bytes. A
    // continuation byte matches no pattern and counts as 1, so callers still move forward.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A character cut off at the end of the text yields only the bytes that are left, so i plus
    // the length never passes s.size().
    return std::min(n, s.size() - i);
}

void appendJoined(std::string& out, const char* field, const std::vector<std::string>& list) {
    if (list.empty()) return;
    out += field;
    for (size_t i = 0; i < list.size(); ++i) {
        // The blank after the line break makes the next line a continuation; without it the second
        // address would be read as a new header field.
        if (i) out += ",\r\n ";
        out += list[i];
    }
    out += "\r\n";
}

std::string mailbox(std::string_view name, std::string_view address) {
    if (name.empty()) {
        std::string out(1, '<');
        out.append(address).append(1, '>');
        return out;
    }
    std::string shown;
    // A name containing "=?" is encoded even when plain, so that a mail reader does not take it
    // for an encoded word. The encoded form goes without quotes, because RFC 2047 does not allow
    // encoded words inside a quoted string.
    if (isPlainAscii(name) && name.find("=?") == std::string_view::npos) {
        shown = "\"";
        for (char c : name) {
            if (c == '"' || c == '\\') shown += '\\';
            shown += c;
        }
        shown += "\"";
    } else {
        shown = encodeHeaderText(name);
    }
    return shown + " <" + std::string(address) + ">";
}

// A file name as a header parameter: quoted when plain ASCII, else in the
// extended form of RFC 2231. Control characters never reach the header.
std::string nameParameter(const char* parameter, std::string_view name) {
    std::string clean;
    for (unsigned char c : name) clean += isControl(c) ? '_' : static_cast<char>(c);
    // With control characters already replaced, only bytes of 128 and above lead to the extended
    // form. There "á" (C3 A1) becomes %C3%A1.
    if (isPlainAscii(clean)) {
        std::string out = std::string(parameter) + "=\"";
        for (char c : clean) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out = std::string(parameter) + "*=UTF-8''";
    for (unsigned char c : clean) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// uuencode puts the name on its "begin" line unquoted, where a line break would end that line
// early.
std::string cleanName(std::string_view name) {
    std::string out;
    for (unsigned char c : name) out += isControl(c) ? '_' : static_cast<char>(c);
    return out;
}

// SMTP allows 998 characters in a line before CR LF, and 900 stays below that. A single longer
// line switches the whole body to quoted-printable.
bool needsQuotedPrintable(const std::vector<std::string>& body) {
    for (const auto& line : body)
        if (line.size() > 900) return true;
    return false;
}

std::string quotedPrintableLine(std::string_view line) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    size_t col = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        bool last = i + 1 == line.size();
        std::string piece;
        // "=" starts an escape and so must be escaped itself. A blank or tab is escaped only at
        // the end of the line, where mail transports may strip it.
        if (c == '=' || c >= 127 || (c < 32 && c != '\t') || (last && (c == ' ' || c == '\t'))) {
            piece = {'=', hex[c >> 4], hex[c & 15]};
        } else {
            piece = std::string(1, static_cast<char>(c));
        }
        // 75 characters plus the "=" of the soft break make the permitted 76. The test covers the
        // whole piece, so an escape such as =3D is never split.
        if (col + piece.size() > 75) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += piece.size();
    }
    return out;
}

void appendBody(std::string& out, const std::vector<std::string>& body, bool quoted) {
    for (const auto& line : body) {
        out += quoted ? quotedPrintableLine(line) : line;
        out += "\r\n";
    }
}

}  // namespace

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The result points into the caller's text and is valid only as long as that text lives.
std::string_view trimAddress(std::string_view text) {
    while (!text.empty() && (static_cast<unsigned char>(text.front()) <= 32 || text.front() == 127)) text.remove_prefix(1);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == 127)) text.remove_suffix(1);
    return text;
}

bool isSafeAddress(std::string_view address) {
    if (address.empty()) return false;
    for (unsigned char c : address)
        if (isControl(c) || c == ' ' || c == '<' || c == '>') return false;
    return true;
}

std::vector<std::string> addressesOf(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string_view a = trimAddress(e);
        if (!a.empty()) out.emplace_back(a);
    }
    return out;
}

std::string base64(std::string_view data, bool breakLines) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() * 4 / 3 + data.size() / 38 + 8);
    size_t col = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        // "Cat" gives n = 0x436174, whose four 6-bit groups 16, 54, 5 and 52 become "Q2F0".
        // Missing bytes at the end count as zero, and "=" replaces the characters that would carry
        // nothing.
        uint32_t n = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < data.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? table[n & 63] : '=';
        col += 4;
        // 76 characters are 19 groups, or 57 input bytes. A shorter last line is closed after the
        // loop, so non-empty data ends with exactly one line break.
        if (breakLines && col >= 76) {
            out += "\r\n";
            col = 0;
        }
    }
    if (breakLines && col) out += "\r\n";
    return out;
}

std::string encodeHeaderText(std::string_view text) {
    // Plain text beyond 900 bytes is encoded too, since folding happens only between encoded
    // words.
    if (isPlainAscii(text) && text.size() <= 900 && text.find("=?") == std::string_view::npos) return std::string(text);
    // Each encoded word stays within 75 characters and splits no character.
    constexpr size_t maxChunk = 45;  // 45 bytes are 60 base64 characters
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // The chunk grows by whole characters. A full one gives 10 characters of prefix, 60 of
        // base64 and 2 of suffix, 72 in all.
        size_t end = i;
        while (end < text.size() && end - i + charLength(text, end) <= maxChunk) end += charLength(text, end);
        if (end == i) end = i + charLength(text, i);
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(i, end - i), false) + "?=";
        i = end;
    }
    return out;
}

std::string uuencode(std::string_view name, std::string_view data) {
    // Zero is written as a backtick instead of a space, because trailing spaces can get lost on
    // the way.
    auto ch = [](unsigned v) { return v ? static_cast<char>(32 + v) : '`'; };
    std::string out = "begin 644 " + std::string(name) + "\r\n";
    for (size_t i = 0; i < data.size(); i += 45) {
        size_t n = std::min<size_t>(45, data.size() - i);
        // The count tells the decoder how many bytes are real: for 4 bytes it is "$" (32 + 4),
        // followed by 8 characters whose zero padding is dropped.
        out += ch(static_cast<unsigned>(n));
        for (size_t j = 0; j < n; j += 3) {
            unsigned char b[3] = {0, 0, 0};
            for (size_t k = 0; k < 3 && j + k < n; ++k) b[k] = static_cast<unsigned char>(data[i + j + k]);
            out += ch(b[0] >> 2);
            out += ch(((b[0] & 3) << 4) | (b[1] >> 4));
            out += ch(((b[1] & 15) << 2) | (b[2] >> 6));
            out += ch(b[2] & 63);
        }
        out += "\r\n";
    }
    out += "`\r\nend\r\n";
    return out;
}

// Throws at the first problem found. A blank sender is refused, but blank recipient entries pass
// because addressesOf leaves them out later.
void checkHeaders(const PostMessage& m) {
    auto refuse = [](const std::string& what) { throw std::invalid_argument(what); };
    if (hasLineBreak(m.Subject)) refuse("The subject holds a line break.");
    if (hasLineBreak(m.FromName)) refuse("The sender's name holds a line break.");
    if (hasLineBreak(m.LocalProgram)) refuse("The mailing program's name holds a line break.");
    if (hasLineBreak(m.Date)) refuse("The date holds a line break.");
    if (!isSafeAddress(trimAddress(m.FromAddress))) refuse("The sender's address is not a valid address.");
    for (const auto* list : {&m.ToAddress, &m.ToCarbonCopy, &m.ToBlindCarbonCopy})
        for (const auto& entry : *list) {
            std::string_view a = trimAddress(entry);
            if (!a.empty() && !isSafeAddress(a)) refuse("A recipient's address is not a valid address.");
        }
}

std::string composeMail(const PostMessage& m, const std::vector<MailAttachment>& attachments, EncodeType encoding,
                        std::string_view boundary) {
    std::string out;
    out += "From: " + mailbox(m.FromName, trimAddress(m.FromAddress)) + "\r\n";
    // ToBlindCarbonCopy is deliberately absent from the fields, since every recipient can read
    // them.
    appendJoined(out, "To: ", addressesOf(m.ToAddress));
    appendJoined(out, "Cc: ", addressesOf(m.ToCarbonCopy));
    out += "Subject: " + encodeHeaderText(m.Subject) + "\r\n";
    // No blank follows the colon, so Date brings its own, as in " 5 MAR 2001 14:03:09 +0100".
    if (!m.Date.empty()) out += "Date:" + m.Date + "\r\n";
    if (!m.LocalProgram.empty()) out += "X-Mailer: " + encodeHeaderText(m.LocalProgram) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    const bool quoted = needsQuotedPrintable(m.Body);
    const std::string textType = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: ";
    const std::string textEncoding = quoted ? "quoted-printable\r\n" : "8bit\r\n";
    // These mails have a single text part, and the boundary stays unused.
    if (attachments.empty() || encoding == EncodeType::uuCode) {
        out += textType + textEncoding + "\r\n";
        appendBody(out, m.Body, quoted);
        for (const auto& a : attachments) {
            out += "\r\n";
            out += uuencode(cleanName(a.name), a.data);
        }
        return out;
    }
    out += "Content-Type: multipart/mixed; boundary=\"" + std::string(boundary) + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    // The boundary must not start a line inside any part, or the reader would end that part there;
    // this is not checked here.
    out += "--" + std::string(boundary) + "\r\n" + textType + textEncoding + "\r\n";
    appendBody(out, m.Body, quoted);
    for (const auto& a : attachments) {
        out += "--" + std::string(boundary) + "\r\n";
        out += "Content-Type: application/octet-stream; " + nameParameter("name", a.name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + nameParameter("filename", a.name) + "\r\n\r\n";
        out += base64(a.data, true);
    }
    // The two hyphens after the boundary mark the end of the last part.
    out += "--" + std::string(boundary) + "--\r\n";
    return out;
}

}  // namespace quellon::smtp
