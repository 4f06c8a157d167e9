// The back-office text-object file against lines written out from the
// format's rules and the objects' tables, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/codepage.h"
#include "wizard/objectfile/backoffice_objects.h"
#include "wizard/objectfile/object_file.h"

namespace quellon::wizard::objectfile {
namespace {

namespace fs = std::filesystem;

// The two strings before the function name are equal. Tests that look at the mark fields therefore
// give toProcess36 and toProcess38 different numbers, so that a mix-up of sales and purchases
// would show.
BackOfficeNumbers numbers() {
    return {"50000", "50001", "50002", "50003", "50004", "50010", "50011",
            "50012", "50013", "50014", "50000", "50000", "SetHideValidationDialog"};
}

// The last line gets its line end too, so a block can be compared as a prefix or joined to further
// text.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s.append(l).append("\r\n");
    return s;
}

// The text from the line that starts with `first` up to and including the
// line that starts with `last` after it.
std::string excerpt(const std::string& file, const std::string& first, const std::string& last) {
    // Searching with the line break in front finds only starts of lines. The very first line of
    // the file has none in front and cannot be found this way.
    size_t from = file.find("\r\n" + first);
    // The marker goes into the comparison, so the failure message says which line was not found.
    if (from == std::string::npos) return "<no " + first + ">";
    from += 2;
    // Starts at the break before the first line, so both arguments may name the same line; the
    // test of field 19 takes a single line that way.
    size_t to = file.find("\r\n" + last, from - 2);
    if (to == std::string::npos) return "<no " + last + ">";
    // Moves to the end of the last line. The result includes its CR LF, as the text from crlf
    // does.
    to = file.find("\r\n", to + 2);
    return file.substr(from, to + 2 - from);
}

TEST(ObjectFile, UsersTableIsWrittenAsTheFormatLaysItOut) {
    const std::string file = backOfficeObjectFile(numbers());
    // Pins the two trigger layouts: the body stands two columns in from BEGIN, which itself stands
    // behind the property name. Fields without properties close with a brace on the same line.
    const std::string expected = crlf({
        "OBJECT Table 50000 Quellon Users",
        "{",
        "  OBJECT-PROPERTIES",
        "  {",
        "  }",
        "  PROPERTIES",
        "  {",
        "    DataPerCompany=0;",
        "    OnInsert=BEGIN",
        "               CLEARALL;",
        "               IF recComponent.FIND('-') THEN",
        "                 REPEAT",
        "                   WITH recPermission DO BEGIN",
        "                     Field1 := Rec.Field1;",
        "                     Field2 := recComponent.Field2;",
        "                     IF NOT FIND('=') THEN INSERT;",
        "                   END;",
        "                 UNTIL recComponent.NEXT = 0;",
        "             END;",
        "",
        "    OnDelete=BEGIN",
        "               CLEARALL;",
        "               recPermission.SETRANGE(Field1, Field1);",
        "               recPermission.DELETEALL;",
        "",
        "               recLocation.SETRANGE(Field1, Field1);",
        "               recLocation.DELETEALL;",
        "             END;",
        "",
        "    LookupFormID=Form50010;",
        "  }",
        "  FIELDS",
        "  {",
        "    { 1   ;   ;Login               ;Text30         }",
        "    { 2   ;   ;Password            ;Text30         }",
        "    { 6   ;   ;Category            ;Integer       ;InitValue=1 }",
        "    { 8   ;   ;First Name          ;Text30         }",
        "    { 9   ;   ;Last Name           ;Text30         }",
        "    { 10  ;   ;Email               ;Text30         }",
        "    { 11  ;   ;No Access           ;Integer        }",
        "    { 12  ;   ;Last Login          ;Text30         }",
        "  }",
        "  KEYS",
        "  {",
        "    {    ;Login                                    }",
        "  }",
        "  CODE",
        "  {",
        "    VAR",
        "      recComponent : Record 50002;",
        "      recPermission : Record 50001;",
        "      recLocation : Record 50004;",
        "",
        "    BEGIN",
        "    END.",
        "  }",
        "}",
    });
    // Comparing the prefix with the whole expected text shows the first difference in the message
    // and needs no search for the end of the object.
    EXPECT_EQ(file.substr(0, expected.size()), expected);
    EXPECT_EQ(file.substr(expected.size(), 2), "\r\n") << "one empty line before the next object";
}

TEST(ObjectFile, LongFieldNamesPutTheirRelationOnTheNextLine) {
    const std::string file = backOfficeObjectFile(numbers());
    // Field properties start after 51 characters: 15 up to the name, 20 for the name, 14 for the
    // type and two semicolons.
    const std::string pad51(51, ' ');
    // A name longer than 20 characters takes the excess from the type's 14. "Sales Posted Invoice
    // Nos." has 25, so the type keeps 9 and the relation still starts at column 51. "Sales Posted
    // Credit Memo Nos." has 29, which leaves 5, too few for "Code10", and the relation moves to
    // the next line.
    EXPECT_EQ(excerpt(file, "    { 14 ", "    { 17 "),
              crlf({"    { 14  ;   ;Sales Posted Invoice Nos.;Code10   ;TableRelation=Table308 }",
                    "    { 15  ;   ;Sales Credit Memo Nos.;Code10      ;TableRelation=Table308 }",
                    "    { 16  ;   ;Sales Posted Credit Memo Nos.;Code10;"}) +
                  pad51 + "TableRelation=Table308 }\r\n" +
                  "    { 17  ;   ;Sales Posted Shipment Nos.;Code10  ;TableRelation=Table308 }\r\n");
    const std::string field19 = excerpt(file, "    { 19 ", "    { 19 ");
    EXPECT_EQ(field19, "    { 19  ;   ;Cash Journal Batch Name;Code10     ;TableRelation=Table232.Field2 WHERE "
                       "(Field1=FIELD(Field18)) }\r\n");
    // The 51 columns before the relation and its 61 characters make 112, and CR LF adds two. A
    // long relation is thus kept on one line and not wrapped.
    EXPECT_EQ(field19.size(), 112u + 2);
    // The second argument is only the indentation, so the excerpt ends with the first continuation
    // line after the field.
    EXPECT_EQ(excerpt(file, "    { 36 ", pad51),
              "    { 36  ;   ;Purchase Posted Cr. Memo Nos.;Code10;\r\n" + pad51 + "TableRelation=Table308 }\r\n");
    EXPECT_EQ(excerpt(file, "    { 41 ", pad51),
              "    { 41  ;   ;Transfer Journal Template Name;Code10;\r\n" + pad51 + "TableRelation=Table82 }\r\n");
    // The permissions' relation to the users and the locations' keys and flow field.
    EXPECT_NE(file.find("\r\n    { 1   ;   ;Login               ;Text30        ;TableRelation=Table50000 }\r\n"),
              std::string::npos);
    // The excerpt runs on through the KEYS section, so it also pins that the flow field's formula
    // is the last thing in FIELDS and that the table has two keys.
    EXPECT_EQ(excerpt(file, "    { 10  ;   ;Location Name", "    {    ;Login,Type"),
              "    { 10  ;   ;Location Name       ;Text50        ;FieldClass=FlowField;\r\n" + pad51 +
                  "CalcFormula=Lookup(Table14.Field2 WHERE (Field1=FIELD(Field2))) }\r\n  }\r\n  KEYS\r\n  {\r\n"
                  "    {    ;Login,Location                           }\r\n"
                  "    {    ;Login,Type                               }\r\n");
}

TEST(ObjectFile, FormsCarryTheirRunObjectLinesAndMenu) {
    const std::string file = backOfficeObjectFile(numbers());
    // Control properties start after 49 characters: 11 up to the type, 14 for the type with its
    // semicolon and six for each of the four position numbers.
    const std::string pad49(49, ' ');
    // The first property shares the line with the position; the others follow one to a line at
    // column 49. The last one carries the closing brace instead of a semicolon.
    EXPECT_EQ(excerpt(file, "    { 13  ;CommandButton", "    { 4   ;CommandButton"),
              "    { 13  ;CommandButton;9240 ;5940 ;2200 ;550  ;HorzGlue=Right;\r\n" + pad49 + "VertGlue=Bottom;\r\n" +
                  pad49 + "PushAction=RunObject;\r\n" + pad49 + "CaptionML=CSY=&Permissions;\r\n" + pad49 +
                  "RunObject=Form 50011;\r\n" + pad49 + "RunFormLink=Field1=FIELD(Field1) }\r\n" +
                  "    { 4   ;CommandButton;11660;5940 ;2200 ;550  ;HorzGlue=Right;\r\n");
    EXPECT_NE(file.find(pad49 + "RunObject=Form 50013;\r\n"), std::string::npos);
    EXPECT_NE(file.find("    SourceTable=Table50000;\r\n"), std::string::npos);
    EXPECT_NE(file.find("    { 1   ;TableBox     ;220  ;220  ;16060;5500 ;HorzGlue=Both;\r\n" + pad49 +
                        "VertGlue=Both }\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("    { 27  ;Label        ;440  ;990  ;3300 ;440  ;ParentControl=26 }\r\n"), std::string::npos);

    // A menu item's brace stands two columns in from the menu's, and its properties two further.
    const std::string s51(51, ' '), s53(53, ' ');
    // The trigger in the item follows the same rule as in a table: "OnPush=" takes seven columns
    // from 53, so BEGIN and END stand at 60 and the body at 62.
    const std::string menu =
        "    { 8   ;MenuButton   ;9680 ;5940 ;2200 ;550  ;HorzGlue=Right;\r\n" + pad49 + "VertGlue=Bottom;\r\n" + pad49 +
        "CaptionML=CSY=&Permissions;\r\n" + pad49 + "Menu=MENUITEMS\r\n" + pad49 + "{\r\n" + s51 + "{ ID=9;\r\n" + s53 +
        "CaptionML=CSY=&Set selected;\r\n" + s53 + "OnPush=BEGIN\r\n" + std::string(62, ' ') +
        "ChangePermission(TRUE);\r\n" + std::string(60, ' ') + "END;\r\n" + std::string(61, ' ') + "}\r\n";
    // If the control is absent, find gives npos and substr throws, which also fails the test.
    EXPECT_EQ(file.substr(file.find("    { 8   ;MenuButton"), menu.size()), menu);
    // A separator still gets a caption, an empty one, and closes on that line because it has no
    // trigger.
    const std::string separator = s51 + "{ ID=11;\r\n" + s53 + "MenuItemType=Separator;\r\n" + s53 + "CaptionML=CSY= }\r\n";
    EXPECT_NE(file.find(separator), std::string::npos);
    // Pins the way out of the nesting: the last item's brace, the menu's, the control's and then
    // the section's. The code section that follows has no VAR and starts with an empty line before
    // the first procedure.
    const std::string menuEnd = std::string(60, ' ') + "END;\r\n" + std::string(61, ' ') + "}\r\n" + pad49 + "}\r\n" +
                                std::string(50, ' ') + "}\r\n  }\r\n  CODE\r\n  {\r\n\r\n" +
                                "    PROCEDURE ChangePermission@1(PermValue : Boolean);\r\n";
    EXPECT_NE(file.find(menuEnd), std::string::npos);
}

TEST(ObjectFile, PeriodicFormHasItsTriggersVariablesAndPasses) {
    BackOfficeNumbers n = numbers();
    // Different numbers for the two mark fields make the checks below tell the sales passes from
    // the purchase passes.
    n.toProcess36 = "50100";
    n.toProcess38 = "50200";
    const std::string file = backOfficeObjectFile(n);
    // The body's column follows the length of the property name: after "OnOpenForm=" it is 17,
    // after "OnTimer=" it is 14. An empty line follows each trigger, also the last one before the
    // closing brace.
    EXPECT_EQ(excerpt(file, "OBJECT Form 50014", "  CONTROLS"),
              crlf({"OBJECT Form 50014 Quellon Periodic Activities", "{", "  OBJECT-PROPERTIES", "  {", "  }",
                    "  PROPERTIES", "  {", "    Width=7810;", "    Height=4180;", "    TimerInterval=3000;",
                    "    OnOpenForm=BEGIN", "                 Code;", "                 InfoText := TextWaiting;",
                    "               END;", "", "    OnTimer=BEGIN", "              InfoText := '';",
                    "              CurrForm.Info.UPDATE;", "              Code;",
                    "              InfoText := TextWaiting;", "              CurrForm.Info.UPDATE;",
                    "            END;", "", "  }", "  CONTROLS"}));
    EXPECT_NE(file.find("    { 2   ;CommandButton;5390 ;3410 ;2200 ;550  ;HorzGlue=Right;\r\n"), std::string::npos);
    EXPECT_NE(file.find("    { 3   ;TextBox      ;220  ;220  ;3300 ;440  ;Name=Info;\r\n"), std::string::npos);
    // The first argument spans two lines because other objects have a VAR section as well; the
    // variable name picks out this form's.
    EXPECT_EQ(excerpt(file, "    VAR\r\n      SalesHeader", "    PROCEDURE Code@4();"),
              crlf({"    VAR", "      SalesHeader : Record 36;", "      PurchHeader : Record 38;",
                    "      SalesQuoteToOrder : Codeunit 86;", "      SalesPost : Codeunit 80;",
                    "      PurchQuoteToOrder : Codeunit 96;", "      PurchPost : Codeunit 90;",
                    "      Window : Dialog;", "      WindowIsOpen : Boolean;", "      InfoText : Text[30];",
                    "      TextWaiting : TextConst 'CSY=Waiting ...';", "", "    PROCEDURE Code@4();"}));
    // The whole first pass is written out, up to the comment of the second. It pins the order of
    // test, mark, MODIFY and RUN, the two dialog strings aligned under each other, and the date
    // that only quotes get.
    EXPECT_EQ(excerpt(file, "    PROCEDURE Code@4();", "      // Post sales orders"),
              crlf({"    PROCEDURE Code@4();",
                    "    BEGIN",
                    "      // Sales quote to order",
                    "      // --------------------",
                    "      WITH SalesHeader DO BEGIN",
                    "        CLEAR(WindowIsOpen);",
                    "        RESET;",
                    "        IF SETCURRENTKEY(Field50100) THEN ;",
                    "        SETRANGE(Field1, SalesHeader.Field1::\"0\");",
                    "        SETRANGE(Field50100, Field50100::\"1\");",
                    "        WHILE FIND('-') DO BEGIN",
                    "          IF NOT WindowIsOpen THEN BEGIN",
                    "            Window.OPEN('Making sales orders from quotes ...     \\\\\\\\' +",
                    "                        'Quote No.                     #1########');",
                    "            WindowIsOpen := TRUE;",
                    "          END;",
                    "          Window.UPDATE(1, Field3);",
                    "          IF TestSalesDocument(SalesHeader) THEN BEGIN",
                    "            IF Field20 = 0D THEN Field20 := WORKDATE;",
                    "            Field50100 := Field50100::\"0\";",
                    "            MODIFY;",
                    "            CLEAR(SalesQuoteToOrder);",
                    "            SalesQuoteToOrder.SetHideValidationDialog(TRUE);",
                    "            SalesQuoteToOrder.RUN(SalesHeader);",
                    "          END;",
                    "        END;",
                    "        IF WindowIsOpen THEN Window.CLOSE;",
                    "      END;",
                    "",
                    "      // Post sales orders"}));
    // Posting passes set 57 and 58 after the MODIFY; the purchase passes use their own mark field.
    EXPECT_NE(file.find("            MODIFY;\r\n            Field57 := TRUE;\r\n            Field58 := TRUE;\r\n"
                        "            CLEAR(PurchPost);\r\n            PurchPost.RUN(PurchHeader);\r\n"),
              std::string::npos);
    // The purchase passes must filter on their own field, and the next two checks want each test
    // to put its mark 2 into that same pair of fields.
    EXPECT_NE(file.find("        SETRANGE(Field50200, Field50200::\"1\");\r\n"), std::string::npos);
    EXPECT_NE(file.find("        DocHeader.Field50100 := DocHeader.Field50100::\"2\";\r\n"), std::string::npos);
    EXPECT_NE(file.find("        DocHeader.Field50200 := DocHeader.Field50200::\"2\";\r\n"), std::string::npos);
    EXPECT_NE(file.find("    PROCEDURE TestPurchaseDocument@7(VAR DocHeader : Record 38) Result : Boolean;\r\n"),
              std::string::npos);
    // This form is the last object, so its empty main block and closing braces also end the file.
    EXPECT_TRUE(file.ends_with("    END;\r\n\r\n    BEGIN\r\n    END.\r\n  }\r\n}\r\n"));
}

// The readiness tests decide which web-marked documents get posted: their
// whole text is held against a reviewed copy, so that any change to them is
// one a reviewer sees. On a difference the text made goes to the test's
// temporary folder, to be reviewed and copied over the fixture.
TEST(ObjectFile, ReadinessTestsAreTheReviewedCopy) {
    BackOfficeNumbers n = numbers();
    n.toProcess36 = "50100";
    n.toProcess38 = "50200";
    const std::string file = backOfficeObjectFile(n);
    // Both tests are cut out in one piece, from the sales procedure to the form's main block. A
    // procedure's BEGIN is followed by its statements, so the pair of BEGIN and END. cannot match
    // inside a test.
    const size_t from = file.find("    PROCEDURE TestSalesDocument@");
    const size_t to = file.find("    BEGIN\r\n    END.\r\n", from);
    // These must stop the test, since the substr below would throw with npos as its start.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string made;
    for (char c : file.substr(from, to - from))
        if (c != '\r') made += c;
    std::ifstream in(FIXTURES "/readiness-tests.txt", std::ios::binary);
    // Without this a missing fixture would read as empty text and look like a difference in the
    // procedures.
    ASSERT_TRUE(in) << FIXTURES "/readiness-tests.txt";
    const std::string reviewed((std::istreambuf_iterator<char>(in)), {});
    if (made != reviewed) {
        const fs::path actual = fs::path(::testing::TempDir()) / "readiness-tests.txt";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the failure names it.
        std::ofstream(actual, std::ios::binary) << made;
        ADD_FAILURE() << "the readiness tests differ from the reviewed copy; the text made is in " << actual;
    }
}

TEST(ObjectFile, TenObjectsInOrderAsciiSaveTheFunctionNameInOem) {
    // Has to come before toOemString, which asks for the OEM code page at each call.
    text::setCodePages("CP852", "UTF-8");
    BackOfficeNumbers n = numbers();
    // The literal is split because D is a hexadecimal digit: unsplit, the escape would take in the
    // letter after it.
    n.functionName = toOemString("NastSkryt\xC3\xAD" "DialoguValidace");
    EXPECT_EQ(n.functionName, "NastSkryt\xA1" "DialoguValidace");  // í is 0xA1 in CP852
    // The euro sign is three bytes in UTF-8 but one character, so it gives a single "0".
    EXPECT_EQ(toOemString("\xE2\x82\xAC" "x"), "0x") << "a character the code page lacks";
    const std::string file = backOfficeObjectFile(n);
    std::vector<std::string> headers;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("OBJECT ")) headers.push_back(line);
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "OBJECT Table 50000 Quellon Users\r", "OBJECT Table 50001 Quellon Permissions\r",
                           "OBJECT Table 50002 Quellon Components\r", "OBJECT Table 50003 Quellon Setup\r",
                           "OBJECT Table 50004 Quellon Inventory Locations\r", "OBJECT Form 50010 Quellon Users\r",
                           "OBJECT Form 50011 Quellon Permissions\r", "OBJECT Form 50012 Quellon Setup\r",
                           "OBJECT Form 50013 Quellon Inventory Locations\r",
                           "OBJECT Form 50014 Quellon Periodic Activities\r"}));
    size_t high = 0;
    // The bytes are read as unsigned, since a signed char would never exceed 127. Exactly one high
    // byte means that the rest is ASCII and that the function name stands in the file once.
    for (unsigned char ch : file) high += ch > 127;
    EXPECT_EQ(high, 1u);
    EXPECT_NE(file.find("SalesQuoteToOrder.NastSkryt\xA1" "DialoguValidace(TRUE);\r\n"), std::string::npos);
    // Line ends: CR LF everywhere, never a bare LF, no empty line at either end.
    size_t lf = 0, crlfs = 0;
    // Counts the LFs and, among them, those with a CR before them. Equal counts mean that no LF
    // stands alone; the test for i > 0 keeps the look back inside the string.
    for (size_t i = 0; i < file.size(); ++i)
        if (file[i] == '\n') ++lf, crlfs += i > 0 && file[i - 1] == '\r';
    EXPECT_EQ(lf, crlfs);
    EXPECT_TRUE(file.starts_with("OBJECT Table 50000"));
    // One line end after the last brace and no empty line behind it.
    EXPECT_TRUE(file.ends_with("\r\n}\r\n") && !file.ends_with("\r\n\r\n"));
    EXPECT_EQ(file.find('\t'), std::string::npos);
    // Both searches must hit the same place, so the first object's properties section is there and
    // empty.
    EXPECT_EQ(file.find("  OBJECT-PROPERTIES\r\n  {\r\n  }\r\n"), file.find("  OBJECT-PROPERTIES"));
}

TEST(ObjectFile, WriterReplacesAFileAndReportsAMissingFolder) {
    const fs::path dir = fs::path(::testing::TempDir()) / "objectfile-writer";
    // Removes what an earlier run left, so that the checks see only files made here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "Objects.txt";
    // The old content is much longer than the new. If the file were not emptied on opening, the
    // x's would remain behind the new text and the comparison below would fail.
    std::ofstream(file) << std::string(5000, 'x');
    EXPECT_EQ(writeObjectFile(file.string(), "OBJECT\r\n"), std::nullopt);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "OBJECT\r\n");

    // The writer creates files but no folders, so opening fails here and the system's text for the
    // error comes back.
    const fs::path missing = dir / "no-such-folder" / "Objects.txt";
    auto error = writeObjectFile(missing.string(), "OBJECT\r\n");
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("No such file or directory"), std::string::npos) << *error;
    // A failed write must not leave the file or its folder behind.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace quellon::wizard::objectfile
