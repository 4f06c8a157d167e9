// The readiness tests of the periodic-activities form: TestSalesDocument and
// TestPurchaseDocument. A failing check only sets Result to FALSE; the test
// ends by giving a failed document the mark 2.
#include <initializer_list>

#include "wizard/objectfile/backoffice_objects.h"
#include "wizard/objectfile/code_builder.h"

namespace quellon::wizard::objectfile {
namespace {

// Completes a condition that starts with IF. Since a check can only turn Result to FALSE, a later
// check that holds never undoes an earlier failure.
constexpr const char* kFails = " THEN Result := FALSE;";

// Gives an option literal: opt("DocLine.Field5", 2) becomes DocLine.Field5::"2".
std::string opt(const std::string& field, int value) { return field + "::\"" + std::to_string(value) + "\""; }

// Searches over the document's lines; every search after the first of a
// branch starts from a reset record.
class LineSearch {
public:
    // Keeps a reference, so the builder must outlive the search. Each branch of the CASE makes its
    // own object and thereby starts with a fresh searched_ flag.
    explicit LineSearch(CodeBuilder& b) : b_(b) {}
    // Ties DocLine to the document by Field1 and Field3, then adds the caller's filters, which are
    // whole statements with their semicolon. The RESET matters from the second search on: without
    // it the filters of the search before would still narrow this one.
    void begin(std::initializer_list<std::string> filters) {
        if (searched_) b_.line("DocLine.RESET;");
        searched_ = true;
        b_.line("DocLine.SETRANGE(Field1, DocHeader.Field1);");
        b_.line("DocLine.SETRANGE(Field3, DocHeader.Field3);");
        for (const std::string& f : filters) b_.line(f);
    }
    // No line matching the filters makes the document fail.
    void mustExist(std::initializer_list<std::string> filters) {
        begin(filters);
        b_.line(std::string("IF NOT DocLine.FIND('-')") + kFails);
    }
    // The body runs for every line found until one fails.
    template <class Body>
    void loop(std::initializer_list<std::string> filters, Body body) {
        // The text is REPEAT ... UNTIL inside an IF without BEGIN, hence two steps in and two out.
        // A document without matching lines passes. REPEAT tests at the end, so the body runs for
        // the first line found even when an earlier check has already failed.
        begin(filters);
        b_.line("IF DocLine.FIND('-') THEN").in().line("REPEAT").in();
        body();
        b_.out().line("UNTIL (DocLine.NEXT = 0) OR (NOT Result);").out();
    }

private:
    CodeBuilder& b_;
    // Stays false until the first search, whose DocLine is still an untouched local variable and
    // needs no RESET.
    bool searched_ = false;
};

// These four hold for orders and credit memos alike. The empty code '' and the empty date 0D both
// count as not filled in.
void headerChecks(CodeBuilder& b) {
    b.line(std::string("IF DocHeader.Field2 = ''") + kFails);
    b.line(std::string("IF DocHeader.Field4 = ''") + kFails);
    b.line(std::string("IF DocHeader.Field20 = 0D") + kFails);
    b.line(std::string("IF DocHeader.Field99 = 0D") + kFails);
}

// The partner (customer or vendor) of the document and, when another, the
// partner that the document is billed to: each must exist and not be blocked.
void partnerChecks(CodeBuilder& b, const std::string& record) {
    // Fails in two cases: GET finds no record, or the record's Field39 is set. The record variable
    // is overwritten by each GET, so the second call leaves the billed partner in it.
    auto check = [&](const std::string& field) {
        b.line("IF " + record + ".GET(DocHeader." + field + ") THEN BEGIN").in();
        b.line("IF " + record + ".Field39" + kFails).out();
        b.line("END ELSE").in().line("Result := FALSE;").out();
    };
    check("Field2");
    // The IF has no BEGIN and governs the single IF ... ELSE statement that check writes. The ELSE
    // belongs to the inner IF, so equal partners skip the second check without failing.
    b.line("IF DocHeader.Field4 <> DocHeader.Field2 THEN").in();
    check("Field4");
    b.out();
}

// A tested read: the record must exist, and the checks inside hold for it.
template <class Body>
void mustGet(CodeBuilder& b, const std::string& get, Body body) {
    // The get argument is a complete GET call used as a condition, so a missing record turns
    // Result to FALSE and raises no error. The body is placed between BEGIN and END and may hold
    // several statements.
    b.line("IF " + get + " THEN BEGIN").in();
    body();
    b.out().line("END ELSE").in().line("Result := FALSE;").out();
}

// The quantity still to be invoiced must be covered by shipped (received)
// lines not yet invoiced.
void remainingQuantity(CodeBuilder& b, bool sales, bool order) {
    // Purchase example: Field17 is 10 and Field18 is 4, so 6 must come from receipts. A receipt
    // line with Field15 = 5 and Field61 = 1 has 4 open, and the remainder falls from 10 to 6. The
    // next line has 3 open but only 2 are still needed; the remainder becomes 4, which no longer
    // exceeds Field18, and the loop ends with the check passed.
    const std::string shipped = sales ? "SalesShptLine" : "PurchRcptLine";
    b.line("RemQtyToBeInvoiced := DocLine.Field17;");
    b.line("RemQtyToBeInvoicedBase := DocLine.Field5417;");
    // With Field17 no larger than Field18 in absolute value nothing earlier is needed, and the
    // whole search is skipped.
    b.line("IF ABS(RemQtyToBeInvoiced) > ABS(DocLine.Field18) THEN BEGIN").in();
    b.line(shipped + ".RESET;");
    if (order) {
        b.line(shipped + ".SETCURRENTKEY(Field65, Field66);");
        b.line(shipped + ".SETRANGE(Field65, DocLine.Field3);");
        b.line(shipped + ".SETRANGE(Field66, DocLine.Field4);");
    }
    b.line("IF " + shipped + ".FIND('-') THEN").in().line("REPEAT").in();
    // A line whose Field61 equals its Field15 has nothing open and is passed over, without the
    // comparison of fields below.
    b.line("IF " + shipped + ".Field61 <> " + shipped + ".Field15 THEN BEGIN").in();
    // The document line must agree with the shipped or received line in each of these fields. One
    // difference fails the document, even if other lines could cover the quantity. Field5401 is
    // compared for purchases only.
    std::vector<int> fields{2, 5, 6, 74, 75, 89, 90, 7, 40, 41, 45, 53, 5407, 5403, 5400, 5402};
    if (!sales) fields.push_back(5401);
    for (int f : fields) {
        const std::string n = "Field" + std::to_string(f);
        b.line("IF " + shipped + "." + n + " <> DocLine." + n + kFails);
    }
    if (sales) b.line(std::string("IF (-DocLine.Field17) * SalesShptLine.Field15 < 0") + kFails);
    else b.line(std::string("IF DocLine.Field17 * PurchRcptLine.Field15 < 0") + kFails);
    b.line("QtyToBeInvoiced := RemQtyToBeInvoiced - DocLine.Field18;");
    b.line("QtyToBeInvoicedBase := RemQtyToBeInvoicedBase - DocLine.Field5418;");
    // Takes no more from a line than it has open. The base quantity is cut along with it, from the
    // line's own base fields, so that no conversion is needed.
    b.line("IF ABS(QtyToBeInvoiced) > ABS(" + shipped + ".Field15 - " + shipped + ".Field61) THEN BEGIN").in();
    const std::string sign = sales ? "-" : "";
    b.line("QtyToBeInvoiced := " + sign + "(" + shipped + ".Field15 - " + shipped + ".Field61);");
    b.line("QtyToBeInvoicedBase := " + sign + "(" + shipped + ".Field5415 - " + shipped + ".Field5461);");
    b.out().line("END;");
    b.line("RemQtyToBeInvoiced := RemQtyToBeInvoiced - QtyToBeInvoiced;");
    b.line("RemQtyToBeInvoicedBase := RemQtyToBeInvoicedBase - QtyToBeInvoicedBase;");
    b.out().line("END;");
    // The loop ends when the lines run out, when a check fails, or when the remainder is covered.
    // The third condition also keeps lines that are no longer needed from being compared.
    b.out().line("UNTIL (" + shipped + ".NEXT = 0) OR (NOT Result) OR");
    // Six columns put the condition under the first one, behind "UNTIL ".
    b.at(b.column() + 6, "(ABS(RemQtyToBeInvoiced) <= ABS(DocLine.Field18));");
    b.out().out().line("END;");
    // Stands after the skipped block, so it also catches the case in which no line was found at
    // all and the remainder never shrank.
    b.line(std::string("IF ABS(RemQtyToBeInvoiced) > ABS(DocLine.Field18)") + kFails);
}

// The account in Field6 must exist and have Field14 set. The callers decide which lines come here;
// an empty Field6 is kept away by their conditions.
void glAccountCheck(CodeBuilder& b) {
    b.line("IF GLAcc.GET(DocLine.Field6) THEN BEGIN").in();
    b.line(std::string("IF NOT GLAcc.Field14") + kFails).out();
    b.line("END ELSE").in().line("Result := FALSE;").out();
}

// By the setup's field 2: the discount accounts that the posting setup must name.
void discountAccounts(CodeBuilder& b, const std::string& setup, int lineField, int invoiceField, int lineAccount,
                      int invoiceAccount) {
    // An account is demanded only where the line has an amount for it. For sales with setup Field2
    // = 2, a line whose Field28 is 5 fails when GenPostingSetup.Field11 is empty; with Field28 = 0
    // the empty account does not matter.
    const std::string lineCheck = "IF (DocLine.Field" + std::to_string(lineField) + " <> 0) AND (GenPostingSetup.Field" +
                                  std::to_string(lineAccount) + " = '')" + kFails;
    const std::string invoiceCheck = "IF (DocLine.Field" + std::to_string(invoiceField) +
                                     " <> 0) AND (GenPostingSetup.Field" + std::to_string(invoiceAccount) + " = '')" +
                                     kFails;
    // The value 1 asks for the invoice account, 2 for the line account and 3 for both. The CASE
    // has no ELSE, so another value, such as 0, asks for nothing.
    b.line("CASE " + setup + ".Field2 OF").in();
    b.line(opt(setup + ".Field2", 1) + ":").in().line(invoiceCheck).out();
    b.line(opt(setup + ".Field2", 2) + ":").in().line(lineCheck).out();
    b.line(opt(setup + ".Field2", 3) + ":").in().line("BEGIN").in().line(lineCheck).line(invoiceCheck).out();
    b.line("END;").out();
    b.out().line("END;");
}

// Fails only if Field107 is filled while Field63 and Field108 are both empty. One of the two is
// enough to pass.
void creditMemoReference(CodeBuilder& b) {
    b.line("IF (DocHeader.Field63 = '') AND (DocHeader.Field107 <> '') AND");
    // Three columns put the continued condition under the first one, behind "IF ".
    b.at(b.column() + 3, std::string("(DocHeader.Field108 = '')") + kFails);
}

// The MODIFY is what lets the loop in Code go on: the stored 2 takes the document out of the
// filter on 1. Without it FIND('-') would return the same failed document for ever. It has to be
// written after all checks, when Result is final.
void markOnFailure(CodeBuilder& b, const std::string& markField) {
    const std::string mark = "DocHeader.Field" + markField;
    b.line("IF NOT Result THEN BEGIN").in();
    b.line(mark + " := " + opt(mark, 2) + ";").line("DocHeader.MODIFY;").out();
    b.line("END;");
}

// Serves both orders and credit memos. The checks run from the header over the partner to the
// lines, and a failure in one part does not keep the later parts from running.
void salesDocument(CodeBuilder& b, bool order) {
    LineSearch lines(b);
    headerChecks(b);
    if (order) {
        b.line(std::string("IF DocHeader.Field24 = 0D") + kFails);
        // Field62 and Field109 stand in for each other, and so do Field63 and Field108: the order
        // fails only when both of a pair are empty.
        b.line(std::string("IF (DocHeader.Field62 = '') AND (DocHeader.Field109 = '')") + kFails);
        b.line(std::string("IF (DocHeader.Field63 = '') AND (DocHeader.Field108 = '')") + kFails);
        // Field100 is demanded only when the setup's Field8 is switched on.
        b.line(std::string("IF SalesSetup.Field8 AND (DocHeader.Field100 = '')") + kFails);
    } else {
        creditMemoReference(b);
    }
    partnerChecks(b, "Customer");
    if (order) {
        // The two searches are independent, so different lines may satisfy them. An order with one
        // line that has Field17 filled and another that has Field18 filled and Field63 empty
        // passes both.
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');", "DocLine.SETFILTER(Field17, '<>0');"});
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');", "DocLine.SETFILTER(Field18, '<>0');",
                         "DocLine.SETRANGE(Field63, '');"});
    } else {
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');"});
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');", "DocLine.SETRANGE(Field63, '');"});
    }
    lines.loop({"DocLine.SETFILTER(Field72, '<>0');"}, [&] {
        // The purchase order is read and checked only when Field71 differs from the one last read.
        // Three successive lines that name the same order cause one read; skipping the checks for
        // the other two loses nothing, since their outcome is already in Result.
        b.line("IF PurchaseHeader.Field3 <> DocLine.Field71 THEN BEGIN").in();
        b.line("PurchaseHeader.GET(").in().in();
        b.line(opt("PurchaseHeader.Field1", 1) + ",").line("DocLine.Field71);").out().out();
        b.line(std::string("IF PurchaseHeader.Field4 = ''") + kFails);
        b.line(std::string("IF (PurchaseHeader.Field62 = '') AND (PurchaseHeader.Field109 = '')") + kFails);
        b.out().line("END;");
    });
    lines.loop({}, [&] {
        // A credit memo is posted whole: Field18 and Field17 must both equal Field15. An order may
        // have parts.
        if (!order) {
            b.line(std::string("IF DocLine.Field18 <> DocLine.Field15") + kFails);
            b.line(std::string("IF DocLine.Field17 <> DocLine.Field15") + kFails);
        }
        // A line without quantity may stay incomplete but must carry no amount in Field29. A line
        // with a quantity needs all four of the fields below.
        b.line("IF DocLine.Field15 = 0 THEN BEGIN").in();
        b.line(std::string("IF DocLine.Field29 <> 0") + kFails).out();
        b.line("END ELSE BEGIN").in();
        b.line(std::string("IF DocLine.Field6 = ''") + kFails);
        b.line(std::string("IF DocLine.Field5 = 0") + kFails);
        b.line(std::string("IF DocLine.Field74 = ''") + kFails);
        b.line(std::string("IF DocLine.Field75 = ''") + kFails).out();
        b.line("END;");
        // Field73 is allowed only on lines whose Field5 is 2. The next check adds that such a
        // line, when its Field18 is not zero, must have a Field72.
        b.line("IF (DocLine.Field5 <> " + opt("DocLine.Field5", 2) + ") AND");
        b.at(b.column() + 3, std::string("DocLine.Field73") + kFails);
        b.line(std::string("IF DocLine.Field73 AND (DocLine.Field18 <> 0) AND (DocLine.Field72 = 0)") + kFails);
        // Has to be called inside the line loop, because the text it writes reads the current
        // DocLine.
        remainingQuantity(b, true, order);
        // Lines with an empty Field6 are left to the check above, which fails them when they have
        // a quantity. Lines with Field101 set skip the account check.
        b.line("IF (DocLine.Field5 = " + opt("DocLine.Field5", 1) +
               ") AND (DocLine.Field6 <> '') AND (NOT DocLine.Field101) THEN")
            .in();
        glAccountCheck(b);
        b.out();
        // Needs a posting setup only for lines that have a type and something in Field17. A line
        // with Field17 = 0 passes without one.
        b.line("IF (DocLine.Field5 >= " + opt("DocLine.Field5", 1) + ") AND (DocLine.Field17 <> 0) THEN").in();
        mustGet(b, "GenPostingSetup.GET(DocLine.Field74, DocLine.Field75)", [&] {
            // Lines with Field5 = 1 need no account from the setup. The IF covers only the next
            // statement; the discount accounts after it are checked for those lines as well.
            b.line("IF DocLine.Field5 <> " + opt("DocLine.Field5", 1) + " THEN").in();
            b.line(std::string("IF GenPostingSetup.Field") + (order ? "10" : "27") + " = ''" + kFails).out();
            discountAccounts(b, "SalesSetup", 28, 69, 11, 12);
        });
        b.out();
        if (order) b.line(std::string("IF DocLine.Field45 <> ''") + kFails);
    });
}

