/*
 * Puts data components in a scripted surrounding and drives them by automation calls. DataHarness
 * registers the classes, places its doubles in a globals table and the session, then creates
 * components by progID and hands them numbered messages or tags. The module host answers reads
 * from in-memory records and keeps the last request, so a test can check both the question and the
 * result. Session messages and viewer updates go to one global events list, which shows their
 * order across objects. Each harness constructor empties that list, so two harnesses alive
 * together would share and lose entries.
 */
#include "components/data/tests/data_fakes.h"

#include "components/data/cbrowse.h"
#include "components/data/ccell.h"
#include "components/data/cdetail.h"
#include "components/data/cdetailrow.h"
#include "components/data/ckeyset.h"
#include "components/data/cnavigator.h"
#include "components/data/crow.h"
#include "lib/htable.h"
#include "platform/automation/factory.h"

using quellon::ClassInfo;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

std::vector<std::string> events;

const ClassInfo& ScriptedHost::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<ScriptedHost>("Test.ScriptedHost", "{6C2F1E3B-7D40-4F9C-8B82-3E5D7F901B22}")
                                      .method("init", 1, &ScriptedHost::init)
                                      .outMethod("makeKeySet", 2, &ScriptedHost::makeKeySet)
                                      .outMethod("makeCalcResultSet", 3, &ScriptedHost::makeCalcResultSet);
    return info;
}

Variant ScriptedHost::makeKeySet(const Variant&, const Variant&) {
    // Raises E_FAIL whatever failCode holds, and leaves the call counter alone; both belong to
    // makeCalcResultSet.
    if (fail) throw quellon::AutomationError(quellon::E_FAIL, "module host broke");
    return keys;
}

Variant ScriptedHost::makeCalcResultSet(const Variant& command, const Variant& params, const Variant&, const Variant& fields) {
    // The request is recorded before a failure is raised or a fixed answer returned, so tests can
    // still see what was asked in those cases.
    ++calls;
    lastCommand = command.toText();
    lastKeyset = quellon::objectOf(params).call("getValueByKey", {"keyset"}).toText();
    lastFields.clear();
    for (const Variant& f : fields.array().elements()) lastFields.push_back(f.toText());
    if (fail) throw quellon::AutomationError(failCode, "module host broke");
    if (!answer.isEmpty()) return answer;
    // A detail asks for one key as it is; a browse for a list.
    std::vector<std::string> keysAsked;
    // The whole text is tried as one key first because a key may hold commas: with "K,1" recorded,
    // "K,1" gives one row, while "K,1,K2" splits into "K", "1" and "K2" and finds only K2.
    if (records.count(lastKeyset)) {
        keysAsked.push_back(lastKeyset);
    } else {
        // The bound includes the end position, so an empty text or a trailing comma still yields
        // one empty key. For "K2,K3" from goes 0, 3, 6 and the loop stops past length 5.
        for (size_t from = 0; from <= lastKeyset.size();) {
            size_t comma = lastKeyset.find(',', from);
            if (comma == std::string::npos) comma = lastKeyset.size();
            keysAsked.push_back(lastKeyset.substr(from, comma - from));
            from = comma + 1;
        }
    }
    // Points into records, which must not change until the rows are filled. Unknown keys are
    // dropped, so there may be fewer rows than keys; the rest keep the order asked, duplicates
    // included.
    std::vector<const std::map<std::string, Variant, ILess>*> found;
    for (const std::string& k : keysAsked)
        if (auto it = records.find(k); it != records.end()) found.push_back(&it->second);
    const int32_t cols = static_cast<int32_t>(lastFields.size()) + extraColumns;
    // Upper bounds are inclusive: one record with three fields and one extra column gives 0..0 by
    // 0..3, and no record gives 0..-1, a matrix without rows.
    SafeArray rows = SafeArray::matrix(0, static_cast<int32_t>(found.size()) - 1, 0, cols - 1);
    for (int32_t r = 0; r < static_cast<int32_t>(found.size()); ++r)
        for (int32_t c = 0; c < cols; ++c) {
            if (c >= static_cast<int32_t>(lastFields.size())) {
                rows.at(r, c) = "extra";
                continue;
            }
            auto v = found[r]->find(lastFields[c]);
            // A field the record lacks is no error; its cell stays as the matrix was created.
            if (v != found[r]->end()) rows.at(r, c) = v->second;
        }
    return Variant(std::move(rows));
}

