#include "demo/control/basket_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/os/random.h"

namespace {

// A name or an item as a line of the file holds it: no tab and no line break (neither can be typed into a box).
bool storable(std::string_view s) { return !s.empty() && s.find_first_of("\t\r\n") == std::string_view::npos; }

// An order's key as the order module takes it: capitals and digits, at most 30.
bool plainKey(std::string_view key) {
    return !key.empty() && key.size() <= 30 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// What a key line of the file says of its key.
constexpr std::string_view BasketKey = "basket", SentKey = "sent", EarlierKey = "earlier";

using Millis = std::chrono::milliseconds;

}  // namespace

std::string newOrderKey() { return quellon::os::randomHex(10); }

BasketStore::BasketStore(std::filesystem::path file) : file_(std::move(file)), boot_(quellon::os::machineBoot()) { load(); }

BasketStore& BasketStore::of(const std::filesystem::path& file) {
    static std::mutex m;
    static std::map<std::filesystem::path, std::unique_ptr<BasketStore>> stores;
    std::lock_guard lock(m);
    auto& s = stores[file];
    if (!s) s = std::make_unique<BasketStore>(file);
    return *s;
}

BasketStore::Record* BasketStore::find(std::string_view user) {
    auto it = records_.find(std::string(user));
    return it == records_.end() ? nullptr : &it->second;
}

bool BasketStore::landing(const Sent& s) { return quellon::os::steadyNow() < s.until(); }

BasketStore::Kept BasketStore::basket(std::string_view user) {
    std::lock_guard lock(mutex_);
    const Record* r = find(user);
    if (!r) return {};
    return {r->lines, r->key, r->sent.count(r->key) > 0};
}

void BasketStore::remember(Record& r, const std::string& key) {
    std::erase(r.earlier, key);
    r.earlier.insert(r.earlier.begin(), key);
    if (r.earlier.size() > EarlierKeys) r.earlier.resize(EarlierKeys);
}

BasketStore::Keeping BasketStore::keep(std::string_view user, Basket lines, std::string_view basedOn) {
    if (!storable(user)) return {{}, false};
    std::erase_if(lines, [](const Line& l) { return !storable(l.item) || l.quantity <= 0; });
    std::lock_guard lock(mutex_);
    Record* found = find(user);
    const std::string current = found ? found->key : std::string();
    if (found ? found->lines == lines : lines.empty()) return {current, true};
    // Another browser kept another basket since this one read it: what it kept stands. Or its order is on
    // its way: the change waits for what became of it.
    if (current != basedOn || (found && found->sent.count(current) > 0)) return {current, true, false};
    Record& r = found ? *found : records_[std::string(user)];
    r.lines = std::move(lines);
    r.key = r.lines.empty() ? std::string() : newOrderKey();
    const std::string key = r.key;
    if (r.empty()) records_.erase(std::string(user));
    return {key, save()};
}

BasketStore::Sending BasketStore::sending(std::string_view user, std::string_view key, Time until, const Basket& lines) {
    if (!storable(user) || !plainKey(key)) return {};
    std::lock_guard lock(mutex_);
    Record* found = find(user);
    // Checked with the mark, under one lock: a change of the basket is kept before the mark, and then its
    // order goes not, or after it, and then the change waits for what became of the order.
    if (!found || found->key != key) return {false, true};
    Record& r = *found;
    Sent& s = r.sent[std::string(key)];
    s.waiting.insert(until);
    if (s.lines.empty()) std::copy_if(lines.begin(), lines.end(), std::back_inserter(s.lines), [](const Line& l) {
        return storable(l.item) && l.quantity > 0;
    });
    // The oldest mark makes room; its key stays the user's, for a page that asks after it.
    while (r.sent.size() > SentKeys) {
        auto oldest = std::min_element(r.sent.begin(), r.sent.end(),
                                       [](const auto& a, const auto& b) { return a.second.until() < b.second.until(); });
        remember(r, oldest->first);
        r.sent.erase(oldest);
    }
    return {true, save()};
}

void BasketStore::answered(std::string_view user, std::string_view key, Time until, bool certain) {
    std::lock_guard lock(mutex_);
    Record* r = find(user);
    if (!r) return;
    auto it = r->sent.find(std::string(key));
    if (it == r->sent.end()) return;
    Sent& s = it->second;
    if (auto w = s.waiting.find(until); w != s.waiting.end()) s.waiting.erase(w);
    if (!certain) s.unanswered = std::max(s.unanswered, until);
    answered_.notify_all();
}

bool BasketStore::sent(std::string_view user, std::string_view key) {
    std::lock_guard lock(mutex_);
    const Record* r = find(user);
    return r && r->sent.count(std::string(key)) > 0;
}

bool BasketStore::ordered(std::string_view user, std::string_view key) {
    std::lock_guard lock(mutex_);
    const Record* r = find(user);
    return r && (r->sent.count(std::string(key)) > 0 ||
                 std::find(r->earlier.begin(), r->earlier.end(), key) != r->earlier.end());
}

bool BasketStore::mayLand(std::string_view user, std::string_view key) {
    std::lock_guard lock(mutex_);
    const Record* r = find(user);
    if (!r) return false;
    auto it = r->sent.find(std::string(key));
    return it != r->sent.end() && landing(it->second);
}

void BasketStore::awaitWrites(std::unique_lock<std::mutex>& lock, std::string_view user,
                              const std::function<bool(const std::string&)>& of, Time until) {
    auto waiting = [&] {
        const Record* r = find(user);
        return r && std::any_of(r->sent.begin(), r->sent.end(), [&](const auto& s) { return of(s.first) && !s.second.waiting.empty(); });
    };
    while (waiting() && quellon::os::steadyNow() < until) quellon::os::waitUntil(lock, answered_, until);
}

std::vector<BasketStore::SentOrder> BasketStore::othersSent(std::string_view user, std::string_view key, Time until) {
    std::unique_lock lock(mutex_);
    awaitWrites(lock, user, [&](const std::string& k) { return k != key; }, until);
    std::vector<SentOrder> others;
    if (const Record* r = find(user))
        for (const auto& [k, s] : r->sent)
            if (k != key) others.push_back({k, s.lines});
    return others;
}

void BasketStore::awaitAnswers(std::string_view user, std::string_view key, Time until) {
    std::unique_lock lock(mutex_);
    awaitWrites(lock, user, [&](const std::string& k) { return k == key; }, until);
}

void BasketStore::takeOut(Record& r, const Basket& ordered) {
    Basket left;
    for (Line l : r.lines) {
        for (const Line& o : ordered)
            if (o.item == l.item) l.quantity -= o.quantity;
        if (l.quantity > 0) left.push_back(std::move(l));
    }
    if (left == r.lines) return;
    r.lines = std::move(left);
    r.key = r.lines.empty() ? std::string() : newOrderKey();
}

bool BasketStore::settle(std::string_view user, std::string_view key, bool placed) {
    std::lock_guard lock(mutex_);
    Record* r = find(user);
    if (!r) return true;
    auto it = r->sent.find(std::string(key));
    if (!placed) {
        if (it == r->sent.end() || landing(it->second)) return true;
        r->sent.erase(it);
    } else {
        const bool known = it != r->sent.end() && !it->second.lines.empty();
        if (known) takeOut(*r, it->second.lines);
        else if (r->key == key) r->lines.clear(), r->key.clear();
        if (it != r->sent.end()) r->sent.erase(it);
        remember(*r, std::string(key));
    }
    answered_.notify_all();
    return save();
}

bool BasketStore::holds(std::string_view user, std::string_view key) {
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    const Record* r = find(user);
    if (!r) return false;
    return r->key == key || r->sent.count(std::string(key)) > 0 ||
           std::find(r->earlier.begin(), r->earlier.end(), key) != r->earlier.end();
}

// One line per basket line: user, item and quantity, separated by tabs. Then a line per key:
// user, an empty item, the key and what it is (the kept basket's; an order's sent, with until when
// its write may land, on the steady clock of the machine's boot named; an earlier order's, newest
// first). Then the lines of each order sent: user, item, quantity and the key. A basket without a
// key line (a file of before keys) gets a key of its own; a sent key of a file of before times, or
// of another boot, may land no more.
void BasketStore::load() {
    if (file_.empty()) return;
    std::ifstream in(file_);
    std::string line;
    std::map<std::pair<std::string, std::string>, Basket> sentLines;  // by user and key
    while (std::getline(in, line)) {
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        const std::string user = line.substr(0, a);
        const std::string_view rest = std::string_view(line).substr(b + 1);
        if (b == a + 1) {
            const size_t c = rest.find('\t'), d = c == std::string_view::npos ? c : rest.find('\t', c + 1);
            const std::string_view key = rest.substr(0, c);
            const std::string_view role = c == std::string_view::npos ? "" : rest.substr(c + 1, d == std::string_view::npos ? d : d - c - 1);
            if (!plainKey(key)) continue;
            Record& r = records_[user];
            if (role == EarlierKey) {
                if (r.earlier.size() < EarlierKeys) r.earlier.emplace_back(key);
            } else if (role == BasketKey) {
                r.key = key;
            } else if (role == SentKey) {
                // A file of before held the kept basket's key under this role alone.
                if (r.key.empty()) r.key = key;
                Sent& s = r.sent[std::string(key)];
                const std::string_view when = d == std::string_view::npos ? "" : rest.substr(d + 1);
                const size_t space = when.find(' ');
                int64_t ms = 0;
                if (space != std::string_view::npos && when.substr(space + 1) == boot_ &&
                    std::from_chars(when.data(), when.data() + space, ms).ptr == when.data() + space)
                    s.unanswered = Time(std::chrono::duration_cast<Time::duration>(Millis(ms)));
            }
            continue;
        }
        const size_t c = rest.find('\t');
        const std::string_view number = rest.substr(0, c);
        int32_t quantity = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), quantity).ptr != number.data() + number.size() ||
            quantity <= 0)
            continue;
        Line l{line.substr(a + 1, b - a - 1), quantity};
        if (c == std::string_view::npos) records_[user].lines.push_back(std::move(l));
        else sentLines[{user, std::string(rest.substr(c + 1))}].push_back(std::move(l));
    }
    for (auto& [whose, lines] : sentLines)
        if (Record* r = find(whose.first))
            if (auto s = r->sent.find(whose.second); s != r->sent.end()) s->second.lines = std::move(lines);
    for (auto it = records_.begin(); it != records_.end();) {
        Record& r = it->second;
        if (r.lines.empty()) r.key.clear();
        else if (r.key.empty()) r.key = newOrderKey();
        it = r.empty() ? records_.erase(it) : std::next(it);
    }
}

bool BasketStore::save() {
    if (file_.empty()) return true;
    std::filesystem::path fresh = file_;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        for (const auto& [user, r] : records_) {
            for (const Line& l : r.lines) out << user << '\t' << l.item << '\t' << l.quantity << '\n';
            if (!r.key.empty()) out << user << "\t\t" << r.key << '\t' << BasketKey << '\n';
            for (const auto& [key, s] : r.sent)
                out << user << "\t\t" << key << '\t' << SentKey << '\t'
                    << std::chrono::ceil<Millis>(s.until().time_since_epoch()).count() << ' ' << boot_ << '\n';
            for (const std::string& key : r.earlier) out << user << "\t\t" << key << '\t' << EarlierKey << '\n';
            for (const auto& [key, s] : r.sent)
                for (const Line& l : s.lines) out << user << '\t' << l.item << '\t' << l.quantity << '\t' << key << '\n';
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
