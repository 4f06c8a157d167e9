// The class, its command catalogue and the per-call preparation of the frame.
#include "modules/validation/validate.h"

#include "modules/support/value_text.h"
#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// Gives the frame a plain function for a member command and turns an exception into that command's
// failure answer, so none leaves through here. The cast holds because this catalogue is handed to
// the frame by Validate's own constructor.
template <Variant (Validate::*Command)(CommandCall&)>
Variant run(ModuleFrame& module, CommandCall& call) {
    Validate& v = static_cast<Validate&>(module);
    try {
        return (v.*Command)(call);
    } catch (...) {
        // Called inside the handler, while the exception is still the current one: commandFailed
        // gets no exception passed and asks currentErrorText for the text.
        return v.commandFailed(call);
    }
}

const std::vector<CommandDef>& catalogue() {
    using K = CommandKind;
    // The frame receives this list in the constructor and knows() searches the same one, so an
    // entry added here is known to both. The kind decides which entry point accepts the command
    // and what a failure answers.
    static const std::vector<CommandDef> commands = {
        ownCommand("GetDate", K::Data, "Converts value to date", run<&Validate::GetDate>,
                   {{"Data#ftString", "Value"}, {"Format#ftString", "Format"}}),
        ownCommand("GetDouble", K::Data, "Converts value to double", run<&Validate::GetDouble>,
                   {{"Data#ftString", "Value"},
                    {"GroupingSymbol#ftString", "Grouping symbol"},
                    {"DecimalSymbol#ftString", "Decimal symbol"}}),
        ownCommand("GetLong", K::Data, "Converts value to long", run<&Validate::GetLong>,
                   {{"Data#ftString", "Value"}, {"GroupingSymbol#ftString", "Grouping symbol"}}),
        ownCommand("LoadData", K::Data, "Loads data from table", run<&Validate::LoadData>,
                   {{"TableNo#ftInteger", "Table number"},
                    {"Fields#ftVariant", "List of fields"},
                    {"Filter#ftVariant", "Table filter"}}),
        ownCommand("Validate", K::Data, "Validates table field", run<&Validate::ValidateCommand>,
                   {{"TableNo#ftInteger", "Table number"},
                    {"Record#ftVariant", "Record data"},
                    {"FieldNo#ftInteger", "Field number"},
                    {"NewValue#ftVariant", "Field new value"},
                    {"Lines#ftVariant", "Lines data"},
                    {"RowNo#ftInteger", "Row number"}}),
        ownCommand("InsertData", K::Insert, "Inserts data", run<&Validate::InsertData>,
                   {{"TableNo#ftInteger", "Table number"},
                    {"DocType#ftInteger", "Document type"},
                    {"DocNo#ftString", "Document number"},
                    {"Header#ftVariant", "Document header as its page showed it"},
                    {"Lines#ftVariant", "Document lines as its page showed them"}}),
        ownCommand("Cash", K::Insert, "Inserts new line into general journal", run<&Validate::Cash>,
                   {{"CustNo#ftString", "Customer number"},
                    {"Currency#ftString", "Currency code"},
                    {"Amount#ftFloat", "Amount"}}),
        ownCommand("Transfer", K::Insert, "Inserts new line into item transfer journal", run<&Validate::Transfer>,
                   {{"ItemNo#ftString", "Item number"},
                    {"Quantity#ftFloat", "Quantity"},
                    {"SourceLoc#ftString", "Location code"},
                    {"TargetLoc#ftString", "New location code"}}),
        ownCommand("SaveData", K::Update, "Saves data", run<&Validate::SaveData>,
                   {{"TableNo#ftInteger", "Table number"},
                    {"Rec#ftVariant", "Record to save"},
                    {"xRec#ftVariant", "xRec"},
                    {"RowNo#ftInteger", "Row number"},
                    {"Lines#ftVariant", "Document lines"}}),
        ownCommand("DeleteData", K::Update, "Deletes data", run<&Validate::DeleteData>,
                   {{"TableNo#ftInteger", "Table number"},
                    {"Rec#ftVariant", "Record to delete"},
                    {"RowNo#ftInteger", "Row number"},
                    {"Header#ftVariant", "Document header as its page showed it"}}),
        ownCommand("MakeOrder", K::Update, "Makes order from quote", run<&Validate::MakeOrder>,
                   {{"TableNo#ftInteger", "Table number"}, {"DocNo#ftString", "Quote number"}}),
        ownCommand("PostOrder", K::Update, "Posts order", run<&Validate::PostOrder>,
                   {{"TableNo#ftInteger", "Table number"},
                    {"DocNo#ftString", "Order number"},
                    {"Rec#ftVariant", "Order saved with the mark"},
                    {"xRec#ftVariant", "xRec"},
                    {"Lines#ftVariant", "Order lines"}}),
        ownCommand("PostCMemo", K::Update, "Posts credit memo", run<&Validate::PostCMemo>,
                   {{"TableNo#ftInteger", "Table number"}, {"DocNo#ftString", "Credit memo number"}}),
        ownCommand("ClearCache", K::Update, "Clears cache", run<&Validate::ClearCache>),
    };
    return commands;
}

