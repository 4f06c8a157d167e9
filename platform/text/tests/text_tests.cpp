#include <gtest/gtest.h>

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/text/locale.h"

using namespace quellon::text;

TEST(CaseFold, ComparesWithoutRegardToCaseAcrossUnicode) {
    struct Case {
        const char *a, *b;
        bool equal;
    };
    for (const Case& c : {Case{"Name", "NAME", true}, Case{"žluťoučký kůň", "ŽLUŤOUČKÝ KŮŇ", true},
                          Case{"Straße", "STRASSE", false},  // simple mapping only: one letter stays one letter
                          Case{"ÄÖÜ", "äöü", true}, Case{"Σίσυφος", "ΣΊΣΥΦΟΣ", true}, Case{"a", "b", false},
                          Case{"", "", true}, Case{"abc", "abcd", false},
                          // Equal texts of different byte lengths: the long s and the Kelvin sign after ASCII letters.
                          Case{"Maſs", "MASS", true}, Case{"x\u212A", "XK", true}, Case{"abcd", "ABC", false},
                          Case{"name", "nAmEx\u212A", false}, Case{"ab\u212A", "ABx", false},
                          // Longer texts are compared eight bytes at a time up to their first non-ASCII byte.
                          Case{"Content-Type-Of-Body", "CONTENT-TYPE-OF-BODY", true},
                          Case{"HTTP_CONTENT_ENCODING", "HTTP_CONTENT_VERSION", false},
                          Case{"abcdefgh\u212Aij", "ABCDEFGHKIJ", true}, Case{"abcdefghijklmnop", "abcdefghijklmnoq", false},
                          Case{"abcdefghij", "ABCDEFGHIJ", true}, Case{"abcdefghij", "abcdefghiK", false},
                          Case{"abcdefg\u00E9", "ABCDEFG\u00C9", true},  // a letter across two blocks of eight
                          Case{"abcdefg\u00E9", "abcdefg\u00E8", false}, Case{"abcdefgh\u00E9xyz", "ABCDEFGH\u00C9XYZ", true}}) {
        EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(icompare(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
        if (c.equal) {
            EXPECT_EQ(IHash{}(c.a), IHash{}(c.b)) << c.a;
        }
    }
    EXPECT_LT(icompare("apple", "Banana"), 0);
    EXPECT_GT(icompare("b", "A"), 0);
    EXPECT_TRUE(icontains("Hello World", "WORLD"));
    EXPECT_EQ(toUpper("čaj"), "ČAJ");
}

// Every pair of ASCII bytes, at each place of a block of eight and past it:
// equal exactly when their lower cases are.
TEST(CaseFold, EveryAsciiPairComparesAsItsLowerCase) {
    auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (size_t at : {size_t{0}, size_t{5}, size_t{7}, size_t{8}, size_t{10}})
        for (int x = 1; x < 128; ++x)
            for (int y = 1; y < 128; ++y) {
                std::string a(11, 'k'), b(11, 'K');
                a[at] = char(x);
                b[at] = char(y);
                if (iequals(a, b) != (lower(x) == lower(y))) ADD_FAILURE() << at << ": " << x << " / " << y;
            }
}

// Texts of every length up to past two blocks of eight, with a changed letter, a
// case change, an accented letter or a longer other side at each place: iequals
// answers as the comparison of one character at a time.
TEST(CaseFold, EveryLengthAndPlaceAnswersAsTheCharacterComparison) {
    for (size_t len = 0; len <= 19; ++len) {
        std::string base;
        for (size_t i = 0; i < len; ++i) base += static_cast<char>('a' + i % 26);
        std::string upper = base;
        for (char& c : upper) c = static_cast<char>(c - 32);
        std::vector<std::pair<std::string, std::string>> pairs = {{base, upper}, {base, base + "x"}, {upper + "Y", base}};
        for (size_t at = 0; at < len; ++at) {
            std::string changed = base, flipped = upper, accented = base, accentedUpper = upper;
            changed[at] = '-';
            flipped[at] = base[at];
            accented.replace(at, 1, "\u00E9");
            accentedUpper.replace(at, 1, "\u00C9");
            pairs.insert(pairs.end(), {{base, changed}, {upper, flipped}, {accented, accentedUpper}, {accented, upper},
                                       {changed, upper}, {base.substr(0, at), upper}});
        }
        for (const auto& [a, b] : pairs) {
            ASSERT_EQ(iequals(a, b), icompare(a, b) == 0) << a << " / " << b;
            ASSERT_EQ(iequals(b, a), icompare(a, b) == 0) << b << " / " << a;
        }
    }
}

TEST(CaseFold, MalformedUtf8IsKeptNotCrashed) {
    std::string bad = "a\xff\xc3";
    EXPECT_TRUE(iequals(bad, "A\xff\xc3"));
    EXPECT_EQ(foldCase(bad), bad);
}

TEST(Trim, WhiteSpaceAndSpacesOnly) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimSpaces(" \ta "), "\ta");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(charCount("kůň"), 3u);
    EXPECT_EQ(charSlice("kůňa", 1, 2), "ůň");
}

