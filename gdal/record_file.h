// Record files reached through GDAL's virtual file layer (plain files, /vsimem/, /vsizip/,
// /vsigzip/, /vsicurl/ ...): the first records of the bytes GDAL shows a driver, one record read
// at a known offset, parts of many records of one length read at once, and a whole file written
// record by record. The framing of the records is recio's (recio/framing.h); this unit only
// moves bytes between it and a VSILFILE. Nothing here is shared between files: every reader and
// writer works on its own handle and buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cpl_vsi.h"
#include "recio/framing.h"

namespace suitegdal {

// Files of more than 4 GB are framed with the framing's own count.
static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "record offsets need 64-bit sizes");
using recio::framing::framed_size;

// Where the first record starts: right after the file mark.
inline constexpr std::uint64_t first_record_at = recio::framing::file_mark_size;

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

// Records that all have one length, one after another from a known offset (a grid's rows). The
// framing of such a record is fixed by its length, so record i starts at first + i x its framed
// size and its data byte k lies in segment k / 128 of it: a part of a record is read without the
// rest. Each read checks every segment it reads, the first and the last segment of each record,
// and the last segment of the record before the first one read, so that a record of another
// length (or a shifted one) is found wherever it is read, before any of its bytes is believed.
// The buffers are the reader's own, kept from read to read.
class fixed_records {
 public:
  fixed_records(std::uint64_t first, std::uint64_t length);
  ~fixed_records();
  fixed_records(const fixed_records&) = delete;
  fixed_records& operator=(const fixed_records&) = delete;

  std::uint64_t framed() const { return framed_; }
  std::uint64_t length() const { return length_; }

  // Data bytes [from, to) of the `count` records from record `index` on, into `into`, record
  // after record (to - from bytes each). Near parts of the file are read in one piece, and all
  // of them through one VSIFReadMultiRangeL. Returns an empty string, or what is wrong and in
  // `where` the index of the record it was found in.
  std::string read(VSILFILE* f, std::uint64_t index, std::uint64_t count, std::uint64_t from, std::uint64_t to,
                   std::byte* into, std::uint64_t& where);

 private:
  struct span_at {
    std::uint64_t offset, size;  // in the file
    std::size_t at;               // where it lies in the buffer
  };
  struct segments_of;
  std::string check(const unsigned char* p, std::size_t n, std::uint64_t skip, std::byte* into, std::size_t want,
                    recio::framing::read_status status, std::uint64_t length);

  std::uint64_t first_, length_, segments_, framed_;
  std::vector<unsigned char> buffer_;
  std::vector<span_at> spans_;
  std::vector<std::size_t> places_;
  std::vector<unsigned char> skipped_;
  struct memory;
  std::unique_ptr<memory> memory_;
};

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
