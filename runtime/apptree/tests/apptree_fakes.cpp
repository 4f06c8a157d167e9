/*
 * Surrounds a real TAppTreeManager with what it needs to run: start hands it the log, the template
 * objects and the init values, after which it must have a tree. session then makes a component
 * table that takes the manager's pattern and creates components from its rows by ID. The order
 * matters, since the table's slots are sized from the pattern and the pattern needs the tree.
 * Recipient queries pass the session's table and tree data back to the manager, either with a
 * message object or early-bound.
 */
#include "runtime/apptree/tests/apptree_fakes.h"

#include "platform/automation/factory.h"

using quellon::ClassInfo;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

const ClassInfo& TreeLog::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<TreeLog>("Test.TreeLog", "{5B1E2C3D-4F60-4A71-8B92-A3B4C5D6E701}")
                                      .method("WriteLogLine", 2, &TreeLog::WriteLogLine);
    return info;
}

void TreeLog::WriteLogLine(int32_t level, const std::string& source, int32_t, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::to_string(level) + "|" + source + "|" + text);
}

// Returns a copy made under the lock, so a test can walk it while other threads still write.
std::vector<std::string> TreeLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

size_t TreeLog::count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // Counts lines, not occurrences: a line that contains the part twice adds one.
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
    return n;
}

void TreeLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void FakeCompTable::init(IAppTreeManager& appTreeSvc, const Ref<quellon::Object>&, Variant& globals) {
    globals_ = globals;
    pattern_ = appTreeSvc.getCompTablePattern();
    // ubound gives the highest row index, so a pattern with rows 0 to 3 yields four empty slots,
    // one for each component ID.
    instances_.assign(static_cast<size_t>(pattern_.array().ubound(1) + 1), Variant());
}

Variant FakeCompTable::getComponent(int32_t handle) {
    // The range is checked here because createComponent reads the pattern row without a check of
    // its own.
    if (handle < 0 || static_cast<size_t>(handle) >= instances_.size()) return Variant();
    createComponent(handle, true);
    return instances_[static_cast<size_t>(handle)];
}

void FakeCompTable::createComponent(int32_t handle, bool sendInitMessages) {
    if (componentExists(handle)) return;
    const SafeArray& p = pattern_.array();
    Ref<quellon::Object> c = quellon::createObject(p.at(handle, 0).toText());
    // Stored before init runs, so a component that asks the table for its own ID during init finds
    // itself instead of being created a second time.
    instances_[static_cast<size_t>(handle)] = c;
    c->call("init", {globals_, p.at(handle, 1), p.at(handle, 2)});
    if (p.at(handle, 3).isObject()) {
        quellon::Object& tags = *p.at(handle, 3).object();
        int32_t n = tags.call("count").toI4();
        for (int32_t i = 0; i < n; ++i)
            c->call("onHTMLTagInit", {tags.call("getFieldByIndex", {i, "tagString"}), tags.call("getFieldByIndex", {i, "tagParams"})});
    }
    // Recorded messages come last, when the component already has its parameters and its tag
    // inits.
    if (sendInitMessages)
        for (const Variant& m : initMessages_) c->call("processMessage", {m});
    // Noted only after all calls to the component, so components it creates during those calls
    // stand ahead of it in the list.
    created.push_back(handle);
    withInitMessages.push_back(sendInitMessages);
}

bool FakeCompTable::componentExists(int32_t handle) {
    return handle >= 0 && static_cast<size_t>(handle) < instances_.size() && instances_[static_cast<size_t>(handle)].isObject();
}

Variant FakeCompTable::getExistIDs() {
    std::vector<Variant> ids(created.begin(), created.end());
    return ids.empty() ? Variant() : quellon::makeArray(std::move(ids));
}

void FakeCompTable::releaseComponents() {
    for (Variant& c : instances_) c = Variant();
}

void FakeCompTable::initComponents(IAppTreeManager& appTreeSvc) {
    for (int32_t id : idsOf(appTreeSvc.getNotBelatedInstancingIDs())) createComponent(id, false);
}

