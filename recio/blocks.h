// Conversions in blocks on all cores. A record loop that reads one file and writes another (a
// station file to a station file, a point file to text, a post file to text) can hand the
// records of a large plain file to worker threads a block at a time: the input is cut into
// blocks of whole records (text lines, or records found from their length bytes), each block is
// converted by a worker into bytes of its own, and the blocks' bytes go to the output file in
// input order. The output file gets the bytes that one record after another gives, written out
// in the same buffer loads.
//
// A worker never reports a failure: at the first record it cannot convert cleanly (a record
// that does not read, a conversion that throws, anything the cutter does not take) its block
// stops there, the records before it are written, and the input connection is set back to the
// start of that record. The caller's own record loop then goes on from there, one record at a
// time, with the counts of the blocks: the failure, its report, its status and its record
// number are those of the one-thread run, because that run makes them.
//
// Devices, pipes, FIFOs, the console and inputs of two blocks or less keep the one-thread loop;
// so does a run with one usable core or RECIO_THREADS=1 (recio/parallel.h). The block size is
// 256 KiB, or RECIO_BLOCK_SIZE bytes; the memory used is about the threads plus two times the
// block size, times the block's input and output, whatever the input's length.
//
// Workers use only their own objects: a block_input and a block_output per block slot, the
// caller's per-slot state, and the building blocks that serve threads (compiled formats and
// their plans, the framing, the field editors and readers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/files.h"
#include "recio/format.h"
#include "recio/framing.h"
#include "recio/items.h"
#include "recio/lines.h"
#include "recio/piece.h"
#include "recio/site.h"
#include "recio/text_buffers.h"

namespace recio::blocks {

// How an input's records are told apart.
enum class record_form : std::uint8_t { lines, framed };

// The bytes of one block; the records of a block start at its first byte.
class block_bytes final : public framing::stream {
 public:
  bool refill() override { return false; }  // a block ends where it ends
  void flush() override { grow(cap == 0 ? 4096 : cap); }
  // Room for n more bytes at pos.
  void reserve_more(std::size_t n) {
    if (cap - pos < n) grow(n);
  }
  void grow(std::size_t n);
  void clear() { pos = fill = 0; }

 private:
  std::unique_ptr<unsigned char[]> buf_;
};

// The records of one block, read as a unit's statements read them.
class block_input final : public detail::record_source {
 public:
  // The block: `n` bytes at `p`, from the file named `name` (for the texts of failures).
  void start(const unsigned char* p, std::size_t n, std::string_view name);
  bool exhausted() const { return bytes_.pos == bytes_.fill; }
  std::size_t position() const { return bytes_.pos; }
  std::size_t records_taken() const { return taken_; }

  // One unformatted record into the pieces: true, or false when the block has none left; any
  // other outcome throws (the block stops there).
  bool read_unformatted(std::span<const piece> pieces);
  bool read_unformatted(std::initializer_list<piece> pieces) {
    return read_unformatted(std::span<const piece>(pieces.begin(), pieces.size()));
  }
  // One read statement: true, or false when the block's lines end inside it.
  bool read_formatted(const format& f, std::span<const item> items);
  bool read_formatted(statement_site& site, std::span<const item> items);

  bool get_record(std::string& record) override;
  bool get_record_view(std::string& buffer, std::string_view& record) override;
  std::string_view name() const override { return name_; }

 private:
  block_bytes bytes_;
  detail::line_splitter lines_{true};
  detail::text_buffers text_;
  std::string name_;
  std::size_t taken_ = 0;  // text lines taken
};

// What one block writes: the bytes that the output connection would put in its file.
class block_output final : public detail::record_sink {
 public:
  void clear() { bytes_.clear(); }
  std::size_t size() const { return bytes_.pos; }
  const unsigned char* data() const { return bytes_.data; }
  void cut_back(std::size_t n) { bytes_.pos = n; }  // drops what was written after n bytes

  void write_unformatted(std::span<const const_piece> pieces, std::size_t total);
  void write_unformatted(std::span<const piece> pieces, std::size_t total);
  void write_formatted(const format& f, std::span<const item> items);
  void write_formatted(statement_site& site, std::span<const item> items);
  void write_formatted(const format& f, std::initializer_list<item> items) {
    write_formatted(f, std::span<const item>(items.begin(), items.size()));
  }

