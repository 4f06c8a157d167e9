/*
 * Checks the computer name, accounts looked up by name and by SID, security descriptors as bytes,
 * and the starting of programs. The account test points the lookup at its own user list through an
 * environment variable, which it unsets afterwards. Temporary files carry the process id in their
 * names, so test runs side by side do not collide.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/accounts.h"
#include "platform/os/computer_name.h"
#include "platform/os/programs.h"

using namespace quellon::os;
namespace fs = std::filesystem;

TEST(Machine, ComputerNameIsTheHostNameBeforeItsFirstDot) {
    EXPECT_EQ(computerNameOf("web1.example.com"), "WEB1");
    // The name is cut to 15 characters, the limit of a NetBIOS name.
    EXPECT_EQ(computerNameOf("a-very-long-host-name-indeed"), "A-VERY-LONG-HOS");
    EXPECT_EQ(computerNameOf("x"), "X");
    EXPECT_LE(computerName().size(), 15u);
}

TEST(Machine, AccountsByNameAndSid) {
    fs::path users = fs::temp_directory_path() / ("quellon-users-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the list is on disk before the
    // first lookup. The last line has no fields and must not spoil the others.
    std::ofstream(users) << "root:x:0:0:root:/root:/bin/bash\nIUSR_WEB1:x:1001:1001::/:/bin/false\nbroken line\n";
    setenv("QUELLON_USER_DATABASE", users.c_str(), 1);
    EXPECT_EQ(lookupAccountName("Administrators")->text(), "S-1-5-32-544");
    EXPECT_EQ(lookupAccountName("nt authority\\system")->text(), "S-1-5-18");
    auto user = lookupAccountName("iusr_web1");
    ASSERT_TRUE(user);
    // The user id 1001 comes back as 2001, that is 1000 higher.
    EXPECT_EQ(user->text(), "S-1-5-21-0-0-0-2001");
    auto account = lookupAccountSid(*user);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "IUSR_WEB1");
    EXPECT_EQ(account->domain, computerName());
    EXPECT_EQ(lookupAccountSid(*Sid::parse("S-1-5-4"))->name, "INTERACTIVE");
    EXPECT_FALSE(lookupAccountName("IWAM_WEB1"));
    EXPECT_FALSE(lookupAccountName("OTHERDOMAIN\\IUSR_WEB1"));
    EXPECT_FALSE(lookupAccountSid(*Sid::parse("S-1-5-21-0-0-0-9999")));
    unsetenv("QUELLON_USER_DATABASE");
    fs::remove(users);
    // 4294967296 is 2^32, one more than a 32-bit part of a SID can hold.
    for (const char* bad : {"", "S-1", "S-1-x", "X-1-5", "S-1-5-4294967296"}) EXPECT_FALSE(Sid::parse(bad)) << bad;
}

TEST(Machine, SecurityDescriptorsRoundTripAndRefuseGarbage) {
    std::vector<Ace> acl = {{kAccessAllowed, 0, 1, *Sid::parse("S-1-5-18")},
                            {kAccessDenied, 0, 1, *Sid::parse("S-1-5-4")}};
    auto d = makeSecurityDescriptor(acl);
    auto back = discretionaryAcl(d);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].type, kAccessDenied);
    EXPECT_EQ((*back)[1].sid.text(), "S-1-5-4");
    // The cuts leave nothing, one byte less than the 20-byte header, and one byte less than the
    // whole.
    for (size_t cut : {size_t(0), size_t(19), d.size() - 1})
        EXPECT_FALSE(discretionaryAcl(std::span(d.data(), cut))) << cut;
    d[2] = 0;  // no list present
    EXPECT_FALSE(discretionaryAcl(d));
}

TEST(Machine, ProgramsStartWithoutAShell) {
    fs::path out = fs::temp_directory_path() / ("quellon-start-" + std::to_string(::getpid()));
    // The argument reaches the program as it is: no shell splits or runs it.
    const std::string arg = "a b; touch " + out.string() + "-injected";
    // The shell takes the first argument after the script as $0, so the text arrives as data and
    // is printed unsplit.
    EXPECT_EQ(startProgram({"/bin/sh", "-c", "printf '%s' \"$0\" > " + out.string(), arg}), 0);
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The redirection creates the file before printf fills it, so its existence alone does not
    // mean that the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream got;
    got << std::ifstream(out).rdbuf();
    EXPECT_EQ(got.str(), arg);
    EXPECT_FALSE(fs::exists(out.string() + "-injected"));
    fs::remove(out);
    EXPECT_EQ(startProgram({"/no/such/program"}), ENOENT);
    EXPECT_EQ(startProgram({}), ENOENT);
}
