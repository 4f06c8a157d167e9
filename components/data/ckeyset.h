#pragma once
// TCKeySet: the ordered record keys of an ERP command, divided into pages; it
// keeps the current page and key and tells its viewers (the browse, the
// detail) of every change. Whatever drives the page loads it; it never loads
// by itself.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "components/data/data_component.h"
#include "components/data/data_faces.h"

class TCKeySet final : public TDataComponent, public IKeySetPage {
public:
    TCKeySet();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override;

    std::string commandName() const { return commandName_; }
    void setCommandName(const std::string& name);
    quellon::Variant commandParameters() const { return params_; }
    void setCommandParameters(const quellon::Variant& params) { params_ = params; }
    int32_t pageSize() const { return pageSize_; }
    void setPageSize(int32_t size);
    int32_t pageIndex() const override { return pageIndex_; }
    int32_t pageCount() const { return pageCount_; }
    int32_t keyCount() const { return high_ - low_ + 1; }
    int32_t keyIndex() const { return keyIndex_ - low_ + 1; }
    void setKeyIndex(int32_t position);

    bool gotoNextKey();
    bool gotoPrevKey();
    bool gotoNextPage();
    bool gotoPrevPage();
    bool gotoFirstKey();
    bool gotoLastKey();
    bool gotoFirstPage();
    bool gotoLastPage();
    bool isPrevKey() const { return keyIndex_ > low_; }
    bool isNextKey() const { return keyIndex_ < high_; }
    bool isPrevPage() const { return pageIndex_ > 1; }
    bool isNextPage() const { return pageIndex_ < pageCount_; }

    quellon::Variant getCurPage() const;
    // The keys getCurPage answers, read in place; nullopt where it answers Empty.
    // Valid until the key set changes.
    std::optional<std::span<const quellon::Variant>> curPageKeys() const override;
    quellon::Variant getCurKey() const;
    void load();
    void fillKeySet(const quellon::Variant& keys);
    bool isEmpty() const;
    void clear();
    void registerViewer(const quellon::Variant& viewer);
    int32_t getIndexOfKey(const quellon::Variant& key) const;
    std::string toString() const;

    // Neither repeats: the count is none and a repeat's index is let go.
    int32_t repeatCount() const override { return 0; }
    void ignoreRepeatCount(int32_t) {}
    std::string noRepeatIndex() const { return {}; }
    void setRepeatIndex(const std::string&) override {}

private:
    // Takes the keys as given; counts pages when they are a list.
    void adopt(const quellon::Variant& keys);
    void updateViewers();
    // A move happened: tell the viewers, then the receiver.
    void moved();
    void moveTo(int32_t page, int64_t key);
    // The page size that divides: a size below 1 stands for the whole list.
    int64_t dividingSize() const;
    // The first key of a page, kept inside the keys.
    int64_t firstKeyOf(int64_t page) const;
    int32_t pageOfKey(int64_t key) const;

    quellon::Variant moduleHost_;
    std::string commandName_;
    quellon::Variant params_;
    quellon::Variant keys_;
    int32_t pageSize_ = 0;
    int32_t pageIndex_ = 0;
    int32_t keyIndex_ = 0;
    int32_t low_ = 1, high_ = 0;
    int32_t pageCount_ = 0;
    quellon::Variant viewers_;
};