const ClassInfo& FakeBlob::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeBlob>("Test.Blob", "{6C2F1E3B-7D40-4F9C-8B82-3E5D7F901B23}")
                                      .outMethod("makeBlobFile", 1, &FakeBlob::makeBlobFile);
    return info;
}

std::string FakeBlob::makeBlobFile(const Variant& bytes) {
    ++calls;
    // Only byte data gets an address; anything else gets an empty text, though the call is counted
    // either way.
    return bytes.deref().isBytes() ? address : std::string();
}

const ClassInfo& Viewer::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<Viewer>("Test.Viewer", "{6C2F1E3B-7D40-4F9C-8B82-3E5D7F901B24}")
                                      .get("name", 1, &Viewer::name)
                                      .method("update", 2, &Viewer::update);
    return info;
}

void Viewer::update() {
    // Noted before the failure is raised, so a viewer that breaks still shows up in events.
    events.push_back("update " + name_);
    if (fail) throw quellon::AutomationError(quellon::E_FAIL, "viewer broke");
}

const ClassInfo& StyleFormatter::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<StyleFormatter>("Test.Formatter", "{6C2F1E3B-7D40-4F9C-8B82-3E5D7F901B25}")
                                      .outMethod("getFormat", 1, &StyleFormatter::getFormat);
    return info;
}

std::string StyleFormatter::getFormat(const Variant& cells, int32_t rowKind) {
    quellon::Object& table = quellon::objectOf(cells);
    const int32_t n = table.call("count").toI4();
    for (int32_t i = 0; i < n; ++i) {
        quellon::Object& cell = quellon::objectOf(table.call("getValueByIndex", {i}));
        // The first cell with the bind key settles the answer for row kind 1: a shown "0" gives
        // the grey attribute, any other text gives none. Other row kinds fall through to the empty
        // text.
        if (quellon::text::iequals(cell.get("bindKey").toText(), bindKey) && rowKind == 1)
            return cell.get("Value").toText() == "0" ? "bgcolor=#EEEEEE" : "";
    }
    return "";
}

// Runs again for each harness, so registering a class more than once has to stay harmless.
void registerDataClasses() {
    registerComponentClasses();
    for (const ClassInfo* c :
         {&TCKeySet::staticClassInfo(), &TCNavigatorPanel::staticClassInfo(), &TCRow::staticClassInfo(),
          &TCHeaderRow::staticClassInfo(), &TCBrowse::staticClassInfo(), &TCCell::staticClassInfo(),
          &TCDetailRow::staticClassInfo(), &TCDetail::staticClassInfo(), &ScriptedHost::staticClassInfo()})
        quellon::registerClassObject(*c);
}

Variant textArray(const std::vector<std::string>& values, int32_t lower) {
    // With lower 1 and two values the bounds are 1..2; without values the upper bound is lower - 1
    // and the array is empty.
    SafeArray a = SafeArray::vector(lower, lower + static_cast<int32_t>(values.size()) - 1);
    for (size_t i = 0; i < values.size(); ++i) a.at(lower + static_cast<int32_t>(i)) = values[i];
    return Variant(std::move(a));
}