struct ColumnList {
    int32_t table;
    std::vector<int32_t> fields;
};

// The lists SelectResultSet assigns at the start of every call.
const std::vector<ColumnList>& selectLists() {
    // The order counts: the constructor makes one buffer per entry in this order, and
    // assignColumnLists pairs buffers and lists by index. A table missing here has no buffer, and
    // buffer() throws for it.
    static const std::vector<ColumnList> lists = {
        {3, {2, 3, 4}},
        {4, {1, 13, 14}},
        {7, {2}},
        {15, {2, 4, 13, 14, 45, 56, 58}},
        {18, {1, 2, 4, 5, 6, 7, 8, 16, 17, 21, 22, 23, 24, 27, 29, 30, 31, 33, 34, 35, 39, 45, 47, 81, 82, 83, 86, 87,
              88, 91, 92, 108, 109, 110, 115}},
        {20, {3}},
        {23, {1, 2, 4, 5, 6, 7, 8, 16, 17, 21, 22, 24, 27, 29, 30, 33, 35, 39, 45, 47, 86, 88, 91, 92, 108, 109, 110,
              115}},
        {27, {1, 3, 5, 8, 11, 13, 14, 15, 18, 21, 22, 25, 28, 31, 32, 33, 41, 42, 43, 44, 54, 87, 90, 91, 98, 99, 100,
              5425, 5426}},
        {28, {2, 3, 4, 5, 7, 8, 9, 10, 11, 5400}},
        {29, {4}},
        {30, {3, 4}},
        {32, {1}},
        {39, {3}},
        {79, {22, 23, 24, 25, 26, 27, 28, 32, 33}},
        {98, {56, 68, 69, 73, 74}},
        {100, {4}},
        {156, {1, 3, 14, 18, 21, 24, 38, 51, 57, 58}},
        {201, {3, 5, 6}},
        {204, {2}},
        {222, {3, 4, 5, 6, 7, 8, 30, 31, 35, 83, 91, 92, 108}},
        {224, {3, 4, 5, 6, 7, 8, 35, 91, 92}},
        {289, {3, 4}},
        {311, {3}},
        {312, {6}},
        {325, {3, 4, 7, 9}},
        {5404, {3}},
        {5600, {1, 2, 21, 26}},
        {5603, {4}},
        {5612, {13}},
    };
    return lists;
}

Variant fieldArray(const std::vector<int32_t>& fields) {
    // Bounds start at 0, so {1, 13, 14} gives indexes 0 to 2.
    SafeArray a = SafeArray::vector(0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t i = 0; i < fields.size(); ++i) a.at(static_cast<int32_t>(i)) = fields[i];
    return Variant(std::move(a));
}

// The lists as arrays, built once: assigning one shares it.
struct BuiltLists {
    std::vector<Variant> plain;
    // The lists of tables 18 and 23 with field 11700 added, used when the language is CZ.
    Variant customerCz, vendorCz;
};

