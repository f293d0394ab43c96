// The console units: 5, 6, 0 and star read and write the console while no file is connected
// under them. Their record sink and source belong to the run (run_state).
#pragma once

#include <string>
#include <string_view>

#include "recio/files.h"

namespace recio::detail {

// Whether unit u is one of the console's units when nothing is connected under it.
constexpr bool is_console_unit(unit u) { return u == 5 || u == 6 || u == 0 || u == star; }

// The console as a text destination: records with carriage control, under the console's
// line state.
class console_sink final : public record_sink {
 public:
  void put_record(std::string_view record, bool keep_line) override;
  std::string_view name() const override { return "CON"; }
};

// The console as a text origin: the lines of standard input.
class console_source final : public record_source {
 public:
  void begin_statement() override;
  bool get_record(std::string& record) override;
  void end_statement() override;
  std::string_view name() const override { return "CON"; }
  std::int64_t records_read() const override;
};

}  // namespace recio::detail