// Follows the order of salesDocument, with the links to sales documents, the asset fields and a
// search for an already used document number added.
void purchaseDocument(CodeBuilder& b, bool order) {
    LineSearch lines(b);
    // Orders keep this number in Field68 and credit memos in Field69. The same choice drives the
    // check that it is filled in and the ledger search at the end, so both look at one field.
    const std::string prepayment = order ? "Field68" : "Field69";
    headerChecks(b);
    if (order) {
        b.line(std::string("IF DocHeader.Field24 = 0D") + kFails);
        b.line(std::string("IF (DocHeader.Field62 = '') AND (DocHeader.Field109 = '')") + kFails);
        b.line(std::string("IF (DocHeader.Field63 = '') AND (DocHeader.Field108 = '')") + kFails);
    } else {
        creditMemoReference(b);
    }
    b.line(std::string("IF DocHeader.Field31 = ''") + kFails);
    b.line("IF PurchSetup.Field8 AND (DocHeader." + prepayment + " = '')" + kFails);
    partnerChecks(b, "Vendor");
    if (order) {
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');", "DocLine.SETFILTER(Field17, '<>0');"});
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');", "DocLine.SETFILTER(Field18, '<>0');",
                         "DocLine.SETRANGE(Field63, '');"});
    } else {
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');"});
        lines.mustExist({"DocLine.SETFILTER(Field15, '<>0');", "DocLine.SETRANGE(Field63, '');"});
    }
    // Compares each linked purchase line with its sales line. Field71 and Field72 name the sales
    // document and its line.
    lines.loop({"DocLine.SETFILTER(Field72, '<>0');"}, [&] {
        mustGet(b, "SalesLine.GET(" + opt("SalesLine.Field1", 1) + ", DocLine.Field71, DocLine.Field72)", [&] {
            // On a linked line at most one of Field17 and Field18 may be filled.
            b.line(std::string("IF (DocLine.Field17 <> 0) AND (DocLine.Field18 <> 0)") + kFails);
            // Limits Field17 to what is open. With Field60 = 8, Field61 = 3 and Field17 = 10, only
            // 5 are open and Field17 becomes 5. The change is made in the record variable for the
            // comparison below; no MODIFY follows, and the next loop reads the lines again.
            b.line("IF ABS(DocLine.Field60 - DocLine.Field61) < ABS(DocLine.Field17) THEN BEGIN").in();
            b.line("DocLine.Field17 := DocLine.Field60 - DocLine.Field61;");
            b.line("DocLine.Field5417 := DocLine.Field5460 - DocLine.Field5461;").out();
            b.line("END;");
            // What the purchase line leaves open must not be less than what the sales line has
            // open. With Field15 = 10, Field17 = 5 and Field61 = 3, the purchase leaves 2: a sales
            // line with 10 and 8 also has 2 and passes, one with 10 and 6 has 4 and fails.
            b.line("IF ABS(DocLine.Field15 - (DocLine.Field17 + DocLine.Field61)) <");
            b.at(b.column() + 3, std::string("ABS(SalesLine.Field15 - SalesLine.Field61)") + kFails);
        });
    });
    // Goes over the same lines again, now for the header of the linked sales order, which needs
    // Field4 and one of Field62 and Field109.
    lines.loop({"DocLine.SETFILTER(Field72, '<>0');"}, [&] {
        mustGet(b, "SalesHeader.GET(" + opt("SalesHeader.Field1", 1) + ", DocLine.Field71)", [&] {
            b.line(std::string("IF SalesHeader.Field4 = ''") + kFails);
            b.line(std::string("IF (SalesHeader.Field62 = '') AND (SalesHeader.Field109 = '')") + kFails);
        });
    });
    lines.loop({}, [&] {
        // Lines with Field5 = 4 are checked against the FA record. The ELSE branch demands the
        // opposite of the other lines: that the asset fields are empty.
        b.line("IF DocLine.Field5 = " + opt("DocLine.Field5", 4) + " THEN BEGIN").in();
        b.line(std::string("IF DocLine.Field45 <> ''") + kFails);
        b.line(std::string("IF DocLine.Field5602 = ''") + kFails);
        b.line("IF DocLine.Field5601 = " + opt("DocLine.Field5601", 0) + kFails);
        // The line's own asset must have Field14 off, while the one named in Field5611, if there
        // is one, must have it on.
        mustGet(b, "FA.GET(DocLine.Field6)", [&] { b.line(std::string("IF FA.Field14") + kFails); });
        b.line("IF DocLine.Field5611 <> '' THEN").in();
        mustGet(b, "FA.GET(DocLine.Field5611)", [&] { b.line(std::string("IF NOT FA.Field14") + kFails); });
        b.out();
        // Value 2 of Field5601 excludes Field5610, Field5605 and Field5606; value 1, further down,
        // excludes only Field5609.
        b.line("IF DocLine.Field5601 = " + opt("DocLine.Field5601", 2) + " THEN BEGIN").in();
        b.line(std::string("IF DocLine.Field5610 <> ''") + kFails);
        b.line(std::string("IF DocLine.Field5605") + kFails);
        b.line(std::string("IF DocLine.Field5606") + kFails).out();
        b.line("END;");
        b.line("IF DocLine.Field5601 = " + opt("DocLine.Field5601", 1) + " THEN").in();
        b.line(std::string("IF DocLine.Field5609 <> ''") + kFails).out();
        // A filled Field5610 is accepted only if the line's Field5602 is the one named in
        // FASetup.Field7.
        b.line("IF DocLine.Field5610 <> '' THEN").in();
        mustGet(b, "FASetup.GET", [&] { b.line(std::string("IF FASetup.Field7 <> DocLine.Field5602") + kFails); });
        // The two steps out end the unbraced IF and the branch for Field5 = 4, so that END ELSE
        // stands under its IF.
        b.out().out();
        b.line("END ELSE BEGIN").in();
        // Each entry is the condition that fails the line. Entries without a comparison are
        // Boolean fields. A new asset field that ordinary lines must not carry belongs in this
        // list.
        for (const char* check : {"DocLine.Field5602 <> ''", "DocLine.Field5601 <> 0", "DocLine.Field5609 <> ''",
                                  "DocLine.Field5610 <> ''", "DocLine.Field5605", "DocLine.Field5606",
                                  "DocLine.Field5611 <> ''", "DocLine.Field5600 <> 0D", "DocLine.Field5603 <> 0",
                                  "DocLine.Field5612 <> ''", "DocLine.Field5613"})
            b.line(std::string("IF ") + check + kFails);
        b.out().line("END;");
        if (!order) {
            b.line(std::string("IF DocLine.Field18 <> DocLine.Field15") + kFails);
            b.line(std::string("IF DocLine.Field17 <> DocLine.Field15") + kFails);
        }
        b.line("IF DocLine.Field15 <> 0 THEN BEGIN").in();
        b.line(std::string("IF DocLine.Field6 = ''") + kFails);
        b.line(std::string("IF DocLine.Field5 = 0") + kFails);
        b.line(std::string("IF DocLine.Field74 = ''") + kFails);
        b.line(std::string("IF DocLine.Field75 = ''") + kFails).out();
        b.line("END ELSE BEGIN").in();
        b.line(std::string("IF DocLine.Field29 <> 0") + kFails).out();
        b.line("END;");
        remainingQuantity(b, false, order);
        // Only two values have a branch: 1 leads to the account check and 3 always fails the
        // document. Other values pass here and are judged by the checks around the CASE.
        b.line("CASE DocLine.Field5 OF").in();
        b.line(opt("DocLine.Field5", 1) + ":").in();
        b.line("IF (DocLine.Field6 <> '') AND (NOT DocLine.Field101) THEN").in();
        glAccountCheck(b);
        // One step ends the IF that governs the account check, the other the label's branch.
        b.out().out();
        b.line("3:").in().line("Result := FALSE;").out();
        b.out().line("END;");
        b.line("IF (DocLine.Field5 >= " + opt("DocLine.Field5", 1) + ") AND (DocLine.Field17 <> 0) THEN").in();
        mustGet(b, "GenPostingSetup.GET(DocLine.Field74, DocLine.Field75)", [&] {
            // Lines with Field5 of 1 or 4 get by without this account, so of the lines that reach
            // this point those with 2, for example, need it.
            b.line("IF (DocLine.Field5 <> " + opt("DocLine.Field5", 1) + ") AND (DocLine.Field5 <> " +
                   opt("DocLine.Field5", 4) + ") THEN")
                .in();
            b.line(std::string("IF GenPostingSetup.Field") + (order ? "14" : "28") + " = ''" + kFails).out();
            // With Field77 = 1 the pair of Field89 and Field90 must have a VAT posting setup. The
            // record is only looked for; its contents are not checked.
            b.line("IF DocLine.Field77 = " + opt("DocLine.Field77", 1) + " THEN").in();
            b.line(std::string("IF NOT VATPostingSetup.GET(DocLine.Field89, DocLine.Field90)") + kFails).out();
            discountAccounts(b, "PurchSetup", 28, 69, 15, 16);
        });
        b.out();
    });
    // Fails the document if the vendor's ledger already has an entry of the same kind with this
    // number. An empty number comes here only when the setup demands one, and then the document
    // has already failed above.
    b.line("IF PurchSetup.Field8 OR (DocHeader." + prepayment + " <> '') THEN BEGIN").in();
    b.line("VendLedgEntry.RESET;");
    b.line("VendLedgEntry.SETCURRENTKEY(Field5, Field63, Field3);");
    // GenJnlLine is declared only to name this option: 2 for orders and 3 for credit memos. No
    // journal line is read.
    b.line("VendLedgEntry.SETRANGE(Field5, " + opt("GenJnlLine.Field6", order ? 2 : 3) + ");");
    b.line("VendLedgEntry.SETRANGE(Field63, DocHeader." + prepayment + ");");
    b.line("VendLedgEntry.SETRANGE(Field3, DocHeader.Field4);");
    // Here a hit is the failure, the reverse of mustExist.
    b.line(std::string("IF VendLedgEntry.FIND('-')") + kFails).out();
    b.line("END;");
}

