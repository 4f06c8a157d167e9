// What the order forms refuse, over real HTTP: a refused field keeps what was
// typed beside the words of its refusal, holds the save and every action on
// the record, and leaves the store as it was; corrected, the same post saves
// exactly what was typed. Hostile text in every box shows as typed or is
// refused in words, and never reaches the page as markup or the store in part.
#include "tests/orderform_e2e/order_form.h"

using namespace orderform;

namespace {

const std::string salesStore = "1 3 2 11 21";
const std::string lineStore = "1 3 4 5 6 15 22";

// Nothing of the ERP's or the module's own texts, and no markup from a post.
void expectCleanPage(const std::string& page, const std::string& what) {
    for (const char* internal : {"Error 4", "PutRecordCols", "type mismatch", "Validate3", "GetCust-", "<script", "<img"})
        EXPECT_FALSE(has(page, internal)) << what << ": " << internal;
}

}  // namespace

TEST(OrderFormRefusals, RefusedFieldsHoldTheSaveUntilTheyAreCorrected) {
    DemoServers demo("refusals", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    std::string page = admin.openSalesOrder("SO1001");
    ASSERT_EQ(edit(page, "soForm.l1.f6"), "1000") << page;
    const std::string stored = dump(demo, 36, salesStore) + dump(demo, 37, lineStore);

    // An unknown item and a quantity that is no number, saved with a new reference.
    page = admin.post("soForm.h11=REF-7&soForm.l1.f6=NOSUCH&soForm.l1.f15=abc&bSalesOrdersSave=Save");
    EXPECT_EQ(refusal(page, "soForm.l1.f6"), "No.: There is no item NOSUCH.") << page;
    EXPECT_EQ(refusal(page, "soForm.l1.f15"), "Quantity: &#39;abc&#39; is not a number: write it like 1,234.5, a comma only between groups of three digits, no exponent.") << page;
    EXPECT_EQ(edit(page, "soForm.l1.f6") + ";" + edit(page, "soForm.l1.f15") + ";" + edit(page, "soForm.h11"),
              "NOSUCH;abc;REF-7");
    EXPECT_EQ(message(page), "Nothing was saved: correct the marked fields first.");
    EXPECT_EQ(dump(demo, 36, salesStore) + dump(demo, 37, lineStore), stored) << "a refused save wrote";
    expectCleanPage(page, "refused save");

    // Each quantity a line cannot take, and a day that does not exist.
    struct Case {
        std::string post, box, words;
    };
    for (const Case& c : std::vector<Case>{
             {"soForm.l1.f15=99999999999", "soForm.l1.f15", "Quantity: 99999999999 is too large for this field."},
             {"soForm.l1.f15=-5", "soForm.l1.f15", "Quantity: The quantity cannot be negative."},
             {"soForm.h21=31%2F31%2F2024", "soForm.h21",
              "Shipment Date: &#39;31/31/2024&#39; is not a date: enter a day that exists, as the other dates show."},
             {"soForm.h79=" + std::string(39, 'N'), "soForm.h79", "Sell-to Customer Name: This field holds at most 30 characters."}}) {
        page = admin.post(c.post + "&bSalesOrdersSave=Save");
        EXPECT_EQ(refusal(page, c.box), c.words) << c.post << "\n" << page;
        EXPECT_NE(message(page), "Saved.") << c.post;
        EXPECT_EQ(dump(demo, 36, salesStore) + dump(demo, 37, lineStore), stored) << c.post;
        expectCleanPage(page, c.post);
    }

    // Corrected: saved, and the order reopened shows what was typed.
    page = admin.post("soForm.h11=REF-7&soForm.h21=01%2F31%2F2024&soForm.l1.f6=1001&soForm.l1.f15=7&bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    page = admin.openSalesOrder("SO1001");
    EXPECT_EQ(edit(page, "soForm.h11") + ";" + edit(page, "soForm.h21") + ";" + edit(page, "soForm.l1.f6") + ";" +
                  edit(page, "soForm.l1.f15"),
              "REF-7;01/31/2024;1001;7")
        << page;
    EXPECT_TRUE(has(dump(demo, 36, salesStore), "1\tSO1001\tC10000\tREF-7\t2024-01-31\n")) << dump(demo, 36, salesStore);
    EXPECT_TRUE(has(dump(demo, 37, "3 4 6 15"), "SO1001\t10000\t1001\t7\n")) << dump(demo, 37, "3 4 6 15");

    // Enter in a box posts the page's hidden default button: with the open number in the number box it saves.
    page = admin.post("soFormNo=SO1001&soForm.h11=REF-8&enter=1");
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11"), "SO1001\tREF-8\n"));
    page = admin.post("soFormNo=SO1002&enter=1");
    EXPECT_TRUE(has(page, "<span class=\"key\">SO1002</span>")) << "another number opens that order";

    // Post saves what was typed first; a refused field holds the post too.
    page = admin.post("soForm.h21=31%2F31%2F2024&bSalesOrdersPost=Post");
    EXPECT_EQ(message(page), "Correct the marked fields first.");
    EXPECT_TRUE(has(dump(demo, 36, "3 50000"), "SO1002\t\n")) << dump(demo, 36, "3 50000");
    page = admin.post("soForm.h11=POSTED&bSalesOrdersPost=Post");
    EXPECT_EQ(message(page), "Marked for posting.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 11 50000"), "SO1002\tPOSTED\t1\n")) << dump(demo, 36, "3 11 50000");
}