const BuiltLists& builtLists() {
    static const BuiltLists built = [] {
        BuiltLists b;
        for (const ColumnList& l : selectLists()) {
            b.plain.push_back(fieldArray(l.fields));
            std::vector<int32_t> cz = l.fields;
            // Appended at the end, so the other fields keep their positions. The copy is made for
            // each table but kept for two.
            cz.push_back(11700);
            if (l.table == 18) b.customerCz = fieldArray(cz);
            if (l.table == 23) b.vendorCz = fieldArray(cz);
        }
        return b;
    }();
    return built;
}

}  // namespace

Variant fieldList(std::initializer_list<int32_t> fields) {
    std::vector<Variant> v;
    v.reserve(fields.size());
    for (int32_t f : fields) v.emplace_back(f);
    return makeArray(std::move(v));
}

Validate::Validate() : ModuleFrame({"QLTellmarValidate", "Validate", true}, catalogue()) {
    // Each buffer starts without columns and record and counts as empty until a list is assigned
    // and a record read.
    for (const ColumnList& l : selectLists()) buffers_.push_back({l.table, {}, {}});
}

const ClassInfo& Validate::staticClassInfo() {
    static const ClassInfo info = members(ClassInfo::of<Validate>(
        "QLTellmarValidate.Validate", "{5C0E2A41-7B6D-4E8F-9A3C-1D2E3F4A5B6C}", "Validate"));
    return info;
}

// ---- the frame's per-call steps ----

void Validate::keepCommandName(Args args) {
    // Runs ahead of everything else in the entry points, because the failure answers and log lines
    // need the name even when the module does not start. A name that cannot be turned into text
    // becomes blank instead of ending the call here.
    try {
        command_ = args.empty() ? std::string() : textOf(args[0].deref());
    } catch (...) {
        command_.clear();
    }
}

Variant Validate::SelectResultSet(Args args) {
    keepCommandName(args);
    return ModuleFrame::SelectResultSet(args);
}

// The module starts before the command is matched, so that an unknown command
// is logged alike on the first call and later ones, and a module that cannot
// start answers a delete as any other failed delete.
Variant Validate::InsertRecordSet(Args args) {
    keepCommandName(args);
    if (!start()) return notStarted(CommandKind::Insert);
    // Follows start(), as unknownCommand writes to the log.
    if (!knows(CommandKind::Insert)) return unknownCommand(CommandKind::Insert);
    return ModuleFrame::InsertRecordSet(args);
}

Variant Validate::UpdateRecordSet(Args args) {
    keepCommandName(args);
    if (!start()) return notStarted(CommandKind::Update);
    if (!knows(CommandKind::Update)) return unknownCommand(CommandKind::Update);
    return ModuleFrame::UpdateRecordSet(args);
}

bool Validate::knows(CommandKind kind) const {
    // Name and kind must both match, the name without regard to case: "transfer" is known as an
    // insert but not as an update.
    for (const CommandDef& c : catalogue())
        if (c.kind == kind && text::iequals(c.name, command_)) return true;
    return false;
}

// An insert or update command that does not exist: its log line names the
// table as the commands do, 0 as none was read.
Variant Validate::unknownCommand(CommandKind kind) {
    // An unknown insert "Foo" is logged at level 3 under "InsertRecordSet.Foo.0", and the host
    // finds the same text in the error information.
    const std::string text = "Unknown command '" + command_ + "'";
    lib().WriteLog("Validate", (kind == CommandKind::Insert ? "InsertRecordSet." : "UpdateRecordSet.") + command_ + ".0",
                   3, text);
    setErrorInfo({E_FAIL, "QLTellmarValidate.Validate", text});
    return failureResult(kind);
}

// No log line: a module that has not started has no log to write to.
Variant Validate::notStarted(CommandKind kind) {
    setErrorInfo({E_FAIL, "QLTellmarValidate.Validate", "Module initialization failed"});
    return failureResult(kind);
}

Variant Validate::failureResult(CommandKind kind) const {
    // Data and insert commands answer a failure with Empty, updates with False, and DeleteData
    // with the text "onDelete", so a caller has to test for the answer of its own command.
    if (kind != CommandKind::Update) return {};
    return text::iequals(command_, "DeleteData") ? Variant("onDelete") : Variant(false);
}

