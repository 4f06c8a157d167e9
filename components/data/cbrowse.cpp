#include "components/data/cbrowse.h"

#include <algorithm>

#include "lib/iftable.h"
#include "lib/ihtable.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "platform/text/html.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {

// Built once, out of line: every cell of every row asks for the browse's class table.
[[gnu::noinline, gnu::cold]] const quellon::ClassInfo& makeBrowseInfo() {
    using T = TCBrowse;
    static const quellon::ClassInfo info(
        sourceMembers(quellon::ClassInfo::of<T>("QApDataComp.CBrowse", "{E3439457-0CEB-11D3-AE9F-006008BDC1E8}", "TCBrowse"))
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("registerRow", 4, &T::registerRow)
            .outMethod("getHeaderCell", 15, &T::getHeaderCell)
            .outMethod("getDataCell", 18, &T::getDataCell));
    return info;
}

}  // namespace

const quellon::ClassInfo& TCBrowse::staticClassInfo() {
    static const quellon::ClassInfo& info = makeBrowseInfo();
    return info;
}

TCBrowse::TCBrowse() : TDataSource("TCBrowse") {}

void TCBrowse::init(const Variant& globals, const std::string& name, const Variant& params) {
    initSource(globals, name, params, true);
    cellsLinked_ = false;
}

void TCBrowse::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        linkSource();
        if (!styleFormatterName_.empty()) styleFormatter_ = componentNamed(styleFormatterName_);
        break;
    case msg::BEFORE_RENDER:
        if (!cellsLinked_) {
            if (assigned(headerRow_) && assigned(dataRow_)) {
                dataRow_.object()->put("headerCells", headerRow_.object()->get("cells"));
                cellsLinked_ = true;
            }
            if (!user_.empty()) putUser(user_);
        }
        refresh();
        break;
    case msg::RELEASE_COMPONENT:
        headerRow_ = Variant();
        dataRow_ = Variant();
        styleFormatter_ = Variant();
        setResultTable(Variant());
        releaseSource();
        break;
    default: break;
    }
}

Variant TCBrowse::registerRow(const Variant& row, bool isHeader) {
    const Variant r = row.deref();
    // The data row's own visibility is its template's, read when the row first registers: a row
    // hidden for want of rows is shown again only where its template shows it.
    if (!isHeader && !(assigned(dataRow_) && assigned(r) && dataRow_.object() == r.object())) {
        try {
            dataRowShown_ = !assigned(r) || r.object()->get("visible").toBool();
        } catch (const quellon::AutomationError&) {
            dataRowShown_ = true;
        }
    }
    (isHeader ? headerRow_ : dataRow_) = r;
    return styleFormatter_;
}

// A row told to repeat no time is drawn once, as any component is: the data row of no rows is
// hidden, so a grid with nothing read shows no empty row. A row of another kind that cannot be
// hidden is drawn as it always was.
void TCBrowse::setDataRowRepeat(int32_t n) {
    if (!assigned(dataRow_)) return;
    dataRow_.object()->put("repeatCount", n);
    try {
        dataRow_.object()->put("visible", n > 0 && dataRowShown_);
    } catch (const quellon::AutomationError&) {
    }
}

Variant TCBrowse::fieldList() {
    const auto cells = quellon::linkOf<IHTable>(headerRow_.object()->get("cells"), "cells");
    const int32_t n = cells->count();
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        std::string key = quellon::linkOf<ICellColumn>(cells->getValueByIndex(i), "bindKey")->bindKey();
        if (!key.empty()) keys.push_back(std::move(key));
    }
    SafeArray fields = SafeArray::vector(1, static_cast<int32_t>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) fields.at(static_cast<int32_t>(i) + 1) = std::move(keys[i]);
    return Variant(std::move(fields));
}

std::string TCBrowse::prepareKeyset(std::span<const Variant> page) {
    std::string out;
    // A page's keys are texts: they are read in place, and the text is made once.
    size_t length = 0;
    for (const Variant& k : page) length += k.deref().isText() ? k.deref().text().size() + 1 : 0;
    out.reserve(length);
    std::string converted;
    for (const Variant& k : page) {
        const Variant& v = k.deref();
        std::string_view key = v.isText() ? std::string_view(v.text()) : std::string_view(converted = variantToText(v));
        if (key.find(',') != std::string_view::npos) {
            std::string dotted(key);
            for (char& c : dotted)
                if (c == ',') c = '.';
            writeLog(2, "TCBrowse.prepareKeyset.1",
                     "Keyset value contains the comma character (\",\"). Changed by dot character (\".\")");
            if (!out.empty()) out += ',';
            out += dotted;
            continue;
        }
        if (key.empty()) continue;
        if (!out.empty()) out += ',';
        out += key;
    }
    return out;
}

void TCBrowse::takeValue(Variant& value, Variant& to) {
    Variant& v = value.deref();
    // The answer's own text is moved as it is where it has nothing to escape.
    if (v.isText() && !quellon::text::needsHtmlEscape(v.text())) to = std::move(v);
    else to = pageValue(v, blob_, sawBytes_);
}

