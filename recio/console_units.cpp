// The console units' text sink and source, over the console's record rules (recio/console.h).
#include "recio/console_units.h"

#include "recio/console.h"
#include "recio/run_state.h"

namespace recio::detail {

void console_sink::put_record(std::string_view record, bool keep_line) { console_put_record(record, keep_line); }

void console_source::begin_statement() { console_begin_read(); }

bool console_source::get_record(std::string& record) {
  record.clear();
  return console_read_line(record);
}

void console_source::end_statement() { console_end_read(); }

std::int64_t console_source::records_read() const { return run().console_in.lines_read; }

}  // namespace recio::detail