TEST(OrderFormRefusals, AWrongCustomerAddsNoLineAndTheRightOneIsTaken) {
    DemoServers demo("wrongcustomer", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    admin.post("bToSoForm=x");
    std::smatch m;
    const std::string said = message(admin.post("bSalesOrdersNew=New"));
    ASSERT_TRUE(std::regex_search(said, m, std::regex("New document (SO[0-9]+)\\."))) << said;
    const std::string no = m[1];

    std::string page = admin.post("soForm.h2=C99999&soForm.h11=MY-REF&bSalesOrdersNewLine=x");
    EXPECT_EQ(refusal(page, "soForm.h2"), "Sell-to Customer No.: There is no customer C99999.") << page;
    EXPECT_EQ(message(page), "Correct the marked fields first.");
    EXPECT_EQ(edit(page, "soForm.h2") + ";" + edit(page, "soForm.h11"), "C99999;MY-REF");
    EXPECT_EQ(edit(page, "soForm.l1.f6"), "<none>") << "no line added";
    EXPECT_FALSE(has(dump(demo, 37, "3 4"), no + "\t")) << dump(demo, 37, "3 4");

    page = admin.post("soForm.h2=C10000&soForm.h11=MY-REF&bSalesOrdersNewLine=x");
    EXPECT_EQ(refusal(page, "soForm.h2"), "") << page;
    EXPECT_EQ(edit(page, "soForm.h2") + ";" + edit(page, "soForm.h11"), "C10000;MY-REF");
    ASSERT_EQ(edit(page, "soForm.l1.f6"), "") << page;
    page = admin.post("soForm.l1.f5=2&soForm.l1.f6=1000&soForm.l1.f15=2&bSalesOrdersSave=Save");
    EXPECT_EQ(message(page), "Saved.") << page;
    EXPECT_TRUE(has(dump(demo, 36, "3 2 11"), no + "\tC10000\tMY-REF\n")) << dump(demo, 36, "3 2 11");
    const std::string lines = dump(demo, 37, "3 4 6 15");
    EXPECT_TRUE(has(lines, no + "\t10000\t1000\t2\n")) << lines;
    EXPECT_FALSE(has(lines, no + "\t20000\t")) << "one line only";
}

// Every box of the three forms at once with each hostile value, and a text
// box of each alone: shown as typed or refused in words, stored whole or not at all.
TEST(OrderFormRefusals, HostileTextInEveryBox) {
    DemoServers demo("hostile", false, 0, reachingTheErp());
    Session admin(demo.port());
    ASSERT_TRUE(has(admin.login("admin", "Secret"), "Ada Admin"));
    const std::string script = "<script>alert(1)</script>", img = "\"'><img src=x onerror=alert(1)>";
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"script", "%3Cscript%3Ealert(1)%3C%2Fscript%3E"},
        {"img", "%22%27%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E"},
        {"long", std::string(10000, 'x')},
        {"nul", "a%00b"},
        {"bad utf-8", "a%FF%C3b"}};
    struct Form {
        std::string page, number, no, open, save, form;
        int table, lineTable;
        std::string fields;
    };
    for (const Form& f : std::vector<Form>{
             {"bToSoForm", "soFormNo", "SO1001", "bSoFormOpen", "bSalesOrdersSave", "soForm", 36, 37, "1 3 2 4 5 11 12 20 21 23 32 33"},
             {"bToPoForm", "poFormNo", "PO1001", "bPoFormOpen", "bOrdersSave", "poForm", 38, 39, "1 3 2 4 5 11 19 20 21 23 32"},
             {"bToCustCard", "custCardNo", "C40000", "bCustCardOpen", "bCustSave", "custForm", 18, 0, "1 2 3 5 7 88 91"}}) {
        admin.post(f.page + "=x");
        std::string page = admin.post(f.number + "=" + f.no + "&" + f.open + "=Open");
        ASSERT_TRUE(has(page, "name=\"" + f.form + ".h2\"")) << page;
        // The boxes of the form as the page names them.
        std::vector<std::string> boxes;
        const std::regex box("name=\"(" + f.form + "\\.(h|l1\\.f)[0-9]+)\"");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), box); it != std::sregex_iterator(); ++it)
            boxes.push_back((*it)[1]);
        ASSERT_GT(boxes.size(), 5u);
        const auto store = [&] {
            return dump(demo, f.table, f.fields) + (f.lineTable ? dump(demo, f.lineTable, "1 3 4 5 6 11 15 22") : "");
        };
        const std::string before = store();
        for (const auto& [what, value] : hostile) {
            std::string post = f.save + "=Save";
            for (const std::string& b : boxes) post += "&" + b + "=" + value;
            page = admin.post(post);
            EXPECT_NE(message(page), "Saved.") << f.form << " " << what;
            EXPECT_TRUE(has(page, "class=\"refusal\"")) << f.form << " " << what;
            expectCleanPage(page, f.form + " " + what);
            EXPECT_EQ(store(), before) << f.form << " " << what;
            page = admin.post(f.number + "=" + value + "&" + f.open + "=Open");
            expectCleanPage(page, f.form + " number " + what);
            page = admin.post(f.number + "=" + f.no + "&" + f.open + "=Open");
        }
        // One text box alone: the markup is stored and shown as typed, what does not fit is refused.
        // The first is saved by Enter (the page's default button), the number box holding the number open.
        const std::string name = f.form + ".h" + (f.table == 18 ? "2" : "11");
        page = admin.post(f.number + "=" + f.no + "&" + name + "=" + hostile[0].second + "&enter=1");
        EXPECT_EQ(message(page), "Saved.") << page;
        EXPECT_EQ(edit(page, name), "&lt;script&gt;alert(1)&lt;/script&gt;");
        EXPECT_TRUE(has(dump(demo, f.table, f.table == 18 ? "1 2" : "3 11"), "\t" + script + "\n"));
        for (size_t k = 1; k < hostile.size(); ++k) {
            const std::string was = store();
            page = admin.post(name + "=" + hostile[k].second + "&" + f.save + "=Save");
            EXPECT_FALSE(refusal(page, name).empty()) << f.form << " " << hostile[k].first << "\n" << page;
            EXPECT_EQ(store(), was) << f.form << " " << hostile[k].first;
            expectCleanPage(page, f.form + " alone " + hostile[k].first);
        }
        (void)img;
    }
}

