// A file of the system opened by name, with the buffer that every transfer to and from it goes
// through. This is recio's only door to the system's files.
//
// While reading, the buffer holds the file bytes [base, base + fill) with the next byte at pos;
// while writing, the bytes [base, base + pos) not yet written out. The logical position is
// base + pos in both directions. The system file's own position is kept at the end of what the
// buffer covers, so every transfer is one plain read or write of a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "recio/errors.h"
#include "recio/framing.h"
#include "recio/locks.h"

namespace recio::detail {

// The identity of a file, whatever name reached it.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const file_identity&) const = default;
};

// The identity of the file that `name` reaches; false when it reaches none.
bool identity_of(const std::string& name, file_identity& id);

// Whether the file of identity `id` is a plain file that standard input, output or error
// stands on: the console's own reads and writes would meet a connection's there.
bool is_console_file(const file_identity& id);

// The process's standard streams (descriptors 0, 1 and 2) as the console uses them: one write
// or read (the bytes moved, or -1 with errno set), whether one is a terminal, and standard
// input going back by n bytes when it is a seekable file (nothing otherwise).
long long stream_write(int fd, const char* p, std::size_t n);
long long stream_read(int fd, char* p, std::size_t n);
bool stream_is_terminal(int fd);
void stream_give_back(int fd, std::size_t n);

// At the start of a run: standard input, output and error that are closed are opened on the
// null device, so that no file the run opens lands on them; a reader of standard output or a
// pipe that quits makes the write fail (and the run report it) instead of ending the process
// without a word.
void prepare_standard_streams();

class system_file final : public framing::stream {
 public:
  system_file() = default;
  ~system_file() { release(); }
  system_file(const system_file&) = delete;
  system_file& operator=(const system_file&) = delete;
  // Takes over another system file (which is left closed), closing what this one held.
  system_file& operator=(system_file&& other) noexcept;

  // Opens the file `name` with a buffer of `buffer_size` bytes: an existing file, or when it
  // does not exist and `may_create`, a new empty one (`created` then set). 0, or the failure
  // number (6416, 6414, 6415, 6417). An existing file is opened for reading only and a new one
  // for writing only; the other direction is gained at its first transfer, on the same file
  // (6500 or 6421 when it cannot be). A pipe is opened at its first transfer.
  int open(const std::string& name, bool may_create, bool& created, std::size_t buffer_size);
  // Locks the plain file just opened without waiting: exclusively when it is to be written,
  // else shared, and a shared lock becomes exclusive at the first write. 0, or 6414 with the
  // reason (another program reads or writes the file) as the refusal. A device, a pipe or a
  // file of a system without locks is not locked. A new or existing file is locked before its
  // first byte is written or cut off, so that a refused run changes nothing.
  int lock(bool for_writing);
  // Why the system refused the last open that failed: its reason as a place for the report.
  const place& refusal() const { return refusal_; }
  bool is_open() const { return fd_ >= 0; }
  // The bytes the file holds now, when it is a plain file.
  std::optional<std::uint64_t> size() const;
  const file_identity& identity() const { return id_; }

  // Reading: the next buffer load; false at the end of the file. Throws run_error 6500.
  bool refill() override;
  // Writing: the buffer out to the file. Throws run_error 6421 or 6422; what did go out is
  // then not sent again by a later write-out.
  void flush() override;
  void put_bytes(const unsigned char* p, std::size_t n);
  // The same bytes with the same buffer state afterwards, but whole buffer loads written
  // straight from p: the file gets what put_bytes gives it, in fewer and larger writes.
  void put_through(const unsigned char* p, std::size_t n);
  // A text line: the n characters at p and a carriage return and line feed behind them.
  void put_line(const unsigned char* p, std::size_t n);

  // The first write after an open, a rewind or reads: the file ends at the logical position
  // and the buffer starts empty there.
  void start_writing();
  // Back to the start of the file with an empty buffer. A pipe or terminal that cannot go back
  // is still at its start while the buffer holds its first bytes; otherwise throws 6500.
  void seek_start();
  // Drops whatever the buffer holds.
  void drop_buffer() { pos = fill = 0; }

  // The logical position while reading, and back to one met before: within the bytes the
  // buffer still holds, or by seeking a plain file. False when the file cannot go back there.
  std::int64_t position() const { return base_ + static_cast<std::int64_t>(pos); }
  bool go_back(std::int64_t to);
  // Whether the file can be positioned (a plain file).
  bool seekable() const { return regular_; }

  // The data bytes of the record that starts at the position, counted up to `enough` (a longer
  // record gives `enough` or a little more), while reading: `length` is set from the bytes the
  // buffer holds, or for a plain file by walking the file and going back; it stays empty when
  // only a read could tell (a pipe whose record reaches beyond the buffer). The position is
  // where it was. False when a plain file could not go back.
  bool measure_next_record(std::size_t enough, std::optional<std::size_t>& length);

  // Closes the system file: 0, or the failure number of a close the system refused.
  int close();
  // Closes without a report and forgets the buffer.
  void release();

 private:
  // The directions the descriptor allows.
  static constexpr int readable = 1;
  static constexpr int writable = 2;
  // Reopens the file for the directions `wanted` too, unless it allows them already.
  void gain(int wanted);
  // Keeps the system's reason of a failed open of `name` and gives back the failure number.
  int refused(int failure, int system_error, const std::string& name, bool create);
  // The lock of `mode` through lock_fd_; false with the refusal's place kept when another
  // program holds the file.
  bool take_lock(lock_mode mode);

  std::string name_;
  int fd_ = -1;
  // The descriptor that holds the file's lock (-1: none held), which stays open while the
  // connection gains the other direction through a new descriptor.
  int lock_fd_ = -1;
  bool exclusive_ = false;
  int access_ = 0;
  bool regular_ = false;
  bool pipe_ = false;
  file_identity id_;
  std::unique_ptr<unsigned char[]> buf_;
  std::int64_t base_ = 0;
  place refusal_;
};

}  // namespace recio::detail