Variant Validate::commandFailed(CommandCall& call) {
    const std::string text = CMLibrary::currentErrorText();
    const CommandKind kind = call.def->kind;
    std::string procedure = kind == CommandKind::Data     ? "SelectResultSet."
                            : kind == CommandKind::Insert ? "InsertRecordSet."
                                                          : "UpdateRecordSet.";
    // Insert and update names end in the table the command noted: DeleteData on table 37 gives
    // "UpdateRecordSet.DeleteData.37". A data command's suffix is added as it stands, so it must
    // bring its own dot.
    procedure += command_ + (kind == CommandKind::Data ? logSuffix_ : "." + std::to_string(commandTable_));
    // Silence applies to data commands and to the log line alone; the error information below is
    // set in either case.
    if (initialized() && !(kind == CommandKind::Data && silent_)) lib().WriteLog("Validate", procedure, 3, text);
    // A write whose outcome is unknown gets a code of its own, so that the host can tell it from a
    // plain failure.
    setErrorInfo({writeInDoubt_ ? XACT_E_INDOUBT : E_FAIL, "QLTellmarValidate.Validate", text});
    call.reported = true;
    return failureResult(kind);
}

void Validate::beforeMatch(CommandKind kind, CommandCall&) {
    // Reset for each call, as commandFailed reads both values and would otherwise report those of
    // an earlier command.
    commandTable_ = 0;
    writeInDoubt_ = false;
    if (kind == CommandKind::Insert) assignInsertLists();
    if (kind == CommandKind::Update) assignUpdateLists();
    // Inserts and updates end here, so the label, the silent flag, the log suffix and the current
    // field keep what the last data command left.
    if (kind != CommandKind::Data) return;
    logSuffix_.clear();
    silent_ = false;
    stopLabel.clear();
    currentFieldNo = 0;
    assignColumnLists();
}

void Validate::assignColumnLists() {
    const BuiltLists& built = builtLists();
    // Pairs by index, which works because buffers_ and plain were both built from selectLists in
    // its order. Only the columns are replaced; a record from an earlier call stays, so a command
    // must fill a buffer with readInto or blankBuffer before reading from it.
    for (size_t i = 0; i < buffers_.size(); ++i) buffers_[i].cols = built.plain[i];
    // Read anew on each data call, after the plain lists are in place, so a changed language takes
    // effect on the next call and "cz" counts like "CZ".
    if (text::toUpper(lib().GetVal("LanguageVersion")) == "CZ") {
        buffer(18).cols = built.customerCz;
        buffer(23).cols = built.vendorCz;
    }
}

// The insert commands read these buffers with lists of their own, which stay
// until another command sets its lists.
void Validate::assignInsertLists() {
    // Each table named here must also be in selectLists, because buffer() throws for one without a
    // buffer. Buffers not named keep their present columns.
    static const std::vector<ColumnList> lists = {{4, {1, 13}},
                                                  {15, {4, 13, 14, 43, 44, 45, 54, 55, 56, 57, 58}},
                                                  {18, {2, 16, 17, 21, 27, 29, 39}},
                                                  {27, {3, 8, 11, 22, 28, 91, 100}},
                                                  {98, {56, 73}}};
    static const std::vector<Variant> built = [] {
        std::vector<Variant> b;
        for (const ColumnList& l : lists) b.push_back(fieldArray(l.fields));
        return b;
    }();
    for (size_t i = 0; i < lists.size(); ++i) buffer(lists[i].table).cols = built[i];
}

// Only the exact text "1" turns it on. beforeMatch clears the flag at the start of each data
// command, so it has to be set again within the command.
void Validate::setSilentFlag() { silent_ = lib().GetVal("SilentConversions") == "1"; }

// Callers use this inside their catch blocks and then carry on, and being noexcept it would end
// the program if writing the log threw. The level is 2, against 3 for a failed command.
void Validate::logRule(std::string_view name, const std::string& text) noexcept {
    // A rule that stopped because the ERP did not answer it judged nothing of the value.
    if (lastConnectorCode() != 0 || lastLatestCode != 0) unanswered_ = true;
    if (initialized()) lib().WriteLog("Validate", name, 2, text);
}

// ---- record arrays ----

