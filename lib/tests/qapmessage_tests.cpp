/*
 * Checks the message object through both its late-bound interface (get, call) and its direct
 * accessors: the blank state, then what init stores and which references it holds.
 */
#include <gtest/gtest.h>

#include "lib/htable.h"
#include "lib/qapmessage.h"

using quellon::Variant;

TEST(QApMessage, NewMessageIsBlank) {
    quellon::Ref<TQApMessage> m = quellon::make<TQApMessage>();
    EXPECT_EQ(m->get("id"), Variant(0));
    EXPECT_EQ(m->get("flags"), Variant(0));
    EXPECT_EQ(m->get("receiver"), Variant(""));
    // Unset objects must read as an empty Variant, unlike the receiver, which starts as an empty
    // string.
    EXPECT_TRUE(m->get("sender").isEmpty());
    EXPECT_TRUE(m->get("data").isEmpty());
}

TEST(QApMessage, InitStoresFieldsAndHoldsObjects) {
    quellon::Ref<TQApMessage> m = quellon::make<TQApMessage>();
    quellon::Ref<THTable> table = quellon::make<THTable>();
    quellon::Ref<THTable> sender = quellon::make<THTable>();
    Variant senderVar = sender;
    m->call("init", {40, Variant::byRef(senderVar), "main.edit", 1, table});
    EXPECT_EQ(m->id(), 40);
    EXPECT_EQ(m->receiver(), "main.edit");
    EXPECT_EQ(m->flags(), 1);
    EXPECT_EQ(m->data().object().get(), static_cast<quellon::Object*>(table.get()));  // the same table, not a copy
    EXPECT_EQ(m->sender().object().get(), static_cast<quellon::Object*>(sender.get()));
    // One reference is the local variable, the other the message's data.
    EXPECT_EQ(table->getRefCount(), 2);
    m->init(1, Variant(), "", 0, Variant());
    // A second init replaces the data, which must give up the message's reference to the table.
    EXPECT_EQ(table->getRefCount(), 1);
}