DataHarness::DataHarness() {
    registerDataClasses();
    events.clear();
    session = quellon::make<FakeSession>();
    // The callback holds a plain pointer to the harness, so the destructor must clear it in case
    // the session outlives it. note is called at the moment of sending and captures the state at
    // that point.
    session->onSend = [this](const Sent& m) {
        std::string event = std::string("msg ").append(std::to_string(m.id));
        if (note) event.append(" ").append(note());
        events.push_back(std::move(event));
    };
    host = quellon::make<ScriptedHost>();
    blob = quellon::make<FakeBlob>();
    log = quellon::make<FakeLog>();
    session->moduleHost = host;
    // English with a grouping symbol that is markup of the locale's own.
    const Fields locale = {{"DefaultLanguage", "EN"}, {"EN.DecimalSymbol", "."}, {"EN.GroupingSymbol", "&nbsp;"},
                           {"EN.TrueSymbol", "Yes"},  {"EN.FalseSymbol", "No"},  {"EN.DefaultIntegerFormat", "###,###"},
                           {"EN.DefaultRealFormat", "###,###.##"}, {"EN.DateFormat", "yyyy/m/d"},
                           {"EN.DefaultDateTimeFormat", "DATE"}, {"EN.AMSymbol", "AM"}, {"EN.PMSymbol", "PM"},
                           {"EN.TimeFormat", "HH:mm"}, {"EN.DefaultCurrencyFormat", "###,###.##"}};
    globals = tableOf({});
    quellon::Object& g = quellon::objectOf(globals);
    g.call("add", {"LogManager", log});
    g.call("add", {"TextManager", quellon::make<FakeTexts>()});
    g.call("add", {"session", session});
    g.call("add", {"Blob", blob});
    g.call("add", {"initList", tableOf(locale)});
    // Needs the classes registered above, and globals filled first, since that table is all its
    // init receives.
    Ref<quellon::Object> localizer = quellon::createObject("QApComp.CLocalizer");
    localizer->call("init", {globals});
    session->localizerObject = localizer;
}

DataHarness::~DataHarness() {
    // Components get their release message while the session still has its component table,
    // localizer and module host, which they may need to let go. The references are cut only
    // afterwards, because globals holds the session too.
    for (auto& c : made_) send(*c, 80);
    session->components.clear();
    session->onSend = nullptr;
    note = nullptr;
    if (session->localizerObject.isObject()) session->localizerObject.object()->call("kill");
    session->localizerObject = Variant();
    session->moduleHost = Variant();
}

quellon::Object& DataHarness::create(const std::string& progId, const std::string& name, const Fields& params,
                                     const std::string& parent) {
    Ref<quellon::Object> c = quellon::createObject(progId);
    // Released at the end also when its start fails, as the session releases it.
    made_.push_back(c);
    c->call("init", {globals, name, tableOf(params)});
    // Entered only after init succeeds, so a component cannot be found by name during its own
    // init. Reusing a name replaces this entry, but the earlier object stays in made_ and is still
    // released.
    session->components[name] = c;
    if (!parent.empty()) session->parents[name] = parent;
    return *c;
}

// Calls the component directly instead of going through the session, so the message itself is not
// recorded as sent.
void DataHarness::send(quellon::Object& c, int32_t id, const Variant& data) {
    Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
    m->call("init", {id, Variant(), "", 0, data});
    c.call("processMessage", {m});
}

void DataHarness::post(quellon::Object& c, const Fields& fields) {
    Ref<FakeRequest> r = quellon::make<FakeRequest>();
    r->fields = tableOf(fields);
    send(c, 40, r);
}

std::vector<std::string> DataHarness::sent() const {
    std::vector<std::string> out;
    for (const Sent& m : session->sent) out.push_back(std::to_string(m.id) + ":" + m.receiver + ":" + m.data);
    return out;
}

std::string DataHarness::tag(quellon::Object& c, const std::string& tagName, const Fields& params) {
    // Passed by reference for the component to write into; starting as a text rather than Empty,
    // it reads back as "" when the tag adds nothing.
    Variant text = std::string();
    c.call("onHTMLTag", {tagName, tableOf(params), Variant::byRef(text)});
    return text.toText();
}
