#pragma once
// The module classes of QLTellmar: each a command table run by the frame.
#include "modules/backoffice/frame/module_frame.h"

namespace quellon::modules {

class Login final : public ModuleFrame {
public:
    Login();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

class Lookup final : public ModuleFrame {
public:
    Lookup();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

protected:
    void beforeMatch(CommandKind kind, CommandCall& call) override;
};

class Resources final : public ModuleFrame {
public:
    Resources();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

class Inventory final : public ModuleFrame {
public:
    Inventory();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

class Sales final : public ModuleFrame {
public:
    Sales();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

class Purchases final : public ModuleFrame {
public:
    Purchases();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

}  // namespace quellon::modules
