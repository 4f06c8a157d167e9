// Rounding to a precision and counting up codes.
#include <cmath>

#include "modules/support/tests/support_doubles.h"

namespace quellon::modules::testing {
namespace {

// The result is the nearest multiple of the precision: 1.235 is 24.7 steps of 0.05, so 25 steps
// give 1.25. A precision of 0 leaves the value alone. As a double, 1.005 lies slightly below its
// decimal value and must still give 1.01.
TEST_F(LibraryTest, RoundNumberRoundsHalvesAwayFromZero) {
    bind();
    struct Case {
        double value, precision, expected;
    };
    const Case cases[] = {{1.234, 0.01, 1.23}, {1.235, 0.05, 1.25}, {-2.5, 1, -3},   {2.5, 1, 3},
                          {7.3, 0, 7.3},       {1.005, 0.01, 1.01}, {1234, 100, 1200}, {-0.125, 0.25, -0.25}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(lib.RoundNumber(c.value, c.precision), c.expected) << c.value;
    // a small negative value rounds to 0, not to -0
    EXPECT_FALSE(std::signbit(lib.RoundNumber(-1e-13, 0.00001)));
    EXPECT_THAT(lines(), IsEmpty());
    // The quotient 1e318 is beyond the range of a double, which gives 0 and a log line.
    EXPECT_EQ(lib.RoundNumber(1e308, 1e-10), 0);
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.RoundNumber\\|.+")));
}

// Leading zeros keep the width, as in 00099 to 00100, and a longer number widens the code. N01
// less 3 gives N-2, without padding. A code without digits gives an empty text.
TEST_F(LibraryTest, IncStrCountsUpTheLastRunOfDigits) {
    bind();
    struct Case {
        const char* code;
        int32_t step;
        const char* expected;
    };
    const Case cases[] = {{"SO00099", 1, "SO00100"}, {"A9", 1, "A10"},     {"X-001-B", 1, "X-002-B"},
                          {"5A7", 1, "5A8"},         {"ABC", 1, ""},       {"0010", -1, "0009"},
                          {"Č-009Ž", 1, "Č-010Ž"},   {"INV10", 95, "INV105"}, {"N01", -3, "N-2"}};
    for (const Case& c : cases) EXPECT_EQ(lib.IncStr(c.code, c.step), c.expected) << c.code;
    EXPECT_THAT(lines(), IsEmpty());
    // A code over the length limit comes back unchanged, with a log line.
    std::string tooLong = std::string(32767, 'A') + "1";
    EXPECT_EQ(lib.IncStr(tooLong, 1), tooLong);
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.IncStr\\|.+")));
}

}  // namespace
}  // namespace quellon::modules::testing