namespace {

// The column of row 0 that holds the field, or nothing; fails with the texts
// the record checks give.
std::optional<int32_t> locate(const Variant& record, int32_t fieldNo, int32_t rowNo) {
    // The checks build on each other: array before dimensions, dimensions before bounds. Row 0
    // holds the field numbers, so the lower bound must be 0 and at least one data row must follow.
    if (!record.isArray()) throw AutomationError(DISP_E_TYPEMISMATCH, "Type mismatch");
    const SafeArray& a = record.array();
    if (a.dims() != 2) throw AutomationError(DISP_E_BADINDEX, "Subscript out of range");
    if (a.lbound(1) != 0) fail("Low index must be 0");
    if (a.ubound(1) < 1) fail("Upper index must be greater than 0");
    // For an array with rows 0 to 2, row 2 is the last one accepted and 3 fails.
    if (rowNo > a.ubound(1)) fail("Row number is out of range");
    const Variant wanted(fieldNo);
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
        const Variant& id = a.at(0, c);
        // The two integer types are compared directly; field numbers of another type are left to
        // valuesEqual.
        bool match = id.type() == VarType::I4   ? id.i4() == fieldNo
                     : id.type() == VarType::I2 ? id.i2() == fieldNo
                                                : valuesEqual(id, wanted);
        if (match) return c;
    }
    // A missing field is no error here: both forms of Field pass over it without a log line.
    return std::nullopt;
}

}  // namespace

Variant Validate::Field(const Variant& record, int32_t fieldNo, int32_t rowNo) {
    // Zero and negative numbers mean the first record, which also keeps callers away from the
    // field numbers in row 0.
    if (rowNo < 1) rowNo = 1;
    const Variant& r = record.deref();
    if (r.isEmpty()) return {};
    try {
        if (auto c = locate(r, fieldNo, rowNo)) return r.array().at(rowNo, *c);
    } catch (...) {
        logRule("Field(Get)", CMLibrary::currentErrorText());
    }
    // Empty can mean an empty record, a missing field, a logged failure or a cell that is itself
    // Empty; a caller cannot tell these apart from the result.
    return {};
}

void Validate::Field(Variant& record, int32_t fieldNo, int32_t rowNo, const Variant& value) {
    if (rowNo < 1) rowNo = 1;
    Variant& r = record.deref();
    if (r.isEmpty()) return;
    try {
        // Writes through the reference into the caller's own record. A field the record lacks is
        // left out, so a caller that needs the write confirmed has to read it back.
        if (auto c = locate(r, fieldNo, rowNo)) r.mutableArray().at(rowNo, *c) = value.deref();
    } catch (...) {
        logRule("Field(Let)", CMLibrary::currentErrorText());
    }
}

void Validate::SetStopLabel(std::string_view label) {
    // A new label starts without pending values, so values belonging to a stop must be set after
    // this call.
    for (Variant& v : values) v = Variant();
    stopLabel = label;
}

// Appends one entry as a new column: table, filters, values and key in rows 0 to 3. The array is
// rebuilt one column wider each time; with columns 0 to 1 present, last becomes 2 and the copy has
// columns 0 to 2.
void Validate::AddToValues(Variant& list, int32_t tableNo, const Variant& filters, const Variant& values_,
                           const Variant& key) {
    try {
        Variant& l = list.deref();
        SafeArray grown;
        int32_t last = 0;
        if (l.isEmpty()) {
            grown = SafeArray::matrix(0, 3, 0, 0);
        } else {
            const SafeArray& old = l.array();
            // Thrown inside the method's own try, so a list of another shape ends as a log line
            // and not as a failed command.
            if (old.dims() != 2 || old.lbound(1) != 0 || old.ubound(1) != 3)
                throw AutomationError(DISP_E_BADINDEX, "Subscript out of range");
            last = old.ubound(2) + 1;
            grown = SafeArray::matrix(0, 3, old.lbound(2), last);
            for (int32_t r = 0; r <= 3; ++r)
                for (int32_t c = old.lbound(2); c < last; ++c) grown.at(r, c) = old.at(r, c);
        }
        grown.at(0, last) = tableNo;
        grown.at(1, last) = filters.deref();
        grown.at(2, last) = values_.deref();
        grown.at(3, last) = key.deref();
        // Assigned last, so a failure on the way leaves the caller's list as it was.
        l = Variant(std::move(grown));
    } catch (...) {
        logRule("AddToValues", CMLibrary::currentErrorText());
    }
}

