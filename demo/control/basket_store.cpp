#include "demo/control/basket_store.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/os/random.h"
#include "platform/text/casefold.h"

namespace {

std::string userKey(std::string_view user) { return quellon::text::foldCase(quellon::text::trimSpaces(user)); }

// A name or an item as a line of the file holds it: no tab and no line break (neither can be typed into a box).
bool storable(std::string_view s) { return !s.empty() && s.find_first_of("\t\r\n") == std::string_view::npos; }

// An order's key as the order module takes it: capitals and digits, at most 30.
bool plainKey(std::string_view key) {
    return !key.empty() && key.size() <= 30 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// What a key line of the file says of its key.
constexpr std::string_view BasketKey = "basket", SentKey = "sent", EarlierKey = "earlier";

}  // namespace

std::string newOrderKey() { return quellon::os::randomHex(10); }

BasketStore::BasketStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

BasketStore& BasketStore::of(const std::filesystem::path& file) {
    static std::mutex m;
    static std::map<std::filesystem::path, std::unique_ptr<BasketStore>> stores;
    std::lock_guard lock(m);
    auto& s = stores[file];
    if (!s) s = std::make_unique<BasketStore>(file);
    return *s;
}

BasketStore::Kept BasketStore::basket(std::string_view user) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(userKey(user));
    return it == records_.end() ? Kept{} : it->second.basket;
}

void BasketStore::remember(Record& r, const std::string& key) {
    std::erase(r.earlier, key);
    r.earlier.insert(r.earlier.begin(), key);
    if (r.earlier.size() > EarlierKeys) r.earlier.resize(EarlierKeys);
}

bool BasketStore::keep(std::string_view user, Basket lines) {
    const std::string name = userKey(user);
    if (!storable(name)) return false;
    std::erase_if(lines, [](const Line& l) { return !storable(l.item) || l.quantity <= 0; });
    std::lock_guard lock(mutex_);
    auto it = records_.find(name);
    if (it == records_.end() ? lines.empty() : it->second.basket.lines == lines) return true;
    Record& r = records_[name];
    // The order sent of the lines before may be in the ERP: a page of it may still ask.
    if (r.basket.sent) remember(r, r.basket.key);
    r.basket = {std::move(lines), std::string(), false};
    if (!r.basket.lines.empty()) r.basket.key = newOrderKey();
    if (r.basket.lines.empty() && r.earlier.empty()) records_.erase(name);
    return save();
}

bool BasketStore::sending(std::string_view user, std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(userKey(user));
    if (it == records_.end() || it->second.basket.key != key) return true;
    if (std::exchange(it->second.basket.sent, true)) return true;
    return save();
}

bool BasketStore::settle(std::string_view user, std::string_view key, bool placed) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(userKey(user));
    if (it == records_.end()) return true;
    Record& r = it->second;
    const bool ofBasket = r.basket.key == key;
    if (!placed) {
        if (!ofBasket || !std::exchange(r.basket.sent, false)) return true;
    } else {
        remember(r, std::string(key));
        if (ofBasket) r.basket = {};
    }
    return save();
}

bool BasketStore::holds(std::string_view user, std::string_view key) {
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    auto it = records_.find(userKey(user));
    if (it == records_.end()) return false;
    const Record& r = it->second;
    return r.basket.key == key || std::find(r.earlier.begin(), r.earlier.end(), key) != r.earlier.end();
}

// One line per basket line: user, item and quantity, separated by tabs. Then a line per key:
// user, an empty item, the key and what it is (the basket's, the basket's with its order sent,
// an earlier order's, newest first). A basket without a key line (a file of before keys) gets
// a key of its own.
void BasketStore::load() {
    if (file_.empty()) return;
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        const std::string user = line.substr(0, a);
        const std::string_view rest = std::string_view(line).substr(b + 1);
        if (b == a + 1) {
            const size_t c = rest.find('\t');
            const std::string_view key = rest.substr(0, c), role = c == std::string_view::npos ? "" : rest.substr(c + 1);
            if (!plainKey(key)) continue;
            Record& r = records_[user];
            if (role == EarlierKey) {
                if (r.earlier.size() < EarlierKeys) r.earlier.emplace_back(key);
            } else if (role == BasketKey || role == SentKey) {
                r.basket.key = key;
                r.basket.sent = role == SentKey;
            }
            continue;
        }
        int32_t quantity = 0;
        if (std::from_chars(rest.data(), rest.data() + rest.size(), quantity).ptr != rest.data() + rest.size() || quantity <= 0)
            continue;
        records_[user].basket.lines.push_back({line.substr(a + 1, b - a - 1), quantity});
    }
    for (auto it = records_.begin(); it != records_.end();) {
        Kept& k = it->second.basket;
        if (k.lines.empty()) k = {};
        else if (k.key.empty()) k.key = newOrderKey();
        it = k.lines.empty() && it->second.earlier.empty() ? records_.erase(it) : std::next(it);
    }
}

bool BasketStore::save() {
    if (file_.empty()) return true;
    std::filesystem::path fresh = file_;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        for (const auto& [user, r] : records_) {
            for (const Line& l : r.basket.lines) out << user << '\t' << l.item << '\t' << l.quantity << '\n';
            if (!r.basket.key.empty())
                out << user << "\t\t" << r.basket.key << '\t' << (r.basket.sent ? SentKey : BasketKey) << '\n';
            for (const std::string& key : r.earlier) out << user << "\t\t" << key << '\t' << EarlierKey << '\n';
        }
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
