#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/ftable.h"
#include "lib/htable.h"
#include "lib/http_views.h"
#include "lib/qapmessage.h"
#include "platform/automation/link.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::Link;
using quellon::Variant;

namespace {

using Trace = std::vector<std::string>;

std::string shown(const Variant& v) {
    const Variant& d = v.deref();
    if (d.isEmpty()) return "<empty>";
    if (d.isArray()) {
        std::string s = "[";
        for (const Variant& e : d.array().elements()) s += shown(e) + ";";
        return s + "]";
    }
    return d.isObject() ? "<object>" : d.toText();
}

// The same calls through a link to the object, and through a link to it as
// another process's proxy offers it, write down the same answers.
struct Case {
    const char* face;
    std::function<Variant()> make;
    std::function<void(const Variant&, Trace&, bool& early)> calls;
};

template <class I>
void through(const Variant& v, bool& early, const std::function<void(I&)>& calls) {
    Link<I> link(v);
    early = link.early();
    calls(*link);
}

Variant fieldNames() { return quellon::makeArray({"No", "Name", "Qty"}); }

}  // namespace

TEST(LibFacesByName, AnswerAsTheObjectsOwnFaces) {
    const Case cases[] = {
        {"IHTable", [] { return Variant(quellon::make<THTable>()); },
         [](const Variant& v, Trace& t, bool& early) {
             through<IHTable>(v, early, [&](IHTable& h) {
                 h.add("a", 1);
                 h.add("B", "x");
                 h.add("a", 2);
                 t.push_back(shown(h.getValueByKey("b")));
                 t.push_back(shown(h.getValueByKey("A")));
                 t.push_back(std::to_string(h.count()));
                 t.push_back(h.getKeyByIndex(1));
                 t.push_back(shown(h.getValueByIndex(0)));
                 t.push_back(h.getKeyByIndex(7));
                 t.push_back(std::to_string(h.isAnyError()) + h.getErrorList());
                 h.deleteValueByKey("a");
                 t.push_back(std::to_string(h.count()));
                 h.deleteValueByIndex(0);
                 h.add("c", 3);
                 t.push_back(h.getKeyByIndex(0));
                 h.clear();
                 t.push_back(std::to_string(h.count()));
             });
         }},
        {"ITableBulk", [] { return Variant(quellon::make<THTable>()); },
         [](const Variant& v, Trace& t, bool& early) {
             quellon::objectOf(v).call("add", {"first", 1});
             quellon::objectOf(v).call("add", {"Second", 2});
             through<ITableBulk>(v, early, [&](ITableBulk& b) {
                 b.reserve(10, 40);
                 b.prefetch("first");
                 t.push_back(std::string(b.keyAt(1)));
                 t.push_back(std::string(b.keyAt(0)));
                 // The copy is a table of its own: what it is told stays with it.
                 quellon::Ref<quellon::Object> copy = b.copy();
                 copy->call("add", {"first", 9});
                 copy->call("add", {"third", 3});
                 t.push_back(shown(copy->call("getValueByKey", {"FIRST"})) + shown(copy->call("getKeyByIndex", {1})) +
                             shown(copy->call("count")));
             });
             t.push_back(shown(quellon::objectOf(v).call("count")) +
                         shown(quellon::objectOf(v).call("getValueByKey", {"first"})));
         }},
        {"IQApMessage", [] { return Variant(quellon::make<TQApMessage>()); },
         [](const Variant& v, Trace& t, bool& early) {
             through<IQApMessage>(v, early, [&](IQApMessage& m) {
                 m.init(420, Variant(), "main.grid", 1, "page 2");
                 t.push_back(std::to_string(m.id()) + m.receiver() + std::to_string(m.flags()));
                 t.push_back(shown(m.data()) + shown(m.sender()));
             });
         }},
        {"IHTTPRequest", [] { return Variant(quellon::make<THTTPRequest>()); },
         [](const Variant& v, Trace& t, bool& early) {
             through<IHTTPRequest>(v, early, [&](IHTTPRequest& r) {
                 std::vector<Variant> items(IHTTPRequest::Size);
                 items[IHTTPRequest::ContentFields] = "fields";
                 items[IHTTPRequest::Host] = "example.org";
                 r.setData(quellon::makeArray(std::move(items)));
                 t.push_back(shown(r.item(IHTTPRequest::ContentFields)) + shown(r.item(IHTTPRequest::Host)));
                 r.setItem(IHTTPRequest::Query, "a=1");
                 r.setItem(IHTTPRequest::UserAgent, "agent");
                 t.push_back(shown(r.data()));
                 t.push_back(shown(r.item(IHTTPRequest::PathInfo)));
                 try {
                     r.item(IHTTPRequest::Size);
                 } catch (const quellon::AutomationError& e) {
                     t.push_back("failed " + std::to_string(e.code()));
                 }
             });
         }},
        {"IFTable", [] { return Variant(quellon::make<TFTable>()); },
         [](const Variant& v, Trace& t, bool& early) {
             through<IFTable>(v, early, [&](IFTable& f) {
                 f.add(quellon::makeArray({"lost"}));  // before the columns: an error
                 f.defineColumns(fieldNames());
                 f.defineKey("No");
                 f.add(quellon::makeArray({"K1", "Bolts", 5}));
                 f.add(quellon::makeArray({"K2", "Nuts", 7}));
                 Variant row = f.newRow(3);
                 row.mutableArray().at(1) = "K3";
                 f.add(row);
                 t.push_back(std::to_string(f.count()) + "/" + std::to_string(f.columnCount()) + f.getColNameByIndex(2));
                 t.push_back(shown(f.getFieldByKey("K2", "name")) + shown(f.getFieldByIndex(0, "QTY")));
                 const int32_t name = f.columnIndex("NAME");
                 t.push_back(std::to_string(name) + std::to_string(f.columnIndex("none")));
                 // Null stands for Empty.
                 for (int32_t i : {0, 2, 9}) {
                     const Variant* field = f.fieldAt(i, name);
                     t.push_back(field ? shown(*field) : "<empty>");
                 }
                 t.push_back(f.fieldAt(0, -1) ? "field" : "<empty>");
                 f.setFieldByIndex(1, "Qty", 70);
                 f.setFieldByKey("K1", "Name", "Screws");
                 t.push_back(shown(f.getFieldByIndex(1, "qty")) + shown(f.getFieldByKey("K1", "name")));
                 f.deleteByIndex(0);
                 f.deleteByKey("K3");
                 t.push_back(std::to_string(f.count()) + f.getColNameByIndex(5));
                 t.push_back(std::to_string(f.isAnyError()) + f.getErrorList());
                 f.clear();
                 f.fillFromStrings("A;B\r\n1;2");
                 t.push_back(std::to_string(f.count()) + shown(f.getFieldByIndex(0, "B")));
             });
         }},
    };
    for (const Case& c : cases) {
        Trace own, byName;
        bool ownEarly = false, byNameEarly = true;
        c.calls(c.make(), own, ownEarly);
        c.calls(Variant(quellon::make<quellon::doubles::ByNameOnly>(c.make().object())), byName, byNameEarly);
        EXPECT_TRUE(ownEarly) << c.face;
        EXPECT_FALSE(byNameEarly) << c.face;
        EXPECT_GE(own.size(), 2u) << c.face;
        EXPECT_EQ(own, byName) << c.face;
    }
}

// The adapters that keep an answer until their next call: what one copy of
// a link answered stays while another copy of it is called.
TEST(LibFacesByName, AnAnswerThroughOneCopyOfALinkSurvivesCallsThroughAnother) {
    auto table = quellon::make<THTable>();
    table->add("first", 1);
    table->add("second", 2);
    const Link<ITableBulk> bulk{Variant(quellon::make<quellon::doubles::ByNameOnly>(table))};
    const Link<ITableBulk> bulkCopy = bulk;
    const std::string_view key = bulk->keyAt(0);
    EXPECT_EQ(bulkCopy->keyAt(1), "second");
    EXPECT_EQ(key, "first");

    auto fields = quellon::make<TFTable>();
    fields->defineColumns(quellon::makeArray({"Item", "Qty"}));
    fields->add(quellon::makeArray({"A1", 5}));
    fields->add(quellon::makeArray({"B2", 7}));
    const Link<IFTable> rows{Variant(quellon::make<quellon::doubles::ByNameOnly>(fields))};
    const Link<IFTable> rowsCopy = rows;
    const Variant* qty = rows->fieldAt(0, 1);
    ASSERT_NE(rowsCopy->fieldAt(1, 1), nullptr);
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(*qty, Variant(5));
}