int32_t FakeTreeData::getFocusedChild(int32_t parentID) {
    auto it = focus.find(parentID);
    return it == focus.end() ? -1 : it->second;
}

const ClassInfo& NamedTreeData::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<NamedTreeData>("Test.NamedTreeData", "{5B1E2C3D-4F60-4A71-8B92-A3B4C5D6E702}")
                                      .method("setFocusedChild", 1, &NamedTreeData::setFocusedChild)
                                      .outMethod("getFocusedChild", 2, &NamedTreeData::getFocusedChild);
    return info;
}

int32_t NamedTreeData::getFocusedChild(int32_t parentID) {
    auto it = focus.find(parentID);
    return it == focus.end() ? -1 : it->second;
}

std::vector<int32_t> idsOf(const Variant& v) {
    std::vector<int32_t> out;
    if (v.isArray())
        for (const Variant& e : v.array().elements()) out.push_back(e.toI4());
    return out;
}

void AppTreeTest::SetUp() {
    registerSessionClasses();
    callLog.clear();
    // The hooks outlive a single test, so they are cleared here and again in TearDown; otherwise
    // one test's hooks would run in the next.
    messageHooks.clear();
    templates = quellon::make<FakeTemplates>();
    log = quellon::make<TreeLog>();
    manager = quellon::make<TAppTreeManager>();
}

void AppTreeTest::TearDown() { messageHooks.clear(); }

Variant AppTreeTest::globalsArray() {
    // Rows 0 to 1 and columns 0 to 4; columns 1 to 3 stay unset.
    SafeArray a = SafeArray::matrix(0, 1, 0, 4);
    a.at(0, 0) = "Log";
    a.at(0, 4) = log;
    a.at(1, 0) = "Template";
    a.at(1, 4) = templateManager.isEmpty() ? Variant(templates) : templateManager;
    return Variant(std::move(a));
}

// A failed ASSERT only leaves this method; the calling test goes on unless it checks for the
// failure itself.
void AppTreeTest::start(const std::vector<std::string>& initValues) {
    ASSERT_TRUE(manager->initService("AppTreeManager|;", log));
    ASSERT_TRUE(manager->setGlobalObjects(globalsArray()));
    std::vector<Variant> values(initValues.begin(), initValues.end());
    ASSERT_TRUE(manager->setInitValues(quellon::makeArray(std::move(values))));
    ASSERT_NE(manager->tree(), nullptr);
}

AppTreeTest::Session AppTreeTest::session(bool createAll) {
    Session s{quellon::make<FakeCompTable>(), quellon::make<FakeTreeData>()};
    Variant globals = manager->globalObjects();
    // No session object is needed, because the fake table ignores that argument.
    s.table->init(*manager, nullptr, globals);
    s.table->createComponent(0, false);
    if (createAll)
        for (size_t id = 1; id < manager->tree()->size(); ++id) s.table->createComponent(static_cast<int32_t>(id), false);
    return s;
}

Variant AppTreeTest::message(int32_t id, const std::string& receiver, int32_t flags) {
    Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
    m->call("init", {id, Variant(), receiver, flags, Variant()});
    return m;
}

std::vector<int32_t> AppTreeTest::recipients(Session& s, const std::string& receiver, int32_t flags, int32_t id) {
    return idsOf(manager->getMsgReceiverIDs(message(id, receiver, flags), *s.data, *s.table));
}

std::vector<int32_t> AppTreeTest::earlyRecipients(Session& s, const std::string& receiver, int32_t flags, int32_t id) {
    // The stale -5 shows whether the manager empties the vector: if it did not, -5 would turn up
    // in the returned IDs.
    std::vector<int32_t> ids{-5};  // left over from an earlier message
    bool any = manager->msgReceiverIDs(id, receiver, flags, *s.data, *s.table, ids);
    EXPECT_EQ(any, !ids.empty()) << receiver;
    return ids;
}
