#pragma once
// The result of one statement: rows affected and the last insert id.
#include <cstdint>
#include <ranges>

namespace vorn_mysql::query_result {

struct MySqlQueryResult {
  std::uint64_t rows_affected = 0;
  std::uint64_t last_insert_id = 0;

  // Sums the rows affected; the last item's insert id wins, even when it is 0.
  template <std::ranges::input_range R>
  void extend(R&& results) {
    for (const MySqlQueryResult& r : results) extend(r);
  }
  // The same with one result (the core's execute extends by each in turn).
  void extend(const MySqlQueryResult& r) {
    rows_affected += r.rows_affected;
    last_insert_id = r.last_insert_id;
  }

  bool operator==(const MySqlQueryResult&) const = default;
};

}  // namespace vorn_mysql::query_result
