// Scripts run in-process against a class served from this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "outside/qapsh/interpreter.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"
#include "platform/rot/rot.h"

using namespace quellon;

namespace {

// These flags live outside Probe because they are read after the object may be gone. inCall is
// true while clobber overwrites its argument, and a destructor that runs in that time leaves its
// mark in destroyedInCall.
bool inCall = false;
bool destroyedInCall = false;

// The class the scripts drive. Its members cover the ways a value can travel: plain arguments, out
// and in-out parameters, results, a property that can be read and written, an object as a result,
// and two kinds of exception.
class Probe final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        // Built on the first call and kept for the life of the process, so registering, revoking
        // and classInfo() refer to the same object. The reading and the writing half of label
        // share the number 4.
        static const ClassInfo info = ClassInfo::of<Probe>("Qapsh.Probe", "{2B0E51C4-7D36-4F0A-9E61-0C5A3B7D9E12}", "TProbe")
                                          .method("repeat", 1, &Probe::repeat)
                                          .outMethod("twice", 2, &Probe::twice)
                                          .method("bump", 3, &Probe::bump)
                                          .get("label", 4, &Probe::label)
                                          .put("label", 4, &Probe::setLabel)
                                          .method("deny", 5, &Probe::deny)
                                          .outMethod("self", 6, &Probe::self)
                                          .method("clobber", 7, &Probe::clobber)
                                          .method("crash", 8, &Probe::crash);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    ~Probe() override {
        if (inCall) destroyedInCall = true;
    }

    // Has no result of its own; the text goes out through the last parameter. That is why x =
    // p.repeat("-", 3, line) leaves x Empty and puts "---" in line.
    void repeat(const std::string& s, int32_t times, Out<std::string> result) {
        std::string r;
        for (int32_t i = 0; i < times; ++i) r += s;
        result = r;
    }
    // Registered with outMethod, so a script may take the answer as the value of the call or in a
    // variable given after the declared argument: both p.twice(n) and p.twice n, doubled work.
    int32_t twice(int32_t n) { return 2 * n; }
    // Reads the caller's value and writes the new one back through the same parameter. A change
    // shows in the script when the argument was a plain variable.
    void bump(InOut<int32_t> n) { n = n.value().toI4() + 1; }
    std::string label() { return label_; }
    void setLabel(const std::string& l) { label_ = l; }
    // Carries its own code and text, and both must turn up unchanged in the Failure line.
    void deny() { throw AutomationError(E_ACCESSDENIED, "not today"); }
    Ref<Object> self() { return Ref<Object>(this); }
    // Overwrites the caller's variable, which may be the one holding this object.
    void clobber(Out<Variant> holder) {
        // If holder is the variable that kept this object, the assignment drops that reference.
        // The caller must hold another one until the member returns, or the destructor runs
        // between these two flag changes and is recorded.
        inCall = true;
        holder = Variant();
        inCall = false;
    }
    // An ordinary C++ exception without an automation code. The script must report it as
    // 0x80004005 with its text and go on.
    void crash() { throw std::runtime_error("disk on fire"); }

private:
    std::string label_;
};

struct Result {
    std::string output;
    int status;
};

// Registers the class once for the whole suite, so scripts can create Probe by name, and revokes
// it after the last test.
class Script : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerClassObject(Probe::staticClassInfo()); }
    static void TearDownTestSuite() { revokeClassObject(Probe::staticClassInfo()); }

    static Result run(const std::string& script) {
        std::ostringstream out;
        std::istringstream in(script);
        // Each run has an interpreter of its own, so variables do not carry over from one script
        // to the next.
        qapsh::Interpreter interpreter(out);
        int status = interpreter.run(in);
        return {out.str(), status};
    }
};

}  // namespace

TEST_F(Script, PlainVariablesArePassedByReference) {
    // The value of n goes from 5 to 6 and 7 by the two bumps that get the variable itself, and
    // stays at 7 after the two that get a value. In p.bump((n)) the outer parentheses are the
    // argument list and the inner ones make the value.
    Result r = run(R"(p = CreateObject("Qapsh.Probe")
p.repeat "ab", 2, joined
print joined
n = 5
p.bump n
print n
P.BUMP N
print n
p.bump((n))
p.bump n & ""
print n
p.twice n, doubled
print doubled
print p.twice(n)
x = p.repeat("-", 3, line)
print x
print line
p.clobber p
print p
)");
    EXPECT_EQ(r.output,
              "Text \"abab\"\n"  // a variable never set before receives the out-parameter
              "I4 6\n"
              "I4 7\n"           // names of variables and members in any case
              "I4 7\n"           // "(n)" and "n & x" are values: the callee wrote into a copy
              "I4 14\n"
              "I4 14\n"
              "Empty\n"          // the out-parameter was given, so it holds the answer, not the result
              "Text \"---\"\n"
              "Empty\n");
    EXPECT_EQ(r.status, 0);
    // The flag is set by the destructor during p.clobber p, the one call here that overwrites the
    // variable holding its own object.
    EXPECT_FALSE(destroyedInCall) << "the object was destroyed while its member was running";
}

