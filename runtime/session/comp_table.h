#pragma once
// TCompTable: every component object of a session, in the order created.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/session/component_view.h"

class TCompTable {
public:
    // Logs through the global objects' log manager: (level, source, text).
    using Logger = std::function<void(int32_t, const std::string&, const std::string&)>;
    explicit TCompTable(Logger log) : log_(std::move(log)) {}
    ~TCompTable();

    void setGlobalObjects(const quellon::Variant& globals) { globals_ = globals; }
    const quellon::Variant& globalObjects() const { return globals_; }

    // The view of an existing entry: with single, the first single entry whose
    // registered path ends in the same segment; otherwise the entry of that path.
    TComponentView* find(const std::string& path, bool single) const;
    // Creates the wrapper (and so the component) and gives the view's handle.
    int32_t add(TComponentView* view, const quellon::Variant& params, bool single, const std::string& progId);
    TQApComponent* wrapper(int32_t handle) const { return entries_[static_cast<size_t>(handle)].wrapper.get(); }
    size_t size() const { return entries_.size(); }

    // Gives every component RELEASE_COMPONENT and drops it, in table order.
    void releaseAll();

private:
    struct Entry {
        std::string key;  // counter, "#", registered path
        std::string registeredPath;
        std::unique_ptr<TQApComponent> wrapper;
    };
    Logger log_;
    int32_t counter_ = 0;
    std::vector<Entry> entries_;
    quellon::Variant globals_;
};
