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

// What the statistics of the last document read keep for its amount in
// local currency: its date, currency code and factor. Kept between calls.
struct DocumentContext {
    Variant DocDate;
    std::string CurrencyCode;
    double CurrencyFactor = 0;
};

// A module of sales or purchase documents.
class DocumentModule : public ModuleFrame {
public:
    using ModuleFrame::ModuleFrame;
    DocumentContext documentContext;
};

class Sales final : public DocumentModule {
public:
    Sales();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

class Purchases final : public DocumentModule {
public:
    Purchases();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

}  // namespace quellon::modules
