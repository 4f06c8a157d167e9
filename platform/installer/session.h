#pragma once
// What a running installation offers its custom actions. The installer
// (outside/installer) implements it; the actions reach it only through the
// handle functions of installer.h.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/api.h"
#include "platform/installer/record.h"

namespace quellon::installer {

// A query on the package's tables, run once, read row by row.
class QUELLON_API View {
public:
    virtual ~View();
    virtual uint32_t execute() = 0;
    // A row, or nothing with ERROR_NO_MORE_ITEMS (or another code) in `error`.
    virtual std::optional<Record> fetch(uint32_t& error) = 0;
};

class QUELLON_API Session {
public:
    virtual ~Session();
    // Unset properties read as the empty text; setting the empty text removes one.
    virtual std::string property(std::string_view name) = 0;
    virtual uint32_t setProperty(std::string_view name, std::string_view value) = 0;
    // A view of the package database, or nothing with the error code.
    virtual std::unique_ptr<View> openView(std::string_view query, uint32_t& error) = 0;
    virtual uint32_t doAction(std::string_view action) = 0;
    // Messages: the kind (high byte) and its box flags; the answer (IDOK, …).
    virtual int32_t message(uint32_t kind, const Record& record) = 0;
    virtual bool mode(uint32_t runMode) = 0;
};

}  // namespace quellon::installer