void TCBrowse::takeRows(SafeArray& answer, const Variant& fields) {
    const int32_t n = static_cast<int32_t>(fields.array().size());
    // The table of the last load is the browse's own and is filled again: a new one would
    // grow its index and rows anew at every page. Without fields the load fails below,
    // before anything is changed, as it does with a new table.
    if (resultTable_ && n > 0) {
        resultTable_->defineColumns(fields);
        resultTable_->defineKey(fields.array().at(1).toText());
        keyColumns_.clear();
    } else {
        const quellon::Link<IFTable> table(quellon::createObject("QApLib.FTable"));
        table->defineColumns(fields);
        table->defineKey(fields.array().at(1).toText());
        setResultTable(table.variant());
    }
    // The answer is read row by row in its own storage (the last index varies fastest);
    // columns past the field list are left out.
    const size_t columns = static_cast<size_t>(answer.ubound(2) - answer.lbound(2) + 1);
    const size_t taken = std::min(columns, static_cast<size_t>(std::max(n, 0)));
    Variant* cell = answer.elements().data();
    for (int32_t r = answer.lbound(1); r <= answer.ubound(1); ++r, cell += columns) {
        // The table hands out the arrays of the rows it dropped, so a page costs no new ones.
        Variant row = resultTable_->newRow(n);
        Variant* slot = row.mutableArray().elements().data();
        for (size_t j = 0; j < taken; ++j) takeValue(cell[j], slot[j]);
        resultTable_->add(row);
    }
}

void TCBrowse::load() {
    if (!assigned(keyset_)) {
        setDataRowRepeat(0);
        position_ = 0;
        return;
    }
    if (!assigned(headerRow_) || !assigned(dataRow_)) {
        std::string parts = !assigned(headerRow_) ? "Header" : "";
        if (!assigned(headerRow_) && !assigned(dataRow_)) parts += " and ";
        if (!assigned(dataRow_)) parts += "Data";
        writeLog(2, "TCBrowse.load.2", "There is not a " + parts + " row.");
        return;
    }
    if (!assigned(headerRow_.object()->get("cells"))) {
        writeLog(2, "TCBrowse.load.1", "Header row has empty array of cells.");
        return;
    }
    try {
        // The page's keys are read only after the calls into the header's
        // cells and the data row, any of which may fill the key set again.
        const quellon::Link<IKeySetPage> keyset(keyset_);
        if (!keyset->curPageKeys()) {
            setResultTable(Variant());
            setDataRowRepeat(0);
            position_ = 0;
        } else {
            position_ = keyset->pageIndex();
            const Variant fields = fieldList();
            if (const auto keys = keyset->curPageKeys()) setDataRowRepeat(static_cast<int32_t>(keys->size()));
            else setDataRowRepeat(0);
            std::string keyText;
            if (const auto keys = keyset->curPageKeys()) keyText = prepareKeyset(*keys);
            tableAdd(params_, "keyset", std::move(keyText));
            // The answer is this load's own: its values are moved into the rows.
            Variant answer = callModuleHost(fields);
            sawBytes_ = false;
            if (!answer.isArray()) {
                forgetRows();
                position_ = 0;
            } else if (answer.array().dims() == 2) {
                takeRows(answer.mutableArray(), fields);
                sendEvent(datamsg::DATA_LOADED, int32_t(0));
            } else {
                forgetRows();
            }
        }
        // A page with images is read again at the next rendering, which makes fresh image files.
        reload_ = sawBytes_;
        sawBytes_ = false;
    } catch (const std::exception& e) {
        writeLog(3, "TCBrowse.load.3", " [Error message: " + messageOf(e) + "]");
        forgetRows();
        unread(e);
    }
}

// The row already repeats once per key of the page asked for: the rows of an earlier load would
// stand in for those the read did not bring, and the keys past them would show as empty rows. The
// reload mark stays: the grid is shown while its key set holds keys, so its next rendering reads
// the page again.
void TCBrowse::forgetRows() {
    setResultTable(Variant());
    setDataRowRepeat(0);
}

void TCBrowse::setResultTable(Variant table) {
    resultTable_.set(std::move(table));
    keyColumns_.clear();
}

int32_t TCBrowse::columnOf(const std::string& bindKey) {
    for (const auto& [key, column] : keyColumns_)
        if (key == bindKey) return column;
    const int32_t column = resultTable_->columnIndex(bindKey);
    keyColumns_.emplace_back(bindKey, column);
    return column;
}

Variant TCBrowse::getBindValue(const std::string& bindKey, int32_t row) {
    if (!hasData()) {
        writeLog(2, "TCBrowse.getBindValue.1", "Items of CBrowse are not loaded (bindkey: " + bindKey + ")");
        return Variant();
    }
    // Asked for every cell of every row: read in place where the table lives in this process.
    try {
        const Variant* value = resultTable_->fieldAt(row - 1, columnOf(bindKey));
        return value ? *value : Variant();
    } catch (const std::exception& e) {
        writeLog(3, "TCBrowse.getBindValue.2", " [Error message: " + messageOf(e) + "]");
        return Variant();
    }
}

Variant TCBrowse::cellOf(const Variant& row, const std::string& bindKey) {
    if (!assigned(row)) return Variant();
    const Variant cells = row.object()->get("cells");
    const int32_t n = tableCount(cells);
    for (int32_t i = 0; i < n; ++i) {
        Variant cell = cells.object()->call("getValueByIndex", {i});
        if (quellon::text::iequals(quellon::objectOf(cell, "bindKey").get("bindKey").toText(), bindKey)) return cell;
    }
    return Variant();
}

namespace {
void setUserOnCells(const Variant& row, const Variant& user) {
    const Variant cells = row.object()->get("cells");
    if (!TDataComponent::assigned(cells)) return;
    const int32_t n = tableCount(cells);
    for (int32_t i = 0; i < n; ++i) {
        Variant cell = cells.object()->call("getValueByIndex", {i});
        if (TDataComponent::assigned(cell)) cell.object()->call("setUser", {user});
    }
}
}  // namespace

void TCBrowse::putUser(const std::string& name) {
    user_ = name;
    linkUser(user_);
    if (!userComp_ || !assigned(headerRow_) || !assigned(dataRow_)) return;
    setUserOnCells(headerRow_, userComp_.variant());
    setUserOnCells(dataRow_, userComp_.variant());
}