// The frame of both tests: the setup record, one branch per document type,
// the mark of a failed document.
template <class Branch>
std::vector<CodeLine> test(const std::string& header, const std::vector<std::string>& variables,
                           const std::string& setup, const std::string& markField, Branch branch) {
    // The CASE has no ELSE and Result starts as TRUE, so a document type without a branch passes
    // if the setup record exists. A new type in kPasses therefore needs a branch here, or its
    // documents go through unchecked.
    CodeBuilder b(4);
    b.line(header).line("VAR").in();
    for (const std::string& v : variables) b.line(v + ";");
    b.out().line("BEGIN").in();
    b.line("Result := TRUE;");
    // A missing setup record fails the document, but the checks below still run, with the setup's
    // fields empty.
    b.line("IF NOT " + setup + ".GET" + kFails);
    b.empty();
    b.line("CASE DocHeader.Field1 OF").in();
    // The empty line goes before each branch except the first. The builder is back at the CASE's
    // column after each round, which holds only if branch undoes all of its own steps in.
    for (int type : {0, 1, 3}) {
        if (type != 0) b.empty();
        b.line(opt("DocHeader.Field1", type) + ":").in().line("BEGIN").in();
        branch(b, type);
        b.out().line("END;").out();
    }
    b.out().line("END;");
    b.empty();
    // Written once behind the CASE, so a failure in any branch, or of the setup read, leads to the
    // same mark.
    markOnFailure(b, markField);
    b.out().line("END;");
    return b.take();
}

}  // namespace

