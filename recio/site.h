// A statement site: one read or write statement in a program's loop, run for every record with
// the same format and items of the same shapes. The site keeps the record plan (plan.h) that
// its first statement found on the format, so that the statements after it take the plan with
// a check of the item shapes instead of a search of the format's plans. The site refers to its
// format, which outlives it. A site belongs to one thread at a time; a copy (a worker's own)
// keeps what was found, which the format's plans never change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recio/format.h"
#include "recio/items.h"

namespace recio {

namespace detail {
struct site_access;
}

class statement_site {
 public:
  explicit statement_site(const format& f) noexcept : f_(&f) {}
  const format& statement_format() const noexcept { return *f_; }

 private:
  friend struct detail::site_access;
  // Statements of more items look their plan up every time.
  static constexpr std::size_t most_items = 8;
  struct shape {
    item_kind kind = item_kind::integer;
    std::uint32_t size = 0;
    std::size_t count = 0;
  };
  const format* f_;
  const void* plan_ = nullptr;          // the plan; null: no plan serves the statement
  std::size_t format_items_ = 0;        // the format's item count when the plan was found
  std::uint8_t found_ = 0;              // 0: nothing yet; 1: for a read; 2: for a write
  std::uint8_t items_ = 0;
  shape shapes_[most_items];
};

}  // namespace recio
