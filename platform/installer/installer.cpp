/*
 * Keeps objects behind plain integer handles in one locked table and turns calls on handles into
 * calls on those objects. A function looks its handle up by kind, reports failure when the number
 * is unknown or stands for something else, and then works on its own shared pointer with the lock
 * released. A query runs through openSession, getActiveDatabase, openView, viewExecute and
 * viewFetch, and closeHandle drops what the table holds.
 */
#include "platform/installer/installer.h"

#include <mutex>
#include <unordered_map>
#include <variant>

namespace quellon::installer {

View::~View() = default;
Session::~Session() = default;

namespace {

// Holds the same pointer as SessionOf but is a type of its own, so that openView given an install
// handle, or getProperty given a database handle, fails with kInvalidHandle.
struct DatabaseOf {
    std::shared_ptr<Session> session;
};
struct SessionOf {
    std::shared_ptr<Session> session;
};
using Entry = std::variant<SessionOf, DatabaseOf, std::shared_ptr<View>, std::shared_ptr<Record>>;

// Handles are shared by every action library of the process: one table.
struct Table {
    std::mutex mutex;
    std::unordered_map<Handle, Entry> entries;
    Handle next = 1;

    // Numbers count upwards, so a closed one comes back only after the counter has gone round; the
    // loop then steps over 0 and over numbers still open.
    Handle add(Entry e) {
        std::lock_guard lock(mutex);
        while (next == 0 || entries.count(next)) ++next;
        Handle h = next++;
        entries.emplace(h, std::move(e));
        return h;
    }
    // Returns a copy, which keeps the object alive if another thread closes the handle meanwhile.
    // The lock ends with this call, so a session may use the handle functions while it serves one.
    template <class T>
    std::optional<T> get(Handle h) {
        std::lock_guard lock(mutex);
        auto it = entries.find(h);
        if (it == entries.end()) return std::nullopt;
        if (auto* p = std::get_if<T>(&it->second)) return *p;
        return std::nullopt;
    }
};

Table& table() {
    static Table t;
    return t;
}

std::shared_ptr<Session> sessionOf(Handle install) {
    auto s = table().get<SessionOf>(install);
    return s ? s->session : nullptr;
}

}  // namespace

Handle openSession(std::shared_ptr<Session> session) {
    return session ? table().add(SessionOf{std::move(session)}) : 0;
}

uint32_t getProperty(Handle install, std::string_view name, std::string& value) {
    auto s = sessionOf(install);
    if (!s) return kInvalidHandle;
    value = s->property(name);
    return kSuccess;
}

uint32_t setProperty(Handle install, std::string_view name, std::string_view value) {
    auto s = sessionOf(install);
    if (!s) return kInvalidHandle;
    if (name.empty()) return kInvalidParameter;
    return s->setProperty(name, value);
}

Handle getActiveDatabase(Handle install) {
    auto s = sessionOf(install);
    // Two calls give two handles, closed one by one. The entry shares the session itself, so it
    // still works once the install handle is closed.
    return s ? table().add(DatabaseOf{s}) : 0;
}

uint32_t openView(Handle database, std::string_view query, Handle& view) {
    view = 0;
    auto db = table().get<DatabaseOf>(database);
    if (!db) return kInvalidHandle;
    uint32_t error = kSuccess;
    std::unique_ptr<View> v = db->session->openView(query, error);
    // A session that gives no view but leaves the code at success must not look successful to the
    // caller.
    if (!v) return error ? error : kBadQuerySyntax;
    view = table().add(std::shared_ptr<View>(std::move(v)));
    return kSuccess;
}

uint32_t viewExecute(Handle view) {
    auto v = table().get<std::shared_ptr<View>>(view);
    return v ? (*v)->execute() : kInvalidHandle;
}

uint32_t viewFetch(Handle view, Handle& record) {
    record = 0;
    auto v = table().get<std::shared_ptr<View>>(view);
    if (!v) return kInvalidHandle;
    uint32_t error = kSuccess;
    std::optional<Record> row = (*v)->fetch(error);
    // No row and no code is taken as the end of the rows.
    if (!row) return error ? error : kNoMoreItems;
    record = table().add(std::make_shared<Record>(std::move(*row)));
    return kSuccess;
}

Handle createRecord(unsigned fieldCount) { return table().add(std::make_shared<Record>(fieldCount)); }

uint32_t recordGetString(Handle record, unsigned field, std::string& value) {
    auto r = table().get<std::shared_ptr<Record>>(record);
    if (!r) return kInvalidHandle;
    if (!(*r)->valid(field)) return kInvalidParameter;
    value = (*r)->text(field);
    return kSuccess;
}

uint32_t recordSetString(Handle record, unsigned field, std::string_view value) {
    auto r = table().get<std::shared_ptr<Record>>(record);
    if (!r) return kInvalidHandle;
    if (!(*r)->valid(field)) return kInvalidParameter;
    (*r)->setText(field, std::string(value));
    return kSuccess;
}

uint32_t recordSetInteger(Handle record, unsigned field, int32_t value) {
    auto r = table().get<std::shared_ptr<Record>>(record);
    if (!r) return kInvalidHandle;
    if (!(*r)->valid(field)) return kInvalidParameter;
    (*r)->setInteger(field, value);
    return kSuccess;
}

// Goes once from left to right and does not scan what it puts in: a property value holding "[1]"
// comes out as those three characters.
std::string formatTemplate(std::string_view tmpl, const Record& record, Session& session) {
    std::string out;
    for (size_t i = 0; i < tmpl.size();) {
        size_t close;
        if (tmpl[i] != '[' || (close = tmpl.find(']', i + 1)) == std::string_view::npos) {
            out += tmpl[i++];
            continue;
        }
        std::string_view ref = tmpl.substr(i + 1, close - i - 1);
        if (ref.size() == 2 && ref[0] == '\\') {
            out += ref[1];
        } else if (ref == "\\" && close + 1 < tmpl.size() && tmpl[close + 1] == ']') {
            out += ']';  // "[\]]"
            // The search stopped at the bracket being escaped, so the closing one is still to be
            // skipped.
            ++close;
        } else if (!ref.empty() && ref.find_first_not_of("0123456789") == std::string_view::npos) {
            out += record.text(static_cast<unsigned>(std::stoul(std::string(ref))));
        } else if (!ref.empty() && ref.find('[') == std::string_view::npos) {
            out += session.property(ref);
        } else {
            // "[]" and "[a[B]" end here and are copied unchanged; B is not looked up.
            out += tmpl.substr(i, close - i + 1);
        }
        i = close + 1;
    }
    return out;
}

uint32_t formatRecord(Handle install, Handle record, std::string& value) {
    auto s = sessionOf(install);
    auto r = table().get<std::shared_ptr<Record>>(record);
    if (!s || !r) return kInvalidHandle;
    value = formatTemplate((*r)->text(0), **r, *s);
    return kSuccess;
}

uint32_t doAction(Handle install, std::string_view action) {
    auto s = sessionOf(install);
    return s ? s->doAction(action) : kInvalidHandle;
}

int32_t processMessage(Handle install, uint32_t kind, Handle record) {
    auto s = sessionOf(install);
    auto r = table().get<std::shared_ptr<Record>>(record);
    if (!s || !r) return -1;
    return s->message(kind, **r);
}

bool getMode(Handle install, uint32_t runMode) {
    auto s = sessionOf(install);
    return s && s->mode(runMode);
}

int32_t showBox(Handle install, std::string_view text, std::string_view caption, uint32_t flags) {
    auto s = sessionOf(install);
    if (!s) return -1;
    Record box(1);
    box.setText(0, std::string(text));
    box.setText(1, std::string(caption));
    // With kBoxIconInformation the kind becomes 0x03000040, the message kind in the high byte and
    // the flags below it.
    return s->message(kMessageUser | flags, box);
}

uint32_t closeHandle(Handle handle) {
    // The entry is destroyed under this lock, so the destructor of a View or Session that ends
    // here must not call back into the handle functions.
    std::lock_guard lock(table().mutex);
    return table().entries.erase(handle) ? kSuccess : kInvalidHandle;
}

size_t openHandleCount() {
    std::lock_guard lock(table().mutex);
    return table().entries.size();
}

}  // namespace quellon::installer
