// The queue file, the safe copies of attachments and the date text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "services/mail/mail_message.h"
#include "services/mail/tests/test_support.h"

namespace quellon::mail {
namespace {

using test::TempDir;

// The blanks are deliberate: a carbon copy of two spaces, an empty body line, and a per cent sign
// that must not be taken for an escape. Blind copies and attachments stay empty.
QueueFileFields sample() {
    QueueFileFields f;
    f.fromName = "Shop";
    f.fromAddress = "shop@example.org";
    f.organisation = "Quellon";
    f.localProgram = "Quellon - Shop";
    f.to = {"a@example.org", "b@example.org"};
    f.carbonCopy = {"  ", "c@example.org"};
    f.body = {"Hello", "", "100% sure"};
    f.subject = "Order";
    f.date = " 5 MAR 2001 14:03:09 +0100";
    return f;
}

// Compares all twelve fields. A field added to QueueFileFields has to be added here too, or its
// loss in a round trip goes unnoticed.
bool same(const QueueFileFields& a, const QueueFileFields& b) {
    return a.fromName == b.fromName && a.fromAddress == b.fromAddress && a.organisation == b.organisation &&
           a.localProgram == b.localProgram && a.to == b.to && a.carbonCopy == b.carbonCopy &&
           a.blindCarbonCopy == b.blindCarbonCopy && a.attachments == b.attachments &&
           a.safeAttachments == b.safeAttachments && a.body == b.body && a.subject == b.subject && a.date == b.date;
}

TEST(QueueFile, OrdinaryValuesKeepTheLayoutOtherReadersKnow) {
    QueueFileFields f = sample();
    f.body = {"Hello"};
    f.carbonCopy = {};
    // Compared byte for byte: tags and values stand on lines of their own ending in CR LF, and an
    // empty list still writes both tags. The tag is spelt Organization although the field is
    // organisation.
    const std::string expected =
        "[FromName]\r\nShop\r\n[/FromName]\r\n[FromAddress]\r\nshop@example.org\r\n[/FromAddress]\r\n"
        "[Organization]\r\nQuellon\r\n[/Organization]\r\n[LocalProgram]\r\nQuellon - Shop\r\n[/LocalProgram]\r\n"
        "[ToAddress]\r\na@example.org\r\nb@example.org\r\n[/ToAddress]\r\n[ToCC]\r\n[/ToCC]\r\n[ToBCC]\r\n[/ToBCC]\r\n"
        "[Attachments]\r\n[/Attachments]\r\n[SafeAttach]\r\n[/SafeAttach]\r\n[Body]\r\nHello\r\n[/Body]\r\n"
        "[Subject]\r\nOrder\r\n[/Subject]\r\n[Date]\r\n 5 MAR 2001 14:03:09 +0100\r\n[/Date]\r\n";
    EXPECT_EQ(queueFileText(f), expected);
}

TEST(QueueFile, EveryValueReadsBackAsWritten) {
    // Values that would end a section, start one, or span lines.
    const std::vector<std::string> awkward = {
        "[/Body]", "[body]", "[/ToAddress]", "[Subject]", "line\r\nbreak", "lone\rcr", "lone\nlf",
        "[=]looks encoded", "%0D stays", "", "  blanks  ", "[/FromName]", "\r\n"};
    // Each value goes through single-value fields and lists alike, because they are read
    // differently: a single value is one line, a list runs to its closing tag.
    for (const auto& v : awkward) {
        QueueFileFields f = sample();
        f.subject = v;
        f.fromName = v;
        f.date = v;
        f.body = {"before", v, "after"};
        f.to = {v};
        f.attachments = {v};
        f.safeAttachments = {v};
        std::string error;
        auto back = parseQueueFile(queueFileText(f), error);
        ASSERT_TRUE(back) << error << " for [" << v << "]";
        EXPECT_TRUE(same(*back, f)) << "[" << v << "]";
    }
    // A per cent sign alone needs no encoding. A line break does: the value gets the prefix [=],
    // CR becomes %0D and LF becomes %0A.
    EXPECT_EQ(encodeValue("100% plain"), "100% plain");
    EXPECT_EQ(encodeValue("a\r\nb"), "[=]a%0D%0Ab");
}

TEST(QueueFile, FilesOfOtherWritersReadAsBefore) {
    std::string error;
    // A raw line break inside the subject: the first line is the subject, the rest is skipped.
    auto f = parseQueueFile("[Subject]\r\nfirst\r\nsecond\r\n[/Subject]\r\n[ToAddress]\r\nx@y.z\r\n[/ToAddress]\r\n", error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->subject, "first");
    EXPECT_EQ(f->to, std::vector<std::string>{"x@y.z"});
    // Opening tags in any case, a list's closing tag only as spelt; unknown lines skipped.
    f = parseQueueFile("junk\r\n[BODY]\r\na\r\n[/body]\r\nb\r\n[/Body]\r\n[fromname]\r\nN\r\n[/FromName]\r\n", error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->body, (std::vector<std::string>{"a", "[/body]", "b"}));
    EXPECT_EQ(f->fromName, "N");
    // A body line "[/Body]" written by another writer ends the body.
    f = parseQueueFile("[Body]\r\nx\r\n[/Body]\r\ny\r\n[/Body]\n", error);
    ASSERT_TRUE(f);
    // The first closing tag ends the body, so y and the second tag lie outside any section and are
    // passed over.
    EXPECT_EQ(f->body, std::vector<std::string>{"x"});
    // Truncated: inside a list, or before a value.
    EXPECT_FALSE(parseQueueFile("[ToAddress]\r\na@b.c\r\n", error));
    EXPECT_FALSE(parseQueueFile("[Body]\r\n[/Body]\r\n[Subject]", error));
    EXPECT_FALSE(parseQueueFile("[FromName]\r\n", error));
    EXPECT_TRUE(parseQueueFile("", error));
}

TEST(QueueFile, LoadingKeepsTheFileAndAnUnreadableOneStaysInPlace) {
    TempDir dir;
    auto log = std::make_shared<MailLogger>();
    TSMTPMessage m("Quellon", MailStateReady, dir.path(), dir.path() / "out", log);
    m.f = sample();
    ASSERT_TRUE(m.SaveToFile());
    EXPECT_EQ(m.queueFile.extension(), ".tmf");
    // A braced GUID: 32 hexadecimal digits, four hyphens and two braces make 38 characters.
    EXPECT_EQ(m.queueFile.stem().string().size(), 38u);
    EXPECT_TRUE(fs::exists(m.queueFile));

    TSMTPMessage loaded("Quellon", MailStateReady, dir.path(), dir.path() / "out", log);
    ASSERT_TRUE(loaded.LoadFromFile(m.queueFile.filename().string()));
    EXPECT_TRUE(same(loaded.f, m.f));
    EXPECT_TRUE(fs::exists(m.queueFile));

    test::writeFile(dir.path() / "cut.tmf", "[ToAddress]\r\na@b.c");
    TSMTPMessage cut("Quellon", MailStateReady, dir.path(), dir.path() / "out", log);
    EXPECT_FALSE(cut.LoadFromFile("cut.tmf"));
    EXPECT_TRUE(fs::exists(dir.path() / "cut.tmf"));

    // The marker only ends the send loop. Saving it must fail, or the next start could find a file
    // for something that is no mail.
    TSMTPMessage marker(TerminateSending, MailStateTerminate, dir.path(), dir.path() / "out", log);
    EXPECT_FALSE(marker.SaveToFile());
}

TEST(QueueFile, AttachmentsAreCopiedSafelyAndOnlyTheManagersCopiesAreDeleted) {
    TempDir dir;
    fs::path queue = dir.path() / "q", out = dir.path() / "out";
    fs::create_directories(queue / "Attachments");
    fs::create_directories(out);
    test::writeFile(dir.path() / "report.txt", "report");
    auto log = std::make_shared<MailLogger>();
    TSMTPMessage m("Quellon", MailStateReady, queue, out, log);
    // Four entries give three attachments: report.txt keeps its name, the missing file is dropped,
    // the nameless text gets the default name, and ../../escape.txt is cut to escape.txt so that
    // its copy cannot land outside the folder.
    m.ConvertAttachments({{false, (dir.path() / "report.txt").string(), ""},
                          {false, (dir.path() / "missing.txt").string(), ""},
                          {true, "", "line1\nline2"},
                          {true, "../../escape.txt", "x"}});
    ASSERT_EQ(m.f.attachments, (std::vector<std::string>{"report.txt", DefaultAttachmentName, "escape.txt"}));
    ASSERT_EQ(m.f.safeAttachments.size(), 3u);
    for (const auto& s : m.f.safeAttachments) EXPECT_EQ(fs::path(s).parent_path(), queue / "Attachments");
    // Text content is stored with CR LF, and the last line gets an ending as well.
    EXPECT_EQ(test::readFile(m.f.safeAttachments[1]), "line1\r\nline2\r\n");

    // Copies the safe files to the out folder and replaces each name in attachments with the full
    // path there. The second call therefore starts from full paths and must still arrive at the
    // same place.
    m.RestoreAttachments();
    EXPECT_EQ(m.f.attachments[0], (out / "report.txt").string());
    EXPECT_EQ(m.f.attachments[2], (out / "escape.txt").string());
    EXPECT_EQ(test::readFile(out / "report.txt"), "report");
    // A retry restores again from the safe copies.
    m.RestoreAttachments();
    EXPECT_EQ(m.f.attachments[0], (out / "report.txt").string());

    // A tampered entry naming the caller's file is never deleted.
    m.f.attachments.push_back((dir.path() / "report.txt").string());
    m.f.safeAttachments.push_back((dir.path() / "report.txt").string());
    // Deletion is limited to the two managed folders: the out copies and the safe copies go, the
    // path added to both lists stays.
    m.removeFiles();
    EXPECT_TRUE(fs::exists(dir.path() / "report.txt"));
    EXPECT_FALSE(fs::exists(out / "report.txt"));
    EXPECT_TRUE(fs::is_empty(queue / "Attachments"));
}

TEST(MessageDate, ZoneOffsetsIncludeHalfHoursAndSummerTime) {
    // In a POSIX zone string the sign is reversed: IST-5:30 lies east of Greenwich, so 13:03:09
    // UTC becomes 18:33:09 +0530. M3.2.0 means the second Sunday of March, which 5 March 2001
    // precedes, hence winter time there.
    struct Case {
        const char* zone;
        int64_t utc;  // seconds since 1970
        const char* text;
    } cases[] = {
        {"IST-5:30", 983797389, " 5 MAR 2001 18:33:09 +0530"},  // 2001-03-05 13:03:09 UTC
        {"EST5EDT,M3.2.0,M11.1.0", 983797389, " 5 MAR 2001 08:03:09 -0500"},     // winter
        {"EST5EDT,M3.2.0,M11.1.0", 1719835200, " 1 JUL 2024 08:00:00 -0400"},    // summer
        {"CET-1CEST,M3.5.0,M10.5.0/3", 983797389, " 5 MAR 2001 14:03:09 +0100"},
        {"UTC0", 983797389, " 5 MAR 2001 13:03:09 -0000"},
    };
    const char* old = getenv("TZ");
    // The pointer from getenv may not survive setenv, so the text is copied; old is only tested
    // for null afterwards.
    std::string saved = old ? old : "";
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library read the changed TZ; localtime_r is not bound to do so by itself.
        tzset();
        EXPECT_EQ(FormatMessageDate(os::Clock::from_time_t(c.utc)), c.text) << c.zone;
    }
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace quellon::mail
