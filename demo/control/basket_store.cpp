#include "demo/control/basket_store.h"

#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "platform/text/casefold.h"

namespace {

std::string userKey(std::string_view user) { return quellon::text::foldCase(quellon::text::trimSpaces(user)); }

// A name or an item as a line of the file holds it: no tab and no line break (neither can be typed into a box).
bool storable(std::string_view s) { return !s.empty() && s.find_first_of("\t\r\n") == std::string_view::npos; }

}  // namespace

BasketStore::BasketStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

BasketStore& BasketStore::of(const std::filesystem::path& file) {
    static std::mutex m;
    static std::map<std::filesystem::path, std::unique_ptr<BasketStore>> stores;
    std::lock_guard lock(m);
    auto& s = stores[file];
    if (!s) s = std::make_unique<BasketStore>(file);
    return *s;
}

BasketStore::Basket BasketStore::basket(std::string_view user) {
    std::lock_guard lock(mutex_);
    auto it = baskets_.find(userKey(user));
    return it == baskets_.end() ? Basket{} : it->second;
}

bool BasketStore::keep(std::string_view user, Basket lines) {
    const std::string key = userKey(user);
    if (!storable(key)) return false;
    std::erase_if(lines, [](const Line& l) { return !storable(l.item) || l.quantity <= 0; });
    std::lock_guard lock(mutex_);
    auto it = baskets_.find(key);
    if (lines.empty()) {
        if (it == baskets_.end()) return true;
        baskets_.erase(it);
    } else if (it != baskets_.end() && it->second == lines) {
        return true;
    } else {
        baskets_[key] = std::move(lines);
    }
    return save();
}

// One line per basket line: user, item and quantity, separated by tabs.
void BasketStore::load() {
    if (file_.empty()) return;
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        int32_t quantity = 0;
        const char* end = line.data() + line.size();
        if (std::from_chars(line.data() + b + 1, end, quantity).ptr != end || quantity <= 0) continue;
        baskets_[line.substr(0, a)].push_back({line.substr(a + 1, b - a - 1), quantity});
    }
}

bool BasketStore::save() {
    if (file_.empty()) return true;
    std::filesystem::path fresh = file_;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        for (const auto& [user, lines] : baskets_)
            for (const Line& l : lines) out << user << '\t' << l.item << '\t' << l.quantity << '\n';
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(fresh, file_, ec);
    return !ec;
}

RestoredBasket restoreBasket(const BasketStore::Basket& kept, const std::function<bool(const std::string&)>& sold,
                             const std::function<std::optional<int32_t>(const std::string&)>& stock) {
    RestoredBasket r;
    for (const BasketStore::Line& l : kept) {
        if (!sold(l.item)) {
            r.gone.push_back(l.item);
            continue;
        }
        // A stock that cannot be read holds nothing back: the add and the order check it again.
        const std::optional<int32_t> inStock = stock(l.item);
        if (inStock && *inStock <= 0) {
            r.gone.push_back(l.item);
            continue;
        }
        BasketStore::Line line = l;
        if (inStock && *inStock < l.quantity) {
            line.quantity = *inStock;
            r.capped.push_back(l.item);
        }
        r.lines.push_back(std::move(line));
    }
    return r;
}
