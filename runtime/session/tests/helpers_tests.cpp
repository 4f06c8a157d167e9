#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/session/helpers/log_file.h"
#include "runtime/session/helpers/message_queue.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/tests/session_fixture.h"

using quellon::Variant;

TEST(NameSplit, NamesAndPaths) {
    EXPECT_EQ(splitName("panel1.tmpl.x"), (std::pair<std::string, std::string>{"panel1", "tmpl.x"}));
    EXPECT_EQ(splitName("label1"), (std::pair<std::string, std::string>{"label1", ""}));
    EXPECT_EQ(splitName(".x"), (std::pair<std::string, std::string>{"", "x"}));
    EXPECT_EQ(afterFirstDot("label1"), "");
    EXPECT_EQ(lastPathSegment("main/panel1/edit1.t"), "edit1.t");
    EXPECT_EQ(lastPathSegment("main/"), "");
    EXPECT_EQ(lastPathSegment("main"), "main");
    EXPECT_EQ(pathPrefix("main/panel1/edit1.t"), "main/panel1/");
    EXPECT_EQ(pathPrefix("main/"), "main/");
    EXPECT_EQ(pathPrefix("main"), "");
}

TEST_F(SessionTest, StringsToHTableSkipsLinesWithoutEquals) {
    auto t = stringsToHTable({"name=edit1", "class=QApComp.CEdit", "flag", "value=a=b", "Name=again"});
    EXPECT_EQ(t->call("count"), Variant(3));
    EXPECT_EQ(t->call("getKeyByIndex", {2}), Variant("value"));
    EXPECT_EQ(t->call("getValueByKey", {"value"}), Variant("a=b"));
    EXPECT_EQ(t->call("getValueByKey", {"NAME"}), Variant("again"));
    EXPECT_EQ(t->call("getKeyByIndex", {0}), Variant("name"));
}

TEST(MessageQueue, FirstInFirstOut) {
    TMessageQueue q;
    EXPECT_TRUE(q.pop().isEmpty());
    q.push(1);
    q.push("two");
    EXPECT_EQ(q.pop(), Variant(1));
    EXPECT_EQ(q.pop(), Variant("two"));
    EXPECT_TRUE(q.pop().isEmpty());
}

TEST(LogFile, AppendsDatedLinesAndFallsBackToUnknownLog) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qap-logfile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    fs::current_path(dir);
    writeLogFile("first", "");
    writeLogFile("second", (dir / "named.log").string());
    writeLogFile("third", (dir / "named.log").string());
    writeLogFile("lost", (dir / "no-such-dir" / "x.log").string());  // silently nothing
    fs::current_path(old);

    std::ifstream unknown(dir / "unknown.log");
    std::string line;
    std::getline(unknown, line);
    EXPECT_NE(line.find(", "), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 8), "; first\r");
    std::ifstream named(dir / "named.log");
    std::string all((std::istreambuf_iterator<char>(named)), {});
    EXPECT_NE(all.find("; second\r\n"), std::string::npos);
    EXPECT_NE(all.find("; third\r\n"), std::string::npos);
    fs::remove_all(dir);
}
