/*
 * Checks the mail text functions on fixed input, with no server involved. Most tests start from
 * sample(), change what they are about, and search the text from composeMail for exact fragments,
 * line breaks included. Encoded words are read back with a separate base64 decoder, so that a
 * mistake in the encoder cannot hide itself.
 */
#include "platform/smtp/mail_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quellon::smtp {
namespace {

// Collects 6 bits per character and emits a byte as soon as 8 are there. Characters outside the
// table, such as "=" and line breaks, are skipped, and leftover bits at the end are dropped.
std::string decodeBase64(std::string_view s) {
    static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        size_t v = table.find(c);
        if (v == std::string::npos) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// Blanks around addresses and blank list entries are there on purpose, so that trimming and
// skipping are exercised. Unchanged, this message must pass checkHeaders, as the refusal test
// relies on it.
PostMessage sample() {
    PostMessage m;
    m.FromAddress = " admin@example.org ";
    m.FromName = "Shop Admin";
    m.ToAddress = {"a@example.org", "  ", " b@example.org"};
    m.ToCarbonCopy = {" c@example.org ", ""};
    m.ToBlindCarbonCopy = {"hidden@example.org"};
    m.Body = {"Hello", ".dot line", ""};
    m.Subject = "Order 42";
    m.LocalProgram = "Quellon - Shop";
    m.Date = " 5 MAR 2001 14:03:09 +0100";
    return m;
}

TEST(MailText, AddressesThatCouldBreakTheDialogueAreNotSafe) {
    struct Case {
        const char* address;
        bool safe;
    } cases[] = {{"a@b.c", true},           {"first.last+tag@example.org", true},
                 {"", false},               {"a b@c.d", false},
                 {"a@b.c>\r\nRCPT TO:<x", false}, {"<a@b.c>", false},
                 {"a@b.c\n", false},        {"a\t@b.c", false},
                 {"a\x7f@b.c", false},      {"ä@b.c", true}};
    for (const auto& c : cases) EXPECT_EQ(isSafeAddress(c.address), c.safe) << c.address;
    EXPECT_EQ(trimAddress(" \t a@b.c \r\n"), "a@b.c");
}

TEST(MailText, HeadersCarryTheMessageAndNoBlindCopies) {
    std::string mail = composeMail(sample(), {}, EncodeType::uuMime, "B");
    // The first empty line ends the header. Keeping two more characters leaves the line break of
    // the last field in head, so each field can be searched for with its ending.
    size_t end = mail.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string head = mail.substr(0, end + 2);
    EXPECT_NE(head.find("From: \"Shop Admin\" <admin@example.org>\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("To: a@example.org,\r\n b@example.org\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cc: c@example.org\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Subject: Order 42\r\n"), std::string::npos);
    EXPECT_NE(head.find("Date: 5 MAR 2001 14:03:09 +0100\r\n"), std::string::npos);
    EXPECT_NE(head.find("X-Mailer: Quellon - Shop\r\n"), std::string::npos);
    EXPECT_EQ(mail.find("hidden"), std::string::npos);
    EXPECT_EQ(mail.find("Bcc"), std::string::npos);
    // The leading dot stays single because escaping it is left to the transport, and the empty
    // last entry of Body becomes an empty line.
    EXPECT_EQ(mail.substr(end + 4), "Hello\r\n.dot line\r\n\r\n");
}

TEST(MailText, NonAsciiTextsGoAsEncodedWordsThatSplitNoCharacter) {
    std::string subject;
    // Each repetition has 10 bytes for 7 characters, 400 bytes in all. At up to 45 bytes a piece
    // that takes nine encoded words, so both the splitting and the folding are reached.
    for (int i = 0; i < 40; ++i) subject += "Příliš ";
    std::string encoded = encodeHeaderText(subject);
    std::string decoded;
    size_t pos = 0;
    while ((pos = encoded.find("=?UTF-8?B?", pos)) != std::string::npos) {
        // The prefix is 10 characters long. Base64 contains no "?", so the next "?=" must be the
        // end of this word, and its 2 characters count towards the limit of 75.
        size_t end = encoded.find("?=", pos + 10);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 2 - pos, 75u);
        std::string piece = decodeBase64(encoded.substr(pos + 10, end - pos - 10));
        // every piece is whole UTF-8 on its own
        EXPECT_FALSE((static_cast<unsigned char>(piece.back()) & 0xC0) == 0xC0) << piece;
        decoded += piece;
        pos = end;
    }
    EXPECT_EQ(decoded, subject);
    EXPECT_NE(encoded.find("\r\n "), std::string::npos);  // folded over lines
    EXPECT_EQ(encodeHeaderText("plain"), "plain");

    PostMessage m = sample();
    m.FromName = "Jiří";
    std::string mail = composeMail(m, {}, EncodeType::uuMime, "B");
    EXPECT_NE(mail.find("From: =?UTF-8?B?" + base64("Jiří", false) + "?= <admin@example.org>"), std::string::npos);
}

TEST(MailText, UnsafeHeaderValuesAreRefused) {
    // Applies one change to a fresh sample and tells whether checkHeaders rejects it. Any other
    // exception type passes through and fails the test.
    auto refused = [](auto change) {
        PostMessage m = sample();
        change(m);
        try {
            checkHeaders(m);
        } catch (const std::invalid_argument&) {
            return true;
        }
        return false;
    };
    // The unchanged sample shows that the refusals below come from the change alone.
    EXPECT_FALSE(refused([](PostMessage&) {}));
    EXPECT_TRUE(refused([](PostMessage& m) { m.Subject = "Hi\r\nBcc: x@y.z"; }));
    EXPECT_TRUE(refused([](PostMessage& m) { m.FromName = "A\nB"; }));
    EXPECT_TRUE(refused([](PostMessage& m) { m.FromAddress = "a@b.c\r\nDATA"; }));
    EXPECT_TRUE(refused([](PostMessage& m) { m.ToCarbonCopy = {"x y@z"}; }));
    EXPECT_TRUE(refused([](PostMessage& m) { m.ToBlindCarbonCopy = {"<x@z>"}; }));
    // Blank entries never become addresses, so they are no reason to refuse.
    EXPECT_FALSE(refused([](PostMessage& m) { m.ToCarbonCopy = {"   ", ""}; }));
}

TEST(MailText, AttachmentsInMimeAndUuForm) {
    // The second file has a name outside ASCII and data that begins with a zero byte, hence the
    // explicit length of 2.
    std::vector<MailAttachment> files{{"report.txt", "Cat"}, {"zpráva.bin", std::string("\0\xff", 2)}};
    std::string mime = composeMail(sample(), files, EncodeType::uuMime, "XYZ");
    EXPECT_NE(mime.find("Content-Type: multipart/mixed; boundary=\"XYZ\""), std::string::npos);
    EXPECT_NE(mime.find("filename=\"report.txt\"\r\n\r\nQ2F0\r\n--XYZ"), std::string::npos) << mime;
    EXPECT_NE(mime.find("filename*=UTF-8''zpr%C3%A1va.bin"), std::string::npos) << mime;
    EXPECT_NE(mime.find("--XYZ--\r\n"), std::string::npos);

    std::string uu = composeMail(sample(), files, EncodeType::uuCode, "XYZ");
    EXPECT_EQ(uu.find("multipart"), std::string::npos);
    // "#" is 32 + 3, the byte count. The bytes 43 61 74 split into 16, 54, 5 and 52, which give
    // "0V%T" after adding 32.
    EXPECT_NE(uu.find("\r\nbegin 644 report.txt\r\n#0V%T\r\n`\r\nend\r\n"), std::string::npos) << uu;
}

TEST(MailText, VeryLongBodyLinesGoQuotedPrintable) {
    PostMessage m = sample();
    // 2001 characters exceed the limit of 900. The x's fill 26 lines of 75 and leave 50, so the
    // escaped "=" still fits on the last line.
    m.Body = {std::string(2000, 'x') + "=", "short"};
    std::string mail = composeMail(m, {}, EncodeType::uuMime, "B");
    EXPECT_NE(mail.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    size_t start = 0;
    while (start < mail.size()) {
        size_t end = mail.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        // Covers header lines as well as the body: 75 characters and the "=" of a soft break give
        // at most 76.
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
    EXPECT_NE(mail.find("=3D\r\nshort\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quellon::smtp