TEST(Locale, FormatsAndReadsDates) {
    Locale us;  // the default
    DateParts d{2000, 3, 5, 14, 7, 9};
    EXPECT_EQ(formatDate(d, us.shortDate), "03/05/2000");
    EXPECT_EQ(formatTime(d, us.longTime), "14:07:09");
    EXPECT_EQ(formatTime(d, "h:mm:ss tt"), "2:07:09 PM");
    EXPECT_EQ(formatDate(d, "d.M.yy"), "5.3.00");

    auto back = parseDateTime("03/05/2000 14:07:09", us);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->day, 5);
    EXPECT_EQ(back->month, 3);
    EXPECT_EQ(back->second, 9);

    Locale cz = *parseLocale("decimal=,;group= ;date=dd.MM.yyyy;time=HH:mm:ss");
    EXPECT_EQ(cz.decimalSeparator, ',');
    EXPECT_EQ(cz.groupSeparator, ' ');
    auto czd = parseDateTime("5.3.29", cz);
    ASSERT_TRUE(czd);
    EXPECT_EQ(czd->year, 2029);
    EXPECT_EQ(parseDateTime("5.3.30", cz)->year, 1930);
    EXPECT_EQ(parseDateTime("2000-03-05", cz)->month, 3);  // the ISO form is read in every locale

    for (const char* bad : {"", "31/02/2000", "13/01/2000", "1/1", "01/01/2000 25:00", "abc"})
        EXPECT_FALSE(parseDateTime(bad, us)) << bad;
    EXPECT_FALSE(parseLocale("decimal=,,"));
    EXPECT_FALSE(parseLocale("colour=blue"));
}

TEST(CodePage, ConvertsAtTheBoundary) {
    std::string cz = "Příliš žluťoučký";
    std::string oem = fromUtf8(cz, "CP852");
    EXPECT_EQ(oem.size(), charCount(cz));  // one byte per character
    EXPECT_EQ(toUtf8(oem, "CP852"), cz);
    EXPECT_EQ(fromUtf8("a€b", "CP852"), "a?b");  // not in the code page
    EXPECT_THROW(fromUtf8("x", "NO-SUCH-CODEPAGE"), CodePageError);
    EXPECT_EQ(toUtf8(cz, "UTF-8"), cz);
    EXPECT_EQ(toUtf8("a\xff\xc3" "b", "utf-8"), "a??b");  // malformed bytes never pass through
}

TEST(CodePage, RepairUtf8ReplacesWhatIsNotWellFormed) {
    struct Case {
        std::string in, out;
    };
    const std::string R = "\xEF\xBF\xBD";
    for (const Case& c : {Case{"Příliš €😀 \xEF\xBF\xBD", "Příliš €😀 \xEF\xBF\xBD"},  // well-formed, U+FFFD itself included
                          Case{"a\x80" "b", "a" + R + "b"},                  // lone continuation byte
                          Case{"\xBF\xBF", R + R},
                          Case{"a\xE2\x82", "a" + R},                     // truncated at the end: one for the whole part
                          Case{"\xE2\x82z\xF0\x9F\x98", R + "z" + R},
                          Case{"\xC0\xAF", R + R},                        // overlong forms
                          Case{"\xE0\x80\xAF", R + R + R},
                          Case{"\xF0\x80\x80\xAF", R + R + R + R},
                          Case{"\xED\xA0\x80", R + R + R},               // a surrogate
                          Case{"\xF4\x90\x80\x80", R + R + R + R},        // beyond U+10FFFF
                          Case{"\xF5\xFF", R + R},
                          Case{"\xC3\xC3\xA9", R + "é"},                  // the breaking byte starts the next character
                          Case{std::string("a\0b", 3), "a" + R + "b"}})     // NUL
        EXPECT_EQ(repairUtf8(c.in), c.out) << c.in;
}