// ---- record buffers ----

Validate::Buffer& Validate::buffer(int32_t table) {
    // Found by table number and not by index, so callers do not depend on the order of the lists.
    // The result is a reference into buffers_, so changes through it last.
    for (Buffer& b : buffers_)
        if (b.table == table) return b;
    throw AutomationError(E_FAIL, "No record buffer for table " + std::to_string(table));
}

bool Validate::bufferEmpty(int32_t table) {
    Buffer& b = buffer(table);
    if (!b.rec.isArray() || !b.cols.isArray()) return true;
    // A record counts only with one value for each column. This also rejects one read under
    // another list: an item record of 29 values does not fit the seven columns of the insert list.
    return b.rec.array().size() != b.cols.array().size();
}

Variant Validate::bufferValue(int32_t table, int32_t field) {
    if (bufferEmpty(table)) return {};
    Buffer& b = buffer(table);
    int32_t at = lib().Column(b.cols, field);
    if (at < 0) return {};
    const SafeArray& r = b.rec.array();
    // Shifts the index from the bounds of the columns to those of the record: columns from 0, a
    // record from 1 and at = 2 give element 3.
    return r.at(r.lbound(1) + (at - b.cols.array().lbound(1)));
}

void Validate::setBufferValue(int32_t table, int32_t field, const Variant& value) {
    // Without a record nothing is stored and nothing is reported, so a new record needs
    // blankBuffer first.
    if (bufferEmpty(table)) return;
    Buffer& b = buffer(table);
    int32_t at = lib().Column(b.cols, field);
    if (at < 0) return;
    SafeArray& r = b.rec.mutableArray();
    r.at(r.lbound(1) + (at - b.cols.array().lbound(1))) = value;
}

void Validate::blankBuffer(int32_t table) {
    Buffer& b = buffer(table);
    const SafeArray& cols = b.cols.array();
    // Takes the bounds of the columns, so bufferEmpty reports a record although its values are all
    // Empty. The columns must have been assigned before.
    b.rec = Variant(SafeArray::vector(cols.lbound(1), cols.ubound(1)));
}

void Validate::readInto(int32_t table, const Variant& filters_, const Variant& keys) {
    Buffer& b = buffer(table);
    // Cleared first, so a read that throws leaves an empty buffer and not the previous record
    // under the new filters.
    b.rec = Variant();
    b.rec = readRecord(table, filters_, b.cols, keys);
}

Variant Validate::readOwn(int32_t table, const Variant& filters_, const Variant& columns, std::string_view method,
                          const Variant& keys) {
    // "-" is the ordinary read, left to the frame.
    if (method == "-") return readRecord(table, filters_, columns, keys);
    // The frame reads the first record only; the last one is asked for here.
    Variant result, ret;
    std::vector<Variant> a{table, filters_, columns, Variant(method), Variant::byRef(result), keys, Variant::byRef(ret)};
    // Set before the call, so one that throws leaves NoAnswer here and not the code of an earlier
    // read.
    lastLatestCode = NoAnswer;
    objectOf(Variant(lib().Connector()), "GetRecordCols").invokeByName("GetRecordCols", Method, a);
    lastLatestCode = ret.toI4();
    // The code stays in lastLatestCode after the throw, where logRule uses it to mark the value as
    // unanswered.
    if (lastLatestCode != 0) fail(lib().GetErrorText(lastLatestCode, table, "GetRecordCols"));
    return result;
}

Variant Validate::filters(std::initializer_list<std::pair<int32_t, std::string>> rows) {
    std::vector<Variant> out;
    out.reserve(rows.size());
    // Each filter becomes a two-element array of field and text, so {1, "A"} and {2, "B"} give two
    // rows that are applied together in one read.
    for (const auto& [field, text] : rows) out.push_back(makeArray({field, text}));
    return makeArray(std::move(out));
}

}  // namespace quellon::modules
