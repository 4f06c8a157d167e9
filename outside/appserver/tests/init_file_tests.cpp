/*
 * Feeds INI text to parseInitFile and checks both how it is split up and how it is refused. Key
 * lines and template lines land in initValues in file order, while begin/end blocks under
 * [Objects] become entries of objects; value and number then look keys up in the result.
 */
#include <gtest/gtest.h>

#include "outside/appserver/init_file.h"

TEST(InitFile, KeysObjectsAndMarkers) {
    InitFile f = parseInitFile(
        "AppTitle=Demo\r\n\r\n[Paths]\r\nQLAppPath=C:\\Apps\\Demo\r\n\r\n[Objects]\r\nbegin\r\n     name=Log;\r\n"
        "     class=QAPLGM.QAPLogManager20;\r\n     threadtype=Shared;\r\n     param1=<QLAppPath>\\Logs\\d.log;\r\n"
        "     param2=<QLAppPath>\\Errors.txt;\r\n     descript=Log Manager Service;\r\nend\r\nbegin\r\n    name=Blob;\r\n"
        "    class=BlobManager.BlobStorage;\r\nend\r\n[Template]\r\n{ExChange}\r\n[#~<#~ALL\r\n{/ExChange}\r\n"
        "[Session]\r\nMaxSessionCount= 5\r\n",
        "demo.ini");
    // Values stay raw, so the space in "MaxSessionCount= 5" survives. "[#~<#~ALL" is kept although
    // it opens with a bracket like a section header.
    EXPECT_EQ(f.initValues, (std::vector<std::string>{"AppTitle=Demo", "QLAppPath=C:\\Apps\\Demo", "{ExChange}", "[#~<#~ALL",
                                                      "{/ExChange}", "MaxSessionCount= 5"}));
    ASSERT_EQ(f.objects.size(), 2u);
    EXPECT_EQ(f.objects[0].name, "Log");
    EXPECT_EQ(f.objects[0].progId, "QAPLGM.QAPLogManager20");
    EXPECT_EQ(f.objects[0].param1, "<QLAppPath>\\Logs\\d.log");
    EXPECT_EQ(f.objects[0].param2, "<QLAppPath>\\Errors.txt");
    EXPECT_EQ(f.objects[1].name, "Blob");
    // The key was written QLAppPath: lookup ignores case.
    EXPECT_EQ(f.value("qlapppath"), "C:\\Apps\\Demo");
    EXPECT_EQ(f.number("MaxSessionCount", 1), 5);
    EXPECT_EQ(f.number("Missing", 7), 7);
}

TEST(InitFile, BrokenBlocksNameTheLine) {
    // In order: a block never closed, an end without begin, a block lacking its class, and a block
    // still open when the next section starts.
    for (const char* text : {"[Objects]\nbegin\n name=x;\n", "[Objects]\nend\n", "[Objects]\nbegin\nname=x;\nend\n",
                             "[Objects]\nbegin\nname=x;\nclass=y;\n[Session]\n"}) {
        try {
            parseInitFile(text, "app.ini");
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("app.ini:"), std::string::npos) << e.what();
        }
    }
}
