#include "demo/control/erp_document.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "components/basic/comp_helpers.h"
#include "demo/control/record_merge.h"
#include "platform/automation/factory.h"
#include "platform/automation/object.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {

Variant fieldArray(const std::vector<int32_t>& fields) {
    SafeArray a = SafeArray::vector(0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t i = 0; i < fields.size(); ++i) a.at(static_cast<int32_t>(i)) = fields[i];
    return Variant(std::move(a));
}

}  // namespace

// The host hands the answer of an insert or update command back as the one
// cell of a table; a command that failed answers Empty, its text kept for the log.
Variant ErpDocument::call(const std::string& command, const Variant& params) {
    failed_ = failedForSure_ = false;
    try {
        Variant host = reach_.moduleHost();
        Variant r = quellon::objectOf(host, "isconn")
                        .call("makeCalcResultSet",
                              {command, params, Variant(quellon::createObject("QApLib.FTable")), Variant()});
        if (command != "LoadData" && command != "Validate" && r.isArray() && r.array().dims() == 2 &&
            r.array().size() == 1)
            return r.array().at(r.array().lbound(1), r.array().lbound(2));
        return r;
    } catch (const std::exception& e) {
        failure_ = e.what();
        failed_ = true;
        // The module's own failure is E_FAIL; a write whose answer did not come is XACT_E_INDOUBT.
        const auto* a = dynamic_cast<const quellon::AutomationError*>(&e);
        failedForSure_ = a && a->code() == quellon::E_FAIL;
        return {};
    }
}

Variant ErpDocument::load(int32_t table, const std::vector<std::pair<int32_t, std::string>>& filter) {
    const bool lines = table == layout_.lineTable;
    std::vector<int32_t> cols = layout_.customer() ? std::vector<int32_t>{1} : std::vector<int32_t>{1, 3};
    if (lines) cols.push_back(FormLayout::LineNoField);
    for (const FormField& f : lines ? layout_.lineFields : layout_.fields)
        if (std::find(cols.begin(), cols.end(), f.no) == cols.end()) cols.push_back(f.no);
    for (int32_t no : lines ? layout_.lineLoadFields : layout_.loadFields)
        if (std::find(cols.begin(), cols.end(), no) == cols.end()) cols.push_back(no);
    // The mark for posting is the header's: a page that shows an order marked posts nothing.
    if (!lines && layout_.markField && !layout_.customer() &&
        std::find(cols.begin(), cols.end(), layout_.markField) == cols.end())
        cols.push_back(layout_.markField);
    cols.push_back(FormLayout::VersionField);
    std::vector<Variant> rows;
    for (const auto& [field, value] : filter) rows.push_back(quellon::makeArray({field, value}));
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Fields", fieldArray(cols));
    tableAdd(params, "Filter", quellon::makeArray(std::move(rows)));
    return call("LoadData", params);
}

Variant ErpDocument::loadRecord(const std::string& no) {
    if (layout_.customer()) return load(layout_.table, {{1, no}});
    return load(layout_.table, {{1, std::to_string(layout_.docType)}, {3, no}});
}

Variant ErpDocument::loadLines(const std::string& no) {
    return load(layout_.lineTable, {{1, std::to_string(layout_.docType)}, {3, no}});
}

bool ErpDocument::readStored(const std::string& no, Variant& header, Variant& lines) {
    header = loadRecord(no);
    lines = layout_.lineTable && header.isArray() ? loadLines(no) : Variant();
    return header.isArray() && !failed_;
}

// Where no field marks documents (none is set up, or a customer), nothing is marked.
Learnt ErpDocument::marked(const std::string& no) {
    if (!layout_.markField || layout_.customer()) return Learnt::NotDone;
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.table);
    tableAdd(params, "Fields", fieldArray({layout_.markField}));
    tableAdd(params, "Filter", quellon::makeArray({quellon::makeArray({Variant(1), Variant(std::to_string(layout_.docType))}),
                                                   quellon::makeArray({Variant(3), Variant(no)})}));
    const Variant r = call("LoadData", params);
    if (failed_) return Learnt::Unknown;
    // A document that is gone is marked no more.
    const Variant mark = demorecord::valueOf(r, layout_.markField, 1);
    return !mark.isEmpty() && mark.toR8() != 0 ? Learnt::Done : Learnt::NotDone;
}