// A save the ERP refuses half way (a line that another session deleted meanwhile):
// the lines written before the refusal go back as they were stored.
TEST(OrderFormRefusals, ASaveThatFailsHalfWayLeavesNothingOfIt) {
    DemoServers demo("failedsave", false, 0, reachingTheErp());
    Session a(demo.port()), b(demo.port());
    ASSERT_TRUE(has(a.login("admin", "Secret"), "Ada Admin"));
    ASSERT_TRUE(has(b.login("admin", "Secret"), "Ada Admin"));
    for (Session* s : {&a, &b}) {
        s->post("bToSoForm=x");
        ASSERT_EQ(edit(s->post("soFormNo=SO1001&bSoFormOpen=Open"), "soForm.l3.f6"), "6110");
    }
    EXPECT_EQ(message(b.post("soForm.sel=2&bSOrdLDel=x")), "Line deleted.");
    const std::string stored = dump(demo, 36, salesStore) + dump(demo, 37, lineStore + " 11");

    // Tab A changes the line deleted there too: nothing of its save is written, not even the lines before it.
    std::string page = a.post("soForm.l1.f15=9&soForm.l2.f11=Changed&soForm.h11=HALF&bSalesOrdersSave=Save");
    EXPECT_TRUE(has(message(page), "was deleted elsewhere")) << page;
    expectCleanPage(page, "failed save");
    EXPECT_EQ(dump(demo, 36, salesStore) + dump(demo, 37, lineStore + " 11"), stored) << "the first line stayed written";
}
