/*
 * Builds the shared tables for tests through the class's own factory and its "add" member, called
 * by name.
 */
#include "wizard/contract/tests/wizard_fixture.h"

#include "lib/htable.h"

namespace quellon::wizard::testing {

Variant table(std::initializer_list<std::pair<std::string, Variant>> entries) {
    Ref<Object> t = THTable::staticClassInfo().createInstance();
    for (const auto& [k, v] : entries) t->call("add", {k, v});
    return Variant(t);
}

}  // namespace quellon::wizard::testing