ErpDocument::Written ErpDocument::save(const Variant& rec, const Variant& xRec, const Variant& lines) {
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.table);
    tableAdd(params, "Rec", rec);
    tableAdd(params, "xRec", xRec);
    if (layout_.lineTable && lines.isArray()) tableAdd(params, "Lines", lines);
    return write("SaveData", params);
}

ErpDocument::Written ErpDocument::post(const Variant& rec, const Variant& xRec, const Variant& lines) {
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.table);
    tableAdd(params, "DocNo", demorecord::valueOf(rec, layout_.numberField(), 1));
    tableAdd(params, "Rec", rec);
    tableAdd(params, "xRec", xRec);
    if (lines.isArray()) tableAdd(params, "Lines", lines);
    return write("PostOrder", params);
}

ErpDocument::Written ErpDocument::insertLine(const Variant& header, const Variant& lines) {
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.lineTable);
    tableAdd(params, "DocType", layout_.docType);
    tableAdd(params, "DocNo", demorecord::valueOf(header, layout_.numberField(), 1));
    tableAdd(params, "Header", header);
    if (lines.isArray()) tableAdd(params, "Lines", lines);
    return write("InsertData", params);
}

ErpDocument::Written ErpDocument::deleteLine(const Variant& header, const Variant& lines, int32_t row, std::string& refusal) {
    Variant params = newTable();
    tableAdd(params, "TableNo", layout_.lineTable);
    tableAdd(params, "Rec", lines);
    tableAdd(params, "RowNo", row);
    tableAdd(params, "Header", header);
    const Variant answer = call("DeleteData", params);
    const std::string label = stopLabel(answer);
    refusal.clear();
    if (label.empty() || label == "RecordChanged") return written(answer);
    refusal = label;
    return Written::NotDone;
}

ErpDocument::Written ErpDocument::write(const std::string& command, const Variant& params) {
    return written(call(command, params));
}

// The module answers a write refused for a record changed since with that stop label; a command
// that failed, Empty. A write done answers True, an insert its line's number.
ErpDocument::Written ErpDocument::written(const Variant& answer) const {
    if (failed_) return failedForSure_ ? Written::NotDone : Written::Failed;
    if (stopLabel(answer) == "RecordChanged") return Written::Changed;
    if (answer.type() == quellon::VarType::Bool ? answer.toBool() : answer.isNumeric()) return Written::Done;
    return Written::Failed;
}

std::string ErpDocument::stopLabel(const Variant& answer) {
    if (!answer.isArray() || answer.array().size() == 0) return {};
    return answer.array().at(answer.array().lbound(1)).toText();
}

// Asked once per table: the form checks a text's length before the save,
// where the ERP would refuse it with a type mismatch that names no field.
const ErpDocument::FieldInfo* ErpDocument::fieldInfo(int32_t table, int32_t field) {
    auto it = tableInfo_.find(table);
    if (it == tableInfo_.end()) {
        std::map<int32_t, FieldInfo> fields;
        if (!askTableInfo(table, fields)) return nullptr;
        it = tableInfo_.emplace(table, std::move(fields)).first;
    }
    auto f = it->second.find(field);
    return f == it->second.end() ? nullptr : &f->second;
}

bool ErpDocument::askTableInfo(int32_t table, std::map<int32_t, FieldInfo>& fields) {
    try {
        Variant info, ret;
        std::vector<Variant> args{table, Variant::byRef(info), Variant::byRef(ret)};
        quellon::objectOf(reach_.erpGateway(), "GetTableInfo").invokeByName("GetTableInfo", quellon::Method, args);
        if (ret.toI4() != 0 || !info.isArray()) throw std::runtime_error("return code " + ret.toText());
        const SafeArray& rows = info.array();
        const int32_t c = rows.lbound(2);
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
            const int32_t size = rows.at(r, c + 4).toI4();
            fields[rows.at(r, c).toI4()] = {rows.at(r, c + 1).toText(), std::max(size - 1, 0), size};
        }
        return true;
    } catch (const std::exception& e) {
        reach_.log(2, "TOrderForm.fieldInfo", "Table " + std::to_string(table) + ": " + e.what());
        return false;
    }
}

// What the ERP or a module said of a failure is for the log, never the page.
void ErpDocument::logFailure(const std::string& what) {
    reach_.log(3, "TOrderForm", what + (failure_.empty() ? std::string(" failed") : ": " + failure_));
    failure_.clear();
}
