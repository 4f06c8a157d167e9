// The periodic-activities form: the timer that runs Code, and Code's six
// passes over the marked sales and purchase documents.
#include "wizard/objectfile/backoffice_objects.h"
#include "wizard/objectfile/code_builder.h"

namespace quellon::wizard::objectfile {
namespace {

// Text that already fills the width is returned whole, never cut. "Making sales orders from quotes
// ..." has 35 characters, so a width of 40 adds five spaces.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// One row of the work that Code does. The strings are pasted into the procedure text, so record
// and codeunit must be names of the form's variables and test the name of one of its procedures.
struct Pass {
    const char* comment;
    const char* record;
    bool sales;
    int type;
    const char* test;
    const char* codeunit;
    const char* title;
    const char* label;
};

// The row order is the run order of the generated procedure. Within sales and within purchases,
// quotes come before the posting of orders.
constexpr Pass kPasses[] = {
    {"Sales quote to order", "SalesHeader", true, 0, "TestSalesDocument", "SalesQuoteToOrder",
     "Making sales orders from quotes ...", "Quote No."},
    {"Post sales orders", "SalesHeader", true, 1, "TestSalesDocument", "SalesPost", "Posting sales orders ...",
     "Order No."},
    {"Post sales credit memos", "SalesHeader", true, 3, "TestSalesDocument", "SalesPost",
     "Posting sales credit memos ...", "Credit Memo No."},
    {"Purchase quote to order", "PurchHeader", false, 0, "TestPurchaseDocument", "PurchQuoteToOrder",
     "Making purchase orders from quotes ...", "Quote No."},
    {"Post purchase orders", "PurchHeader", false, 1, "TestPurchaseDocument", "PurchPost",
     "Posting purchase orders ...", "Order No."},
    {"Post purchase credit memos", "PurchHeader", false, 3, "TestPurchaseDocument", "PurchPost",
     "Posting purchase credit memos ...", "Credit Memo No."},
};

// Gives an option literal in the ERP's syntax: option("Field50100", 1) becomes Field50100::"1".
std::string option(const std::string& field, int value) { return field + "::\"" + std::to_string(value) + "\""; }

// Writes one block per row of kPasses. Each block takes the first document marked 1 again and
// again until none is left. That ends only because each round removes the mark 1: this procedure
// sets 0 when the test passes, and the test itself stores 2 when it fails.
std::vector<CodeLine> codeProcedure(const BackOfficeNumbers& n) {
    CodeBuilder b(4);
    b.line("PROCEDURE Code@4();").line("BEGIN").in();
    bool first = true;
    for (const Pass& p : kPasses) {
        if (!first) b.empty();
        first = false;
        const std::string mark = "Field" + (p.sales ? n.toProcess36 : n.toProcess38);
        const std::string record = p.record;
        // The dashes are as many as the comment's characters, 20 for "Sales quote to order".
        b.line(std::string("// ") + p.comment).line("// " + std::string(std::char_traits<char>::length(p.comment), '-'));
        b.line("WITH " + record + " DO BEGIN").in();
        // RESET drops the filters of the pass before, which used the same record variable. The IF
        // with an empty statement takes up the result of SETCURRENTKEY, so that a missing key does
        // not stop the run.
        b.line("CLEAR(WindowIsOpen);").line("RESET;").line("IF SETCURRENTKEY(" + mark + ") THEN ;");
        b.line("SETRANGE(Field1, " + option(record + ".Field1", p.type) + ");");
        b.line("SETRANGE(" + mark + ", " + option(mark, 1) + ");");
        b.line("WHILE FIND('-') DO BEGIN").in();
        b.line("IF NOT WindowIsOpen THEN BEGIN").in();
        // The eight backslashes of the C++ literal become four in the procedure text.
        b.line("Window.OPEN('" + padded(p.title, 40) + "\\\\\\\\' +");
        // Column 24 puts the second string under the first: the call stands at column 12 and
        // "Window.OPEN(" is 12 characters long. The number is fixed, so a change of the nesting
        // above has to change it too.
        b.at(24, "'" + padded(p.label, 30) + "#1########');");
        b.line("WindowIsOpen := TRUE;").out().line("END;");
        b.line("Window.UPDATE(1, Field3);");
        b.line(std::string("IF ") + p.test + "(" + record + ") THEN BEGIN").in();
        if (p.type == 0) b.line("IF Field20 = 0D THEN Field20 := WORKDATE;");
        // The mark is cleared and stored before the codeunit runs, so the next FIND('-') passes
        // over this document. The two fields set for posting follow the MODIFY and reach the
        // codeunit in the record variable, not through this MODIFY.
        b.line(mark + " := " + option(mark, 0) + ";").line("MODIFY;");
        if (p.type != 0) b.line("Field57 := TRUE;").line("Field58 := TRUE;");
        b.line(std::string("CLEAR(") + p.codeunit + ");");
        // Only the sales quote pass calls the named function. It has to come between CLEAR, which
        // resets the codeunit variable, and RUN.
        if (p.sales && p.type == 0) b.line("SalesQuoteToOrder." + n.functionName + "(TRUE);");
        b.line(std::string(p.codeunit) + ".RUN(" + record + ");");
        b.out().line("END;").out().line("END;");
        b.line("IF WindowIsOpen THEN Window.CLOSE;").out().line("END;");
    }
    b.out().line("END;");
    return b.take();
}

}  // namespace

FormSpec periodicActivitiesForm(const BackOfficeNumbers& n) {
    FormSpec f{n.form5, "Quellon Periodic Activities", {}, {}, {}};
    f.properties = {plain("Width", "7810"), plain("Height", "4180"), plain("TimerInterval", "3000"),
                    trigger("OnOpenForm", {{0, "Code;"}, {0, "InfoText := TextWaiting;"}}),
                    trigger("OnTimer", {{0, "InfoText := '';"},
                                        {0, "CurrForm.Info.UPDATE;"},
                                        {0, "Code;"},
                                        {0, "InfoText := TextWaiting;"},
                                        {0, "CurrForm.Info.UPDATE;"}})};
    f.controls = {
        {2, "CommandButton", 5390, 3410, 2200, 550, {"HorzGlue=Right", "VertGlue=Bottom", "Default=1", "PushAction=Close"}, {}},
        {3, "TextBox", 220, 220, 3300, 440, {"Name=Info", "Editable=0", "Focusable=0", "Border=0", "SourceExpr=InfoText"}, {}},
    };
    // The names here must match the record and codeunit strings in kPasses and the names used in
    // the triggers and in Code.
    f.code.variables = {"SalesHeader : Record 36",      "PurchHeader : Record 38",  "SalesQuoteToOrder : Codeunit 86",
                        "SalesPost : Codeunit 80",      "PurchQuoteToOrder : Codeunit 96", "PurchPost : Codeunit 90",
                        "Window : Dialog",              "WindowIsOpen : Boolean",   "InfoText : Text[30]",
                        "TextWaiting : TextConst 'CSY=Waiting ...'"};
    // Each test gets the same mark field that Code filters on. With another field a failed
    // document would keep its mark 1 and the loop would find it again.
    f.code.procedures = {codeProcedure(n), testSalesDocument(n.toProcess36), testPurchaseDocument(n.toProcess38)};
    return f;
}

}  // namespace quellon::wizard::objectfile
