// Connections: the console units and (to come) file connections.
#include "recio/files.h"

#include <string>

#include "recio/console.h"
#include "recio/errors.h"

namespace recio {
namespace {

class console_sink final : public detail::record_sink {
 public:
  void put_record(std::string_view record, bool keep_line) override {
    detail::console_put_record(record, keep_line);
  }
  std::string_view name() const override { return "CON"; }
};

class console_source final : public detail::record_source {
 public:
  void begin_statement() override { detail::console_begin_read(); }
  bool get_record(std::string& record) override { return detail::console_read_line(record); }
  void end_statement() override { detail::console_end_read(); }
  std::string_view name() const override { return "CON"; }
};

console_sink the_console_sink;
console_source the_console_source;

}  // namespace

int open_file(unit, std::string_view, form, status, takes) { return 0; }
int read_unformatted(unit, std::span<const piece>, takes) { return 0; }
int write_unformatted(unit, std::span<const piece>, std::size_t, takes) { return 0; }
int rewind_file(unit, takes) { return 0; }
int close_file(unit, takes) { return 0; }
void close_all() {}
void set_arguments(int, char**) {}

namespace detail {
record_sink& text_sink(unit) { return the_console_sink; }
record_source& text_source(unit) { return the_console_source; }
std::string unit_name(unit) { return "CON"; }
}  // namespace detail
}  // namespace recio
