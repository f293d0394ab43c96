// The console: the process's standard streams (standard output buffered here), the console
// line state with its carriage control, and console input one line at a time.
#include "recio/console.h"

#include <cerrno>
#include <cstring>

#include "recio/errors.h"
#include "recio/framing.h"
#include "recio/lines.h"
#include "recio/run_state.h"
#include "recio/system_file.h"

namespace recio {
namespace {

// Writes n bytes; the system's error code when they did not all go out, else 0.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const long long r = detail::stream_write(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return ENOSPC;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return 0;
}

// Standard output is buffered so that a listing of many short records costs few system
// calls; it is written out before standard input is read, before anything goes to standard
// error, when full, and at the end of a run.
class system_console final : public console_streams {
 public:
  ~system_console() override { flush(); }
  void write_out(const char* p, std::size_t n) override {
    if (n_ + n > sizeof buf_) flush();
    if (n >= sizeof buf_) {
      out(p, n);
      return;
    }
    std::memcpy(buf_ + n_, p, n);
    n_ += n;
  }
  void write_err(const char* p, std::size_t n) override {
    flush();
    const int e = write_all(2, p, n);
    if (e != 0 && err_failure_ == 0) {
      err_failure_ = detail::write_failure(e);
      err_code_ = e;
    }
  }
  std::size_t read_in(char* p, std::size_t n) override {
    flush();
    while (true) {
      const long long r = detail::stream_read(0, p, n);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<std::size_t>(r) : 0;
    }
  }
  bool input_is_terminal() override { return detail::stream_is_terminal(0); }
  void flush() override {
    if (n_ == 0) return;
    out(buf_, n_);
    n_ = 0;
  }
  int out_failure() const override { return failure_; }
  int err_failure() const override { return err_failure_; }
  int out_failure_code() const override { return code_; }
  int err_failure_code() const override { return err_code_; }
  void give_back(std::size_t n) override {
    detail::stream_give_back(0, n);
  }

 private:
  void out(const char* p, std::size_t n) {
    const int e = write_all(1, p, n);
    if (e != 0 && failure_ == 0) {
      failure_ = detail::write_failure(e);
      code_ = e;
    }
  }

  char buf_[65536];
  std::size_t n_ = 0;
  int failure_ = 0;      // of the first write to standard output that failed
  int err_failure_ = 0;  // of the first write to standard error that failed
  int code_ = 0;         // and the system's codes of the two
  int err_code_ = 0;
};

system_console& system_streams() {
  static system_console s;
  return s;
}

detail::console_input& input() { return detail::run().console_in; }
void clear_input() { input().clear(); }

constexpr std::size_t console_record = 132;  // the console's record buffer
constexpr char control_z = 26;

void send(detail::console_target target, const char* p, std::size_t n) {
  switch (target) {
    case detail::console_target::out: console().write_out(p, n); break;
    case detail::console_target::err: console().write_err(p, n); break;
    case detail::console_target::null: break;
  }
}
void send(detail::console_target target, std::string_view s) { send(target, s.data(), s.size()); }

}  // namespace

std::size_t buffer_console::read_in(char* p, std::size_t n) {
  std::size_t left = input.size() - taken;
  if (n > left) n = left;
  std::memcpy(p, input.data() + taken, n);
  taken += n;
  return n;
}

void set_console(console_streams* s) {
  console().flush();
  detail::run().settings.console = s;
  clear_input();
}

console_streams& console() {
  console_streams* const s = detail::run().settings.console;
  return s != nullptr ? *s : system_streams();
}

void flush_console() { console().flush(); }

console_state& console_flags() { return detail::run().console_flags; }

namespace detail {

console_input::console_input() : buf_(std::make_unique_for_overwrite<unsigned char[]>(65536)) {
  data = buf_.get();
  cap = 65536;
}

bool console_input::refill() {
  pos = 0;
  fill = console().read_in(reinterpret_cast<char*>(data), cap);
  return fill != 0;
}

void put_controlled_record(console_state& f, console_target target, std::string_view record,
                           bool keep_line) {
  // An empty record is sent as one blank: a line break.
  if (record.empty()) record = " ";
  if (!f.continue_line) {
    char c = record[0];
    record.remove_prefix(1);
    if (f.line_open || c == '1' || c == '+') {
      switch (c) {
        case '+': send(target, "\r"); break;
        case '0': send(target, "\r\n\r\n"); break;
        case '1': send(target, "\r\n\f\b \r"); break;
        default: send(target, "\r\n"); break;
      }
    } else if (c == '0') {
      send(target, "\r\n");
    }
  }
  // The record goes on through the console's record buffer, one buffer load at a time.
  while (!record.empty()) {
    std::size_t n = record.size() < console_record ? record.size() : console_record;
    send(target, record.data(), n);
    record.remove_prefix(n);
  }
  f.line_open = true;
  f.continue_line = keep_line;
}

void console_put_record(std::string_view record, bool keep_line) {
  put_controlled_record(console_flags(), console_target::out, record, keep_line);
}

void console_end_line() {
  console_state& flags = console_flags();
  if (flags.line_open) send(console_target::out, "\r\n");
  flags.line_open = false;
  flags.continue_line = false;
}

void console_give_back_input() {
  detail::console_input& in = input();
  std::size_t unread = in.fill - in.pos;
  if (unread != 0 && in.lines.owes_lf() && in.data[in.pos] == '\n') --unread;  // the end of the last line used
  console().give_back(unread);
  in.clear();
}

void console_begin_read() {
  console_state& flags = console_flags();
  if (flags.line_open && !flags.continue_line) send(console_target::out, "\r\n");
  flags.continue_line = false;
}

void console_end_read() { console_flags().line_open = false; }

bool console_read_line(std::string& line) {
  const bool terminal = console().input_is_terminal();
  detail::console_input& in = input();
  const detail::line_splitter::line_read got = in.lines.next(in, line, "CON");
  if (!got.got) return false;  // end of standard input
  ++in.lines_read;
  if (terminal && got.bytes > console_record) fail(err::console_line_long);
  if (!line.empty() && line.back() == control_z) {
    line.clear();
    return false;
  }
  return true;
}

}  // namespace detail
}  // namespace recio
