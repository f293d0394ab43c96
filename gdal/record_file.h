// Record files reached through GDAL's virtual file layer (plain files, /vsimem/, /vsizip/,
// /vsigzip/ ...): the first records of the bytes GDAL shows a driver, one record read at a known
// offset, and a whole file written record by record. The framing of the records is recio's
// (recio/framing.h); this unit only moves bytes between it and a VSILFILE. Nothing here is
// shared between files: every reader and writer works on its own handle, so datasets on
// different threads never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cpl_vsi.h"
#include "recio/framing.h"

namespace suitegdal {

// Where the first record starts: right after the file mark.
inline constexpr std::uint64_t first_record_at = recio::framing::file_mark_size;

// Bytes that a record of n data bytes takes in the file, its length bytes included.
std::uint64_t framed_size(std::uint64_t n);

// What the first bytes of a file (GDALOpenInfo's header bytes) show: whether they begin with
// the file mark, and the data length of each of their first two records. `whole` tells that a
// record was read to its end with sound length bytes; `cut` that the end of the bytes shown
// came inside it (`length` is then the data bytes seen); `end` that an end mark (or the end of
// the bytes) stands where the record would start. The first record's bytes are kept.
struct record_glance {
  std::uint64_t length = 0;
  bool whole = false;
  bool cut = false;
  bool end = false;
};
struct file_glance {
  bool marked = false;
  record_glance first, second;
  std::vector<unsigned char> first_bytes;
};
file_glance glance(std::span<const unsigned char> head);

// What a record read found: its length (the record's data bytes, whatever `into` could take),
// and, when something is wrong, a message saying what.
struct record_read {
  std::uint64_t length = 0;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads the record whose first length byte is at `offset`, reading no more than `span` bytes of
// the file (the record's framed size when the caller knows it). The record's first bytes fill
// `into`; bytes beyond it are checked and dropped. A record shorter than `into` fills only its
// length. A damaged length byte, a file that ends inside the record or before it, and an end
// mark where the record should start are errors.
record_read read_record_at(VSILFILE* f, std::uint64_t offset, std::uint64_t span, std::span<std::byte> into);

// Reads only the first into.size() bytes (at most 128) of the record at `offset`: the rest of
// the record is not read. Fails when the record is shorter or its first segment is damaged.
std::string read_record_start(VSILFILE* f, std::uint64_t offset, std::span<std::byte> into);

// The same for `count` records that start every `stride` bytes from `offset`: after each one
// read into `into`, got(i) is called with its index. Returns the number read; on a failure the
// index of the record that failed, with `error` saying why.
std::uint64_t read_record_starts(VSILFILE* f, std::uint64_t offset, std::uint64_t stride, std::uint64_t count,
                                 std::span<std::byte> into, const std::function<void(std::uint64_t)>& got,
                                 std::string& error);

// Whether the file ends at `offset` with the end mark as its last byte.
bool end_mark_at(VSILFILE* f, std::uint64_t offset, std::uint64_t size);

// Writes one record over the record that starts at `offset`, which must have the same length:
// the file's other bytes stay as they are. Returns an empty string or what went wrong.
std::string write_record_at(VSILFILE* f, std::uint64_t offset, std::span<const std::byte> record);

// Writes a record file: the file mark before the first record, the end mark at finish().
// Bytes are written in large blocks; the first failure is kept and every later call does nothing.
class record_writer {
 public:
  explicit record_writer(VSILFILE* f);
  ~record_writer();
  record_writer(const record_writer&) = delete;
  record_writer& operator=(const record_writer&) = delete;

  void put(std::span<const std::byte> record);
  // The end mark and everything still buffered. False when any write failed.
  bool finish();
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<recio::framing::byte_sink> sink_;
  std::unique_ptr<recio::framing::writer> out_;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace suitegdal