  void put_record(std::string_view record, bool keep_line) override;
  std::string_view name() const override { return "block"; }

 private:
  block_bytes bytes_;
  detail::text_buffers text_;
};

// Record outcomes are counted by tag (0 to max_tags - 1), the caller's own meaning: written,
// or dropped, say.
inline constexpr unsigned max_tags = 4;

// The records of some blocks, or of all blocks of a run, in order.
struct tally {
  std::int64_t records = 0;  // records converted
  std::int64_t lines = 0;    // text lines they took (text inputs)
  std::array<std::int64_t, max_tags> count{};  // records of each tag
  std::array<std::int64_t, max_tags> first{};  // the number (from 1) of the first record of each tag, 0 for none

  void add(unsigned tag) {
    ++records;
    ++count[tag];
    if (first[tag] == 0) first[tag] = records;
  }
  // The tally of the records that come after these.
  void append(const tally& later);
};

// One record's outcome, as the caller's step gives it: the tag it is counted under, or a stop
// in front of it (the end of the data, or a failure the one-thread loop is to meet itself).
struct outcome {
  bool stop = false;
  unsigned tag = 0;
};
inline constexpr outcome stop_here{true, 0};

// What a conversion in blocks needs to know of its files.
struct files {
  unit in = 0;
  unit out = 0;
  record_form form = record_form::framed;
  std::size_t lines_per_record = 1;  // text inputs: the lines each read statement takes
};

// The per-slot conversion of records; blocks.cpp drives it. begin() and convert() run on a
// worker, take() on the calling thread in block order, after the block's bytes were written.
class converter {
 public:
  virtual void prepare(std::size_t slots) = 0;
  virtual void begin(std::size_t slot) = 0;
  // `record`: the record's number within its block, from 1.
  virtual outcome convert(std::size_t slot, block_input& in, block_output& out, std::int64_t record) = 0;
  // The block of `slot` is done; `before`: the records of the input converted before it.
  virtual void take(std::size_t slot, std::int64_t before) = 0;

 protected:
  converter() = default;
  converter(const converter&) = default;
  converter& operator=(const converter&) = default;
  ~converter() = default;
};

// Converts the records of `f.in` to `f.out` in blocks when the files allow it, else does
// nothing; the tally of what was converted, the input connection standing at the first record
// that is left to the caller's own loop (the end of the file when none is).
tally convert(const files& f, converter& c);

// The same with a step, `outcome step(State&, block_input&, block_output&, std::int64_t record)`,
// which converts one record with a State of the slot's own, a copy of `start` at the start of
// each block; and `take(const State&, std::int64_t before)`, which takes what a block's State
// gathered, in block order. A step that stops leaves nothing of its record in the State.
template <class State, class Step, class Take>
tally convert_in_blocks(const files& f, const State& start, Step step, Take take) {
  struct stepper final : converter {
    stepper(const State& s, Step& st, Take& t) : start_(s), step_(st), take_(t) {}
    void prepare(std::size_t slots) override { states_.assign(slots, own_state{start_}); }
    void begin(std::size_t slot) override { states_[slot].s = start_; }
    outcome convert(std::size_t slot, block_input& in, block_output& out, std::int64_t record) override {
      return step_(states_[slot].s, in, out, record);
    }
    void take(std::size_t slot, std::int64_t before) override { take_(states_[slot].s, before); }
    // Each slot's state on cache lines of its own: the workers write them all the time.
    struct alignas(64) own_state {
      State s;
    };
    const State& start_;
    Step& step_;
    Take& take_;
    std::vector<own_state> states_;
  } s(start, step, take);
  return convert(f, s);
}

// The same without a State to take.
template <class State, class Step>
tally convert_in_blocks(const files& f, const State& start, Step step) {
  return convert_in_blocks(f, start, step, [](const State&, std::int64_t) {});
}

// Whether the records of f.in would be converted in blocks now (the files, their size, the
// threads).
bool splits(const files& f);

// The lines one read statement under `f` takes for the items, counted on a source of empty
// lines: 0 when the statement fails on them (such a run keeps one thread). The items' storage
// is written.
std::size_t lines_per_statement(const format& f, std::span<const item> items);

// The block size in bytes: RECIO_BLOCK_SIZE when it holds a positive number, else 256 KiB.
std::size_t block_size();

}  // namespace recio::blocks
