// Connections: the state of a unit bound to a file or a device, and the table of them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "recio/console.h"
#include "recio/devices.h"
#include "recio/files.h"
#include "recio/lines.h"
#include "recio/system_file.h"

namespace recio::detail {

// One connection: a unit, the name it was opened under, its form and its device or system
// file, and the state flags of its file: file mark pending, writing, at end.
struct connection final : record_sink, record_source {
  bool used = false;
  unit u = 0;
  std::string file;  // the name as opened, for reports
  form f = form::text;
  device dev = device::none;
  system_file sys;   // open when dev is device::none

  bool mark_pending = false;
  bool writing = false;
  bool at_end = false;
  // For reports: the records read since the open or the last rewind (text lines, or unformatted
  // records, the one being read included), and the file position at which the unformatted
  // record being read starts.
  std::int64_t records = 0;
  std::int64_t record_start = 0;
  console_state own_flags;  // the line state of a device with a screen of its own (ERR)
  line_splitter lines{true};

  // The first write after an open, a rewind or reads: the file ends at the logical position.
  // Fails with 6405 at end; puts the file mark when it is pending.
  void begin_write();
  // End mark (with the file mark if nothing was written) and the buffer out to the file. When
  // the file refuses the bytes, the failure is reported and the bytes that could not be
  // written are dropped: the connection then stands after what did reach the file, no longer
  // writing, with an empty buffer, so that whatever comes next sees a consistent state.
  void finish();
  void rewind();

  void put_record(std::string_view record, bool keep_line) override;
  bool get_record(std::string& record) override;
  bool get_record_view(std::string& buffer, std::string_view& record) override;
  void begin_statement() override;
  void end_statement() override;
  std::string_view name() const override { return file; }
  std::int64_t records_read() const override { return records; }

 private:
  void put_text(std::string_view record, bool keep_line);
  bool get_text(std::string& record);
};

// The connections of a run: at most max_connections at once.
class connection_table {
 public:
  connection* find(unit u) {
    if (is_direct(u)) return by_unit_[static_cast<std::size_t>(u)];
    for (auto& c : slots_)
      if (c.used && c.u == u) return &c;
    return nullptr;
  }
  int used_count() const;
  // A free connection, marked used for unit u; nullptr when every one is taken.
  connection* take(unit u);
  // The connection is free again, its system file closed without a report.
  void release(connection& c);
  // Whether a connection of another unit than u holds the file of identity `id`.
  bool held_elsewhere(const file_identity& id, unit u) const;

  auto begin() { return slots_.begin(); }
  auto end() { return slots_.end(); }

 private:
  // The connections of the units 0 to 127, which the programs use, are found by their number
  // without a search: a record loop alternates between its input and its output unit.
  static constexpr unit direct_units = 128;
  static bool is_direct(unit u) { return u >= 0 && u < direct_units; }

  std::array<connection, max_connections> slots_;
  std::array<connection*, direct_units> by_unit_{};
};

}  // namespace recio::detail