std::vector<CodeLine> testSalesDocument(const std::string& markField) {
    return test("PROCEDURE TestSalesDocument@1(VAR DocHeader : Record 36) Result : Boolean;",
                {"GLAcc : Record 15", "Customer : Record 18", "DocLine : Record 37", "PurchaseHeader : Record 38",
                 "SalesShptLine : Record 111", "GenPostingSetup : Record 252", "SalesSetup : Record 311",
                 "RemQtyToBeInvoiced : Decimal", "RemQtyToBeInvoicedBase : Decimal", "QtyToBeInvoiced : Decimal",
                 "QtyToBeInvoicedBase : Decimal"},
                "SalesSetup", markField, [](CodeBuilder& b, int type) {
                    // A sales quote gets none of the header or partner checks. Only its lines with
                    // Field5 = 2 and a filled Field6 are looked at, and each needs a Field5404
                    // other than 0; a quote without such lines passes.
                    if (type == 0) {
                        LineSearch lines(b);
                        lines.loop({"DocLine.SETRANGE(Field5, " + opt("DocLine.Field5", 2) + ");",
                                    "DocLine.SETFILTER(Field6, '<>%1', '');"},
                                   [&] { b.line(std::string("IF DocLine.Field5404 = 0") + kFails); });
                    } else {
                        salesDocument(b, type == 1);
                    }
                });
}

