#pragma once
// StatementCache<V>: the prepared statements of one connection, keyed by SQL text, in
// least-recently-used order, with a fixed capacity. Capacity 0 disables it (callers test
// is_enabled() and then neither look up nor insert). It never holds more than `capacity`
// entries once an operation returns; insert() hands back the value that left the cache so
// the caller can close that statement on the server.
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vorn_core::common::statement_cache {

template <class V>
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}

  // Entries are linked into the map by iterator, so the cache is not copyable.
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  StatementCache(StatementCache&&) = default;
  StatementCache& operator=(StatementCache&&) = default;

  bool is_enabled() const { return capacity_ != 0; }
  std::size_t len() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }

  // The value for `sql`, made the most recently used; null when absent.
  V* get_mut(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return &it->second->second;
  }

  // Does not change the order.
  bool contains_key(std::string_view sql) const { return index_.find(sql) != index_.end(); }

  // Inserts as the most recently used entry. Returns the value evicted to make room (a new
  // key into a full cache) or the value replaced (a key already present), else none.
  std::optional<V> insert(std::string_view sql, V value) {
    std::optional<V> out;
    auto existing = index_.find(sql);
    if (existing == index_.end() && order_.size() == capacity_) {
      out = remove_lru();
    } else if (existing != index_.end()) {
      out = std::move(existing->second->second);
      order_.erase(existing->second);
      index_.erase(existing);
    }
    order_.emplace_back(std::string(sql), std::move(value));
    auto last = std::prev(order_.end());
    index_.emplace(std::string_view(last->first), last);
    if (order_.size() > capacity_) (void)remove_lru();  // capacity 0: drop it again
    return out;
  }

  // Removes the least recently used entry and returns its value; none when empty.
  std::optional<V> remove_lru() {
    if (order_.empty()) return std::nullopt;
    auto& front = order_.front();
    std::optional<V> out(std::move(front.second));
    index_.erase(std::string_view(front.first));
    order_.pop_front();
    return out;
  }

 private:
  using Entry = std::pair<std::string, V>;
  // Keys of index_ view the strings owned by order_'s entries (list nodes never move).
  std::list<Entry> order_;
  std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
  std::size_t capacity_;
};

}  // namespace vorn_core::common::statement_cache
