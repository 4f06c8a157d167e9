#pragma once
// The text of one mail as it goes over the wire: header fields, the body and
// its attachments in MIME or UU form. Pure functions, so that what a server
// receives can be checked without one.
#include <string>
#include <string_view>
#include <vector>

namespace quellon::smtp {

enum class EncodeType { uuMime, uuCode };

// What the caller sets before a send; the entries of the lists are taken as
// they stand, trimmed and with blank ones skipped where they become addresses.
struct PostMessage {
    std::string FromAddress;
    std::string FromName;
    std::vector<std::string> ToAddress;
    std::vector<std::string> ToCarbonCopy;
    std::vector<std::string> ToBlindCarbonCopy;
    std::vector<std::string> Body;
    std::vector<std::string> Attachments;  // paths of files to attach
    std::string Subject;
    std::string LocalProgram;  // goes out as X-Mailer
    std::string Date;          // the text after "Date:"

    void clear() { *this = PostMessage(); }
};

struct MailAttachment {
    std::string name;  // the file name shown to the recipient
    std::string data;
};

// An address a header and an SMTP command can carry as it is: not empty, no
// control character, no "<" or ">", no blank inside.
bool isSafeAddress(std::string_view address);
bool hasLineBreak(std::string_view text);
// Leading and trailing blanks and control characters removed.
std::string_view trimAddress(std::string_view text);
// The entries that are addresses: trimmed, blank ones left out.
std::vector<std::string> addressesOf(const std::vector<std::string>& entries);

// RFC 2047 encoded words for a header text that is not plain ASCII; plain
// texts are returned as they are.
std::string encodeHeaderText(std::string_view text);
std::string base64(std::string_view data, bool breakLines);
std::string uuencode(std::string_view name, std::string_view data);

// Throws std::invalid_argument when a header value or an address would break
// the header or the SMTP dialogue.
void checkHeaders(const PostMessage& m);

// The whole mail, lines ended by CR LF, without the SMTP dot escaping (the
// transport adds it). The boundary separates MIME parts.
std::string composeMail(const PostMessage& m, const std::vector<MailAttachment>& attachments, EncodeType encoding,
                        std::string_view boundary);

}  // namespace quellon::smtp