std::vector<CodeLine> testPurchaseDocument(const std::string& markField) {
    // The variables must cover every record that purchaseDocument and its helpers name in their
    // text. The builder takes plain strings, so a forgotten one would not be noticed when this C++
    // is compiled.
    return test("PROCEDURE TestPurchaseDocument@7(VAR DocHeader : Record 38) Result : Boolean;",
                {"GLAcc : Record 15", "Vendor : Record 23", "VendLedgEntry : Record 25", "SalesHeader : Record 36",
                 "SalesLine : Record 37", "DocLine : Record 39", "GenJnlLine : Record 81", "PurchRcptLine : Record 121",
                 "GenPostingSetup : Record 252", "VATPostingSetup : Record 325", "PurchSetup : Record 312",
                 "FA : Record 5600", "FASetup : Record 5603", "RemQtyToBeInvoiced : Decimal",
                 "RemQtyToBeInvoicedBase : Decimal", "QtyToBeInvoiced : Decimal", "QtyToBeInvoicedBase : Decimal"},
                "PurchSetup", markField, [](CodeBuilder& b, int type) {
                    // The branch for a purchase quote stays an empty BEGIN ... END, so such a
                    // quote fails only if PurchSetup cannot be read.
                    if (type != 0) purchaseDocument(b, type == 1);
                });
}

}  // namespace quellon::wizard::objectfile