// Long ASCII runs are scanned in blocks: a bad byte must be caught at every
// place in a block and at the tail, and what lies around it kept.
TEST(CodePage, BadBytesAreFoundAnywhereInLongAsciiRuns) {
    const std::string R = "\xEF\xBF\xBD";
    for (size_t at = 0; at < 27; ++at) {  // a block of sixteen, one of eight, a tail
        SCOPED_TRACE(at);
        std::string before(at, 'a'), after(26 - at, 'z');
        std::string withHigh = before + "\xFF" + after, withNul = before + std::string(1, '\0') + after;
        EXPECT_EQ(fromUtf8(withHigh, "UTF-8"), before + "?" + after);
        EXPECT_EQ(fromUtf8(withNul, "UTF-8"), withNul);  // NUL is ASCII to the page's code page
        EXPECT_EQ(repairUtf8(withHigh), before + R + after);
        EXPECT_EQ(repairUtf8(withNul), before + R + after);
        EXPECT_FALSE(fromUtf8KeepsText(withHigh, "UTF-8"));
        EXPECT_TRUE(fromUtf8KeepsText(before + "é€" + R + after, "utf8"));
    }
    EXPECT_FALSE(fromUtf8KeepsText("plain", "CP852"));  // another code page always converts
    std::string out = "x";
    appendFromUtf8(out, "a\xC3" "b\xE2\x82\xAC" "c", "UTF-8");
    appendFromUtf8(out, "€", "CP1252");
    EXPECT_EQ(out, "xa?b€c\x80");
}

#include "platform/text/html.h"

TEST(Html, EscapesEverythingThatCouldBecomeMarkup) {
    EXPECT_EQ(escapeHtml("a\"b</textarea><script>&'"), "a&quot;b&lt;/textarea&gt;&lt;script&gt;&amp;&#39;");
    EXPECT_EQ(escapeHtml("plain žluť"), "plain žluť");
    EXPECT_EQ(escapeHtml(""), "");
}

TEST(Html, FindsSpecialBytesAtEveryPlaceOfShortAndLongTexts) {
    // Lengths around the sixteen-byte steps of the scan, each special byte at each place and
    // at two places at once, appended after what the output already holds.
    const std::pair<char, std::string> refs[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
    for (size_t len = 1; len <= 49; ++len) {
        std::string plain(len, 'x');
        for (size_t i = 0; i < len; ++i) plain[i] = static_cast<char>('a' + i % 26);
        EXPECT_EQ(escapeHtml(plain), plain);
        EXPECT_FALSE(needsHtmlEscape(plain));
        for (const auto& [c, ref] : refs) {
            for (size_t at = 0; at < len; ++at) {
                std::string s = plain;
                s[at] = c;
                s[len - 1 - at] = c;
                std::string want;
                for (char k : s) want += k == c ? ref : std::string(1, k);
                std::string out = "pre";
                appendEscapedHtml(out, s);
                ASSERT_EQ(out, "pre" + want) << "length " << len << " at " << at;
                ASSERT_EQ(escapeHtml(s), want);
                ASSERT_TRUE(needsHtmlEscape(s));
            }
        }
    }
}

#include "platform/text/hex.h"

TEST(Hex, TwoDigitsPerByteHighFirstInTheCaseAsked) {
    using quellon::text::HexLetters;
    using quellon::text::hexOf;
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0x5c, 0xff};
    EXPECT_EQ(hexOf(bytes, sizeof bytes), "000FA05CFF");
    EXPECT_EQ(hexOf(bytes, sizeof bytes, HexLetters::Lower), "000fa05cff");
    EXPECT_EQ(hexOf(bytes, 0), "");
}
