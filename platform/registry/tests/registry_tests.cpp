/*
 * Exercises the registry store through its public interface, on real files in a temporary folder
 * made for the running test. Most checks write through one Registry object and read through
 * another on the same path, so the answer has to come through the file. Bad input is judged by the
 * exception and its message, and by comparing the file's bytes before and after. Forked processes
 * and threads then compete for one store to check locking and atomic replacement. The last tests
 * steer the process-wide instance through QUELLON_REGISTRY, which their fixture saves first and
 * restores afterwards.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quellon::registry {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Two levels deep, so writing here also has to create the parent key HKEY_CLASSES_ROOT.
constexpr std::string_view kTable = "HKEY_CLASSES_ROOT\\QApLib.HTable";

// Gives a test its own folder and a path for the store. SetUp does not create the file itself, so
// a test starts from a missing store unless it writes one.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string; dir_ is taken from it only after the call.
        std::string tmpl = (fs::temp_directory_path() / "quellon-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ / "quellon.reg";
    }
    void TearDown() override {
        std::error_code ec;
        // A test may leave the file with mode 0. The error_code overloads keep cleanup from
        // throwing when file_ was never created.
        fs::permissions(file_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    // The temporary stream closes at the end of the statement, so the bytes are in the file on
    // return. Binary mode keeps "\r\n" as given, and an existing file is truncated in place, not
    // replaced, which the cache test relies on.
    void writeFile(std::string_view content) const { std::ofstream(file_, std::ios::binary) << content; }
    std::string readFile() const { return readFile(file_); }
    // Gives "" for an empty file and also for one that cannot be opened, so existence has to be
    // checked separately.
    static std::string readFile(const fs::path& p) {
        std::ostringstream out;
        out << std::ifstream(p, std::ios::binary).rdbuf();
        return out.str();
    }

    fs::path dir_;
    fs::path file_;
};

// The message of the RegistryError that f throws, or "" after recording a failure.
template <class F>
std::string registryError(F&& f) {
    // Another exception type is not caught here and fails the test in GoogleTest. ADD_FAILURE does
    // not stop the caller, which goes on with the empty message.
    try {
        f();
    } catch (const RegistryError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no RegistryError";
    return "";
}

// Runs child in a forked process; returns its exit status, or -1 when it did not exit normally.
template <class F>
int inChild(F&& child) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Starting at 1 makes an exception in child count as failure. The process must end in
        // _exit: returning would run the rest of the test a second time, and its TearDown would
        // delete the folder the parent still uses.
        int code = 1;
        try {
            code = child();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    // A failed fork has no child to wait for, so the test for pid comes first.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------- the file

TEST_F(RegistryTest, EveryValueRoundTripsExactlyThroughTheFile) {
    // Names must differ even when case is ignored, because the count of stored names is compared
    // with the number of cases below. The NUL is appended as a separate string since a literal
    // converted to std::string would end at it.
    const std::vector<std::pair<std::string, Value>> cases = {
        {"CLSID", std::string("{0A1B2C3D-0000-0000-C000-000000000046}")},
        {"quotes", std::string("say \"hi\" and \"")},
        {"backslashes", std::string("C:\\path\\to\\")},
        {"controls", std::string("one\ntwo\r\n\tthree\x01\x1f\x7f") + std::string(1, '\0') + "end"},
        {"utf8", std::string("žluťoučký kůň – 日本語 😀")},
        {"not utf8", std::string("\xff\xfe\xc3")},
        {"empty text", std::string()},
        {"", std::string("the default value")},
        {"name \"with\" \\ and\nnewline", uint32_t{1}},
        {"zero", uint32_t{0}},
        {"Port", uint32_t{0x10}},
        {"max", uint32_t{0xffffffff}},
        {"Blob", Bytes{0x00, 0x01, 0x7f, 0x80, 0xff}},
        {"no bytes", Bytes{}},
    };
    Registry writer(file_);
    for (const auto& [name, value] : cases) writer.setValue(kTable, name, value);

    // A second object, so the values must come from the file and not from anything the writer
    // still holds.
    Registry reader(file_);
    for (const auto& [name, value] : cases) EXPECT_EQ(reader.value(kTable, name), value) << "value \"" << name << "\"";
    EXPECT_EQ(reader.valueNames(kTable).size(), cases.size());
    EXPECT_EQ(reader.text(kTable, "quotes"), "say \"hi\" and \"");
    EXPECT_EQ(reader.number(kTable, "Port"), 0x10u);
    // The typed readers do not convert: Port holds the number 16, and text() gives nothing rather
    // than "16".
    EXPECT_EQ(reader.text(kTable, "Port"), std::nullopt);
    EXPECT_EQ(reader.number(kTable, "CLSID"), std::nullopt);

    // Writing back what was read reproduces the file byte for byte.
    Registry copy(dir_ / "copy.reg");
    // The snapshot is taken while copy is being updated; the two objects use different files and
    // therefore different lock files.
    copy.update([&](Key& root) { root = reader.snapshot(); });
    EXPECT_EQ(readFile(copy.path()), readFile());
}

// Values are set out of order on purpose; the file lists them sorted, with the default value first
// as "@".
TEST_F(RegistryTest, FileIsPlainTextThatPeopleCanRead) {
    Registry reg(file_);
    reg.setValue(kTable, "Port", uint32_t{0x10});
    reg.setValue(kTable, "CLSID", std::string("{1}"));
    reg.setValue(kTable, "", std::string("Table \"T\""));
    reg.setValue(kTable, "Blob", Bytes{0x01, 0xff});
    reg.setValue("HKEY_LOCAL_MACHINE\\Empty", "x", uint32_t{0});
    // Deleting the last value leaves the key in place, so the file still has a header line for it.
    reg.deleteValue("HKEY_LOCAL_MACHINE\\Empty", "x");

    // Parents get a header of their own even without values. Numbers are eight hex digits, so 0x10
    // becomes 00000010, and quotes inside text are escaped with a backslash.
    EXPECT_EQ(readFile(),
              "QuellonRegistry 1\n"
              "\n[HKEY_CLASSES_ROOT]\n"
              "\n[HKEY_CLASSES_ROOT\\QApLib.HTable]\n"
              "@=text:\"Table \\\"T\\\"\"\n"
              "\"Blob\"=hex:01,ff\n"
              "\"CLSID\"=text:\"{1}\"\n"
              "\"Port\"=dword:00000010\n"
              "\n[HKEY_LOCAL_MACHINE]\n"
              "\n[HKEY_LOCAL_MACHINE\\Empty]\n");
}

TEST_F(RegistryTest, ReadsFilesEditedByHand) {
    // Covers what an editor may add: a byte order mark, CRLF line ends, comments, indentation, and
    // spaces around "=" and between bytes. The key header appears twice, and its second block must
    // add to the first instead of replacing it.
    writeFile(
        "\xEF\xBB\xBFQuellonRegistry 1\r\n"
        "; a comment\r\n"
        "# another\r\n"
        "\r\n"
        "  [HKEY_CLASSES_ROOT\\QApLib.HTable]  \r\n"
        "  \"\" = text: \"default; not a comment\"\r\n"
        "  \"Port\"=DWORD:A\r\n"
        "  \"Blob\"=hex: 0A, Ff ,00\r\n"
        "[HKEY_CLASSES_ROOT\\QApLib.HTable]\r\n"
        "\"Later\"=text:\"\\x41\\x7e\"\r\n");
    Registry reg(file_);
    EXPECT_EQ(reg.text(kTable, ""), "default; not a comment");
    // Digits after dword are hexadecimal whatever the case of the type word, so "DWORD:A" reads as
    // 10.
    EXPECT_EQ(reg.number(kTable, "Port"), 10u);
    // Comparing variants does not convert, so the expected bytes are wrapped in a Value.
    EXPECT_EQ(reg.value(kTable, "Blob"), Value(Bytes{0x0a, 0xff, 0x00}));
    EXPECT_EQ(reg.text(kTable, "Later"), "A~");
}

struct Corrupt {
    std::string content;
    int line;
};

TEST_F(RegistryTest, CorruptFileIsReportedWithFileAndLine) {
    const std::string h = "QuellonRegistry 1\n";
    const std::vector<Corrupt> cases = {
        {"", 1},
        {"QuellonRegistry 2\n", 1},
        {"[HKEY_CLASSES_ROOT]\n", 1},
        {h + "\"A\"=dword:1\n", 2},
        {h + "\n[K\n", 3},
        {h + "[\\\\]\n", 2},
        {h + "[K]\nnonsense\n", 3},
        {h + "[K]\n\"A\" dword:1\n", 3},
        {h + "[K]\n\"A\"=float:1\n", 3},
        {h + "[K]\n\"A\"=dword:\n", 3},
        {h + "[K]\n\"A\"=dword:123456789\n", 3},
        {h + "[K]\n\"A\"=dword:12g\n", 3},
        {h + "[K]\n\"A\"=text:\"not closed\n", 3},
        {h + "[K]\n\"A\"=text:\"bad \\q escape\"\n", 3},
        {h + "[K]\n\"A\"=text:\"\\x4\"\n", 3},
        {h + "[K]\n\"A\"=text:\"x\" more\n", 3},
        {h + "[K]\n\"A\"=text:unquoted\n", 3},
        {h + "[K]\n\"A\"=hex:1,ff\n", 3},
        {h + "[K]\n\"A\"=hex:01,\n", 3},
        {h + "[K]\n\"A\"=hex:01;02\n", 3},
        {h + "[K]\n\"A\"=dword:1\n[k]\n\"a\"=dword:2\n", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(c.content);
        // The closing colon makes the number match exactly; without it, ":3" would also be found
        // in ":31".
        std::string where = file_.string() + ":" + std::to_string(c.line) + ":";
        // The object is built inside the lambda, so an error from the constructor or from the read
        // is caught alike.
        EXPECT_THAT(registryError([&] { Registry(file_).value("K", "A"); }), HasSubstr(where));
    }
}

TEST_F(RegistryTest, WriterLeavesACorruptFileAlone) {
    const std::string bad = "QuellonRegistry 1\n[K]\ngarbage\n";
    writeFile(bad);
    Registry reg(file_);
    EXPECT_THAT(registryError([&] { reg.setValue("K", "A", uint32_t{1}); }), HasSubstr(file_.string() + ":3:"));
    EXPECT_EQ(readFile(), bad);
}

TEST_F(RegistryTest, UnreadableFileIsReportedWithItsPath) {
    Registry(file_).setValue(kTable, "A", uint32_t{1});
    ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
    // Returns 0 when the message names the file and 1 otherwise, so the result can serve both as a
    // direct check and as a child's exit status.
    auto check = [&] {
        std::string message;
        try {
            Registry(file_).value(kTable, "A");
        } catch (const RegistryError& e) {
            message = e.what();
        }
        return message.find(file_.string()) != std::string::npos ? 0 : 1;
    };
    // Permission bits stop an ordinary user, so the check can run right here.
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    // Root reads anything, so look at the file as an unprivileged user instead.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    // The group is dropped first, because after setuid the process may no longer change it.
    // mkdtemp makes the folder private to its owner, hence the 0755 above: the child must reach
    // the file to be refused by the file's own mode. Status 77 stays apart from the 0 and 1 of
    // check.
    int status = inChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 77;
        return check();
    });
    if (status == 77) GTEST_SKIP() << "running as root and cannot drop privileges";
    EXPECT_EQ(status, 0);
}

// A path that exists but is no regular file must not pass for a missing store, neither when
// reading nor when writing.
TEST_F(RegistryTest, FolderInPlaceOfTheFileIsAnError) {
    fs::create_directory(file_);
    EXPECT_THAT(registryError([&] { Registry(file_).keyExists("K"); }), HasSubstr(file_.string()));
    EXPECT_THAT(registryError([&] { Registry(file_).setValue("K", "A", uint32_t{1}); }), HasSubstr(file_.string()));
}

TEST_F(RegistryTest, MissingFileReadsEmptyAndTheFirstWriteCreatesIt) {
    // Two folders on the way are missing as well, so the first write has to create them.
    fs::path file = dir_ / "not" / "yet" / "quellon.reg";
    Registry reg(file);
    EXPECT_EQ(reg.value(kTable, "A"), std::nullopt);
    EXPECT_FALSE(reg.keyExists("HKEY_CLASSES_ROOT"));
    // The empty path stands for the root, whose subkeys are the top-level keys.
    EXPECT_THAT(reg.subkeys(""), IsEmpty());
    EXPECT_THAT(reg.snapshot().subkeys, IsEmpty());

    reg.deleteKey(kTable);
    reg.deleteValue(kTable, "A");
    EXPECT_FALSE(fs::exists(file)) << "a change that changes nothing must not create the file";

    reg.setValue(kTable, "A", uint32_t{7});
    EXPECT_EQ(Registry(file).number(kTable, "A"), 7u);
}

// ---------------------------------------------------------------- keys and names

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndStraySeparators) {
    Registry reg(file_);
    reg.setValue(kTable, "CLSID", std::string("{1}"));
    // Leading, doubled and trailing backslashes are ignored, so this is kTable again and "{2}"
    // replaces "{1}" instead of adding a second value.
    reg.setValue("\\hkey_classes_root\\\\QAPLIB.htable\\", "clsid", std::string("{2}"));
    // Letters outside ASCII must fold too: Ž matches ž and ů matches Ů in the lookup below.
    reg.setValue("HKEY_CURRENT_USER\\ŽLUŤOUČKÝ", "Kůň", uint32_t{3});

    Registry reader(file_);
    EXPECT_EQ(reader.text("hkey_classes_root\\qaplib.HTABLE", "Clsid"), "{2}");
    EXPECT_THAT(reader.subkeys("HKEY_CLASSES_ROOT"), ElementsAre("QApLib.HTable"));  // first spelling kept
    EXPECT_THAT(reader.valueNames(kTable), ElementsAre("CLSID"));
    EXPECT_EQ(reader.number("hkey_current_user\\žluťoučký", "KŮŇ"), 3u);
    EXPECT_TRUE(reader.keyExists("\\\\HKEY_CURRENT_USER\\"));
}

TEST_F(RegistryTest, ListsSubkeysAndValueNamesInCaseInsensitiveOrder) {
    Registry reg(file_);
    // Names are added unsorted and in mixed case. Plain byte order would list "C" before "a" and
    // "QApLib.HTable" before "beta"; the expected lists below tell the two orders apart.
    reg.update([](Key& root) {
        for (auto name : {"beta", "Alpha", "gamma"}) makeKey(root, std::string("HKEY_CLASSES_ROOT\\") + name);
        Key& k = makeKey(root, kTable);
        for (auto name : {"b", "C", "a", ""}) k.values[name] = uint32_t{0};
    });
    EXPECT_THAT(reg.subkeys(""), ElementsAre("HKEY_CLASSES_ROOT"));
    EXPECT_THAT(reg.subkeys("HKEY_CLASSES_ROOT"), ElementsAre("Alpha", "beta", "gamma", "QApLib.HTable"));
    EXPECT_THAT(reg.valueNames(kTable), ElementsAre("", "a", "b", "C"));
    // Listing a missing key gives an empty list, the same as for a key without entries; keyExists
    // tells them apart.
    EXPECT_THAT(reg.subkeys("HKEY_CLASSES_ROOT\\Missing"), IsEmpty());
    EXPECT_THAT(reg.valueNames("HKEY_CLASSES_ROOT\\Missing"), IsEmpty());
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeSubtreeAndNothingElse) {
    Registry reg(file_);
    reg.setValue("A\\B\\C\\D", "deep", uint32_t{1});
    reg.setValue("A\\B", "own", uint32_t{2});
    // Shares the prefix "A\B" with the deleted key, so a deletion that compared paths as plain
    // text would take it too.
    reg.setValue("A\\B2", "sibling", uint32_t{3});
    reg.setValue("A", "parent", uint32_t{4});

    reg.deleteKey("a\\b");
    reg.deleteKey("A\\Missing\\Deeper");
    reg.deleteValue("A", "parent");
    reg.deleteValue("A", "missing");

    Registry reader(file_);
    EXPECT_FALSE(reader.keyExists("A\\B"));
    EXPECT_FALSE(reader.keyExists("A\\B\\C\\D"));
    EXPECT_EQ(reader.number("A\\B2", "sibling"), 3u);
    // A has lost its last value but remains a key.
    EXPECT_TRUE(reader.keyExists("A"));
    EXPECT_THAT(reader.valueNames("A"), IsEmpty());
}

TEST_F(RegistryTest, RejectsWhatTheFileCannotHoldAndWritesNothing) {
    Registry reg(file_);
    reg.setValue(kTable, "A", uint32_t{1});
    const std::string before = readFile();

    // A path made of separators alone names the root, which can hold no values.
    EXPECT_THROW(reg.setValue("\\\\", "A", uint32_t{1}), std::invalid_argument);
    EXPECT_THROW(reg.deleteKey(""), std::invalid_argument);
    // These edit the tree directly and so bypass the path handling of setValue; the check has to
    // happen when update is about to write. A subkey named "a\b", for example, would read back as
    // two levels, and a line break would split its header line.
    const std::vector<std::function<void(Key&)>> changes = {
        [](Key& root) { root.values["A"] = uint32_t{1}; },
        [](Key& root) { makeKey(root, kTable).subkeys["a\\b"]; },
        [](Key& root) { makeKey(root, kTable).subkeys[""]; },
        [](Key& root) { root.subkeys["line\nbreak"]; },
    };
    for (size_t i = 0; i < changes.size(); ++i) EXPECT_THROW(reg.update(changes[i]), std::invalid_argument) << i;
    EXPECT_EQ(readFile(), before);
    EXPECT_EQ(reg.number(kTable, "A"), 1u);
}

TEST_F(RegistryTest, FailedUpdateChangesNothing) {
    Registry reg(file_);
    reg.setValue(kTable, "A", uint32_t{1});
    const std::string before = readFile();
    // The callback changes the tree before it throws. Its own exception must reach the caller
    // unchanged, and both edits must be dropped.
    EXPECT_THROW(reg.update([](Key& root) {
        makeKey(root, kTable).values["A"] = uint32_t{2};
        makeKey(root, "HKEY_LOCAL_MACHINE\\New");
        throw std::runtime_error("halfway");
    }),
                 std::runtime_error);
    EXPECT_EQ(readFile(), before);
    // Asked through the same object, so its copy in memory must not have kept the half-made change
    // either.
    EXPECT_EQ(reg.number(kTable, "A"), 1u);
    EXPECT_FALSE(reg.keyExists("HKEY_LOCAL_MACHINE"));
}

// ---------------------------------------------------------------- caching

TEST_F(RegistryTest, CacheNoticesEveryChangeMadeThroughAnotherObject) {
    Registry writer(file_);
    Registry reader(file_);
    // Same-sized versions stamped with one mtime, as a coarse file-system clock
    // gives versions written within one tick. The file system recycles the
    // inode number of a replaced version, so a version the reader never saw
    // may come back with the number of the one it has cached.
    const timespec tick[2] = {{1000000000, 0}, {1000000000, 0}};
    for (uint32_t i = 0; i < 100; ++i) {
        // The reader looks only after the second write, so it misses i + 1000 each round. Both
        // numbers take eight hex digits: for i = 5 they are 000003ed and 00000005, and the size
        // gives no hint.
        for (uint32_t n : {i + 1000, i}) {
            writer.setValue(kTable, "N", n);
            ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), tick, 0), 0);
        }
        ASSERT_EQ(reader.number(kTable, "N"), i);
    }
    writer.deleteKey(kTable);
    EXPECT_FALSE(reader.keyExists(kTable));
    // Removing the file counts as a change too: the reader must go back to an empty store and not
    // serve its cached tree.
    fs::remove(file_);
    EXPECT_FALSE(reader.keyExists("HKEY_CLASSES_ROOT"));
}

TEST_F(RegistryTest, CacheIsReusedUntilTheFileChanges) {
    const std::string one = "QuellonRegistry 1\n[K]\n\"A\"=dword:1\n";
    const std::string two = "QuellonRegistry 1\n[K]\n\"A\"=dword:2\n";
    writeFile(one);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    Registry reader(file_);
    ASSERT_EQ(reader.number("K", "A"), 1u);

    // Rewrite in place with the same size and put the old time back.
    writeFile(two);
    // The in-place rewrite keeps the inode number and one digit replaces another, so number, size
    // and mtime all equal those the reader has seen. The inode's change time does move on, so a
    // cache that compared it would fail here.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    // A new object proves that the file really holds 2, so the 1 read next can come only from the
    // cache.
    ASSERT_EQ(Registry(file_).number("K", "A"), 2u);
    EXPECT_EQ(reader.number("K", "A"), 1u) << "an unchanged file must not be parsed again";

    // The remainder keeps the field in the range utimensat accepts: 999999999 wraps to 0 instead
    // of reaching 1000000000.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    EXPECT_EQ(reader.number("K", "A"), 2u) << "a nanosecond change of mtime is a change";
}

// ---------------------------------------------------------------- concurrency

TEST_F(RegistryTest, WritersInSeveralProcessesLoseNoUpdate) {
    constexpr int kProcesses = 4;
    constexpr int kIncrements = 200;
    const std::string counter = "HKEY_LOCAL_MACHINE\\Counter";
    // Reading and adding both happen inside update, under the lock; a separate read followed by
    // setValue could lose another process's step. A new Value is an empty string, the variant's
    // first alternative, so a missing counter starts from 0.
    auto increment = [&](Key& root) {
        Value& v = makeKey(root, counter).values["Count"];
        uint32_t n = std::holds_alternative<uint32_t>(v) ? std::get<uint32_t>(v) : 0;
        v = n + 1;
    };

    std::vector<pid_t> children;
    // The children must run at the same time, so they are forked here and waited for later;
    // inChild would wait for one before starting the next.
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            try {
                Registry reg(file_);
                for (int i = 0; i < kIncrements; ++i) reg.update(increment);
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " failed";
    }
    // 4 processes with 200 steps each must add up to 800; a lost update would leave less.
    EXPECT_EQ(Registry(file_).number(counter, "Count"), uint32_t{kProcesses * kIncrements});

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing. The lock file is
    // expected to stay.
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("quellon.reg", "quellon.reg.lock")) << "no temporary file may be left behind";
}

TEST_F(RegistryTest, ThreadsReadingWhileOneWritesSeeOnlyWholeVersions) {
    constexpr uint32_t kVersions = 300;
    Registry shared(file_);
    Registry other(file_);
    // Puts n in two keys and derives the length of Pad from it, so a reader can tell whether a
    // tree belongs to one version. For n = 40, Pad has 3 characters.
    auto write = [&](uint32_t n) {
        shared.update([n](Key& root) {
            Key& k = makeKey(root, kTable);
            k.values["A"] = n;
            k.values["Pad"] = std::string(n % 37, 'x');  // versions of different sizes
            makeKey(root, "HKEY_LOCAL_MACHINE\\Mirror").values["B"] = n;
        });
    };
    // Has to come before the threads start: a reader counts a snapshot without the two keys as
    // torn.
    write(0);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, backwards{0}, reads{0};
    auto reader = [&](const Registry& reg) {
        // Versions are written in rising order, so a smaller number than the last one seen means
        // the reader was given an older tree.
        uint32_t last = 0;
        while (!done.load()) {
            Key snap;
            try {
                snap = reg.snapshot();
            } catch (const RegistryError&) {  // a half-written file does not parse
                ++torn;
                continue;
            }
            const Key* a = findKey(snap, kTable);
            const Key* b = findKey(snap, "hkey_local_machine\\mirror");
            // The null tests come first because the rest dereferences both pointers. They point
            // into snap, which lives until the end of this pass.
            if (!a || !b || a->values.at("A") != b->values.at("B") ||
                std::get<std::string>(a->values.at("Pad")).size() != std::get<uint32_t>(a->values.at("A")) % 37) {
                ++torn;
                continue;
            }
            uint32_t n = std::get<uint32_t>(b->values.at("B"));
            if (n < last) ++backwards;
            last = n;
            ++reads;
        }
    };
    std::vector<std::thread> threads;
    // Three readers share the writer's own object and three use another on the same file, which
    // covers both use by several threads and the noticing of outside changes. std::thread copies
    // its arguments, hence std::cref.
    for (int i = 0; i < 3; ++i) threads.emplace_back(reader, std::cref(shared));
    for (int i = 0; i < 3; ++i) threads.emplace_back(reader, std::cref(other));
    for (uint32_t n = 1; n <= kVersions; ++n) write(n);
    done = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    // Without this, the zero counts above would also hold if no reader had ever finished a pass.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(shared.number("HKEY_LOCAL_MACHINE\\Mirror", "B"), kVersions);
    EXPECT_EQ(other.number(kTable, "A"), kVersions);
}

// ---------------------------------------------------------------- the system registry

class SystemRegistryTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // Copied into a string, since the pointer from getenv may become invalid once the variable
        // is changed.
        if (const char* env = std::getenv("QUELLON_REGISTRY")) saved_ = env;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("QUELLON_REGISTRY", saved_->c_str(), 1);
        else
            ::unsetenv("QUELLON_REGISTRY");
        RegistryTest::TearDown();
    }
    // Empty when the variable was not set, which TearDown must tell from a variable set to "": the
    // first is unset again, the second is put back.
    std::optional<std::string> saved_;
};

TEST_F(SystemRegistryTest, FollowsQuellonRegistryAndKeepsOneInstancePerFile) {
    const fs::path one = dir_ / "one.reg";
    const fs::path two = dir_ / "two.reg";
    ::setenv("QUELLON_REGISTRY", one.c_str(), 1);
    // The variable is looked at again on later calls, not just the first, so changing it switches
    // the store.
    Registry& first = Registry::system();
    EXPECT_EQ(first.path(), one);
    EXPECT_EQ(&Registry::system(), &first);
    first.setValue(kTable, "A", uint32_t{1});
    EXPECT_TRUE(fs::exists(one));

    ::setenv("QUELLON_REGISTRY", two.c_str(), 1);
    Registry& second = Registry::system();
    EXPECT_NE(&second, &first);
    EXPECT_EQ(second.path(), two);
    EXPECT_EQ(second.number(kTable, "A"), std::nullopt);

    ::setenv("QUELLON_REGISTRY", one.c_str(), 1);
    // Going back to the first path must give the same object, so a reference taken earlier stays
    // valid while another file is in use.
    EXPECT_EQ(&Registry::system(), &first);
}

TEST_F(SystemRegistryTest, DefaultsToTheParentOfTheProgramsFolder) {
    // On Linux this link names the running program. Two steps up from build/bin/tests is build,
    // which gives build/quellon.reg.
    const fs::path expected = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quellon.reg";
    ::unsetenv("QUELLON_REGISTRY");
    EXPECT_EQ(Registry::defaultPath(), expected);
    ::setenv("QUELLON_REGISTRY", "", 1);
    // A variable that is set but empty counts as not set.
    EXPECT_EQ(Registry::defaultPath(), expected);
}

}  // namespace
}  // namespace quellon::registry