TEST_F(Script, MembersOfResultsAndProperties) {
    // Writing through p.self must reach the object that p holds, so the label read through two
    // more steps of self is "second". The class is created by a name in lower case but printed as
    // it was registered.
    Result r = run(R"(p = CreateObject("qapsh.probe")
p.label = "first"
print p.label
p.self.label = "second"
print p.self.self.label
print p.self
)");
    EXPECT_EQ(r.output, "Text \"first\"\nText \"second\"\nObject Qapsh.Probe\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Script, GetObjectFindsRunningObjectsByName) {
    // Has to be set before the object is registered, so that registering and looking up use the
    // same directory. The process id keeps parallel runs apart.
    setenv("QUELLON_RUNTIME_DIR", (std::filesystem::temp_directory_path() / ("qapsh-rot-" + std::to_string(getpid()))).c_str(), 1);
    auto probe = make<Probe>();
    probe->setLabel("running");
    // The name is registered and looked up in different case, so the lookup must ignore case.
    rot::Cookie cookie = rot::registerObject("!{QapshProbe}", probe);
    Result r = run(R"(p = GetObject("!{qapshprobe}")
print p.label
q = GetObject("!{NoSuchObject}")
print q
)");
    // Revoked before the directory is removed below, and the directory is removed while the
    // variable still names it.
    rot::revoke(cookie);
    EXPECT_EQ(r.output, "Text \"running\"\nFailure 0x800401E3 No running object is registered as '!{NoSuchObject}'\nEmpty\n");
    EXPECT_EQ(r.status, 1);
    std::filesystem::remove_all(getenv("QUELLON_RUNTIME_DIR"));
    unsetenv("QUELLON_RUNTIME_DIR");
}

TEST_F(Script, ValuesAndBuiltins) {
    // Some rows pin edge cases: CInt(2.5) gives 2, CLng(True) gives -1, CCur rounds to four
    // places, and an argument left out of Array becomes an Error value. Grid(2, 3, ...) fills row
    // by row, and without values its cells are Empty.
    struct Case {
        const char* expr;
        const char* printed;
    } cases[] = {
        {"42", "I4 42"},
        {"-2147483648", "I4 -2147483648"},
        {"1.5", "R8 1.5"},
        {"-2.5e3", "R8 -2500"},
        {R"("say ""hi""")", R"(Text "say \"hi\"")"},
        {R"("a'b#c" ' a comment after the text)", R"(Text "a'b#c")"},
        {"true", "Bool True"},
        {"FALSE", "Bool False"},
        {"Empty", "Empty"},
        {"null", "Null"},
        {"Nothing", "Nothing"},
        {"never_set", "Empty"},
        {R"(CInt("12"))", "I2 12"},
        {"CInt(2.5)", "I2 2"},
        {"CLng(True)", "I4 -1"},
        {R"(CDbl("0.25"))", "R8 0.25"},
        {R"(CCur("1.23456"))", "CY 1.2346"},
        {"CCur(3)", "CY 3"},
        {R"(CBool("false"))", "Bool False"},
        {R"(CDate("2000-03-15"))", "Date 2000-03-15 00:00:00"},
        {R"(cdate("2024-02-29 13:45:10"))", "Date 2024-02-29 13:45:10"},
        {"Chr(65) & Chr(13) & Chr(10) & Chr(269)", R"(Text "A\r\nč")"},
        {R"("n=" & 5 & "/" & 1.5 & Empty)", R"(Text "n=5/1.5")"},
        {R"(Array(1, "a", Array(True)))", R"(Array(0 to 2) [I4 1, Text "a", Array(0 to 0) [Bool True]])"},
        {"Array()", "Array(0 to -1) []"},
        {"Array(1, , 3)", "Array(0 to 2) [I4 1, Error 0x80020004, I4 3]"},
        {"Grid(2, 3, 1, 2, 3, 4, 5, 6)", "Array(0 to 1, 0 to 2) [[I4 1, I4 2, I4 3], [I4 4, I4 5, I4 6]]"},
        {"Grid(1, 2)", "Array(0 to 0, 0 to 1) [[Empty, Empty]]"},
        {"(7)", "I4 7"},
    };
    for (const Case& c : cases) {
        // The script has no line end, so this also checks that an unfinished last line is run.
        Result r = run(std::string("print ") + c.expr);
        EXPECT_EQ(r.output, std::string(c.printed) + "\n") << c.expr;
        EXPECT_EQ(r.status, 0) << c.expr;
    }
}

TEST_F(Script, AFailedStatementIsReportedAndTheScriptGoesOn) {
    // Each failing line prints one Failure line and has no other effect. CInt(40000) overflows
    // because I2 ends at 32767, and y was never set, so it is Empty where an object is needed. The
    // last line must still run.
    Result r = run(R"(x = 1
x = CInt("many")
print x
x = CInt(40000)
p = CreateObject("Qapsh.Probe")
p.deny
p.nothingHere 1
p.twice
y.label = "a"
print p.label & Null
p.crash
print Grid(2, 2, 1)
print Chr(-1)
print "done"
)");
    EXPECT_EQ(r.output,
              "Failure 0x80020005 Type mismatch: cannot convert Text to I2\n"
              "I4 1\n"  // the failed assignment left the variable alone
              "Failure 0x8002000A Overflow converting to I2\n"
              "Failure 0x80070005 not today\n"
              "Failure 0x80020006 Object Qapsh.Probe has no member named 'nothingHere'\n"
              "Failure 0x8002000E Wrong number of arguments: TProbe.twice takes 1, got 0\n"
              "Failure 0x80020005 Object required, got Empty (calling label)\n"
              "Failure 0x80020005 Invalid use of Null\n"
              "Failure 0x80004005 disk on fire\n"
              "Failure 0x8002000E Grid(2, 2) takes 4 values, got 1\n"
              "Failure 0x80070057 Chr(-1): not a Unicode character code\n"
              "Text \"done\"\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Script, AnUnreadableLineNamesItsNumberAndWhatWasExpected) {
    // Each line breaks one rule of the lexer or the parser, and the message must name what was
    // expected at that point.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {R"(print Array(1, "a")", "expected ')' after the arguments of Array"},
        {"p.twice(1", "expected ')' after the arguments of twice"},
        {"print (1", "expected ')' to close the parenthesis"},
        {R"(print "open)", "expected '\"' to close the text"},
        {"x =", "expected a value"},
        {"print", "expected a value after print"},
        {"print 1 &", "expected a value"},
        {"print 1 2", "expected end of line"},
        {"x", "expected '=' or '.' after x"},
        {"x 1", "expected '=' or '.' after x"},
        {"x.", "expected a member name after '.'"},
        {"x.add 1 2", "expected ',' between the arguments of add"},
        {"7 = x", "expected a variable or print at the start of the line"},
        {"array = 1", "expected a variable or print at the start of the line"},
        {"print CInt 5", "expected '(' after CInt"},
        {"print CInt(1, 2)", "expected 1 argument to CInt"},
        {"print Chr()", "expected 1 argument to Chr"},
        {"print Grid(1)", "expected at least 2 arguments to Grid"},
        {"print -x", "expected a number after '-'"},
        {"print 2147483648", "expected an integer from -2147483648 to 2147483647 (write 2147483648.0 for a decimal)"},
        {"print 1.", "expected digits after the decimal point"},
        {"print 1e", "expected the digits of the exponent"},
        {"print 12abc", "expected a space or an operator after the number 12"},
        {"print 1 + 2", "unexpected character '+'"},
    };
    for (const Case& c : cases) {
        // Blank lines and comments count, so the bad line is line 4.
        Result r = run(std::string("x = 1\n\n' a comment\n") + c.line + "\nprint x\n");
        // The final I4 1 shows two things: the script goes on after the bad line, and a line such
        // as "x =" leaves the variable as it was.
        EXPECT_EQ(r.output, std::string("Failure line 4: ") + c.message + "\nI4 1\n") << c.line;
        EXPECT_EQ(r.status, 1) << c.line;
    }
}

TEST_F(Script, WindowsLineEndsAndAByteOrderMarkAreRead) {
    Result r = run("\xEF\xBB\xBFprint 1\r\n# comment\r\n\r\nprint \"a\" & \"b\"\r\nprint (\r\n");
    EXPECT_EQ(r.output, "I4 1\nText \"ab\"\nFailure line 5: expected a value\n");
    EXPECT_EQ(r.status, 1);
}
