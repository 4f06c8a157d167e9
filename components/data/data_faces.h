#pragma once
// The faces through which the data components call one another at every
// cell of every row, each with its adapter for a component that answers
// them only by name (another process's, or a class of another library).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/automation/api.h"
#include "platform/automation/link.h"

// What a cell reads its value from: the row above it, the browse above the row.
class QUELLON_API IBindValues {
public:
    virtual quellon::Variant getBindValue(const std::string& bindKey, int32_t row) = 0;

protected:
    ~IBindValues() = default;
};

template <>
class quellon::ByName<IBindValues> final : public IBindValues {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    quellon::Variant getBindValue(const std::string& bindKey, int32_t row) override {
        return o_.call("getBindValue", {bindKey, row});
    }

private:
    quellon::Object& o_;
};

// A header cell as its column's value cells read and set its settings.
class QUELLON_API ICellColumn {
public:
    virtual std::string messageReceiver() = 0;
    virtual void setMessageReceiver(const std::string& receiver) = 0;
    virtual bool visible() = 0;
    virtual void setVisible(bool v) = 0;
    virtual std::string bindKey() = 0;
    virtual void setBindKey(const std::string& key) = 0;
    virtual std::string accessLevelFormat() = 0;
    virtual void setAccessLevelFormat(const std::string& format) = 0;
    // Whether accessLevelFormat is not empty.
    virtual bool hasAccessLevels() = 0;
    virtual std::string format() = 0;
    virtual void setFormat(const std::string& format) = 0;
    virtual void setUserComponent(const quellon::Variant& user) = 0;

protected:
    ~ICellColumn() = default;
};

template <>
class quellon::ByName<ICellColumn> final : public ICellColumn {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    std::string messageReceiver() override { return o_.get("messageReceiver").toText(); }
    void setMessageReceiver(const std::string& receiver) override { o_.put("messageReceiver", receiver); }
    bool visible() override { return o_.get("visible").toBool(); }
    void setVisible(bool v) override { o_.put("visible", v); }
    std::string bindKey() override { return o_.get("bindKey").toText(); }
    void setBindKey(const std::string& key) override { o_.put("bindKey", key); }
    std::string accessLevelFormat() override { return o_.get("accessLevelFormat").toText(); }
    void setAccessLevelFormat(const std::string& format) override { o_.put("accessLevelFormat", format); }
    bool hasAccessLevels() override { return !accessLevelFormat().empty(); }
    std::string format() override { return o_.get("format").toText(); }
    void setFormat(const std::string& format) override { o_.put("format", format); }
    void setUserComponent(const quellon::Variant& user) override { o_.call("setUser", {user}); }

private:
    quellon::Object& o_;
};

// A key set's current page, as a browse loads it.
class QUELLON_API IKeySetPage {
public:
    // The keys getCurPage answers; nullopt where it answers Empty. Valid
    // until the key set changes or the next call.
    virtual std::optional<std::span<const quellon::Variant>> curPageKeys() const = 0;
    virtual int32_t pageIndex() const = 0;

protected:
    ~IKeySetPage() = default;
};

// The page is asked for by name each time and kept until the next time; an
// answer of other than one dimension fails as reading its keys by index does.
template <>
class quellon::ByName<IKeySetPage> final : public IKeySetPage {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    std::optional<std::span<const quellon::Variant>> curPageKeys() const override {
        page_ = o_.call("getCurPage");
        if (!page_.isArray()) return std::nullopt;
        const quellon::SafeArray& keys = page_.array();
        if (keys.dims() != 1) static_cast<void>(keys.at(keys.lbound(1)));
        return std::span<const quellon::Variant>(keys.elements());
    }
    int32_t pageIndex() const override { return o_.get("pageIndex").toI4(); }

private:
    quellon::Object& o_;
    mutable quellon::Variant page_;
};
