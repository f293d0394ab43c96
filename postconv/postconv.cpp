// postconv: an unformatted post file (an 8-character station name followed by 32-bit reals) to
// a text file of one line per station: the name, then every value as F8.2. The number of values
// is measured on the first record and taken for the whole file.
#include "postconv/postconv.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "recio/blocks.h"
#include "recio/name_answer.h"
#include "recio/recio.h"

namespace postconv {

namespace {

// The first record's length in whole 4-byte words, at most 24: the first record is read with
// ever shorter lists until one fits. 0 when the record holds fewer than 4 bytes or the file
// cannot be read at all. Every failure is taken here; the unit is left rewound.
std::int32_t probe_length(recio::unit u) {
  float probe[24];
  std::int32_t n = 24;
  do {
    if (recio::read_unformatted(u, {recio::numbers_of(probe, static_cast<std::size_t>(n))},
                                recio::takes::end_and_error) == 0)
      break;
    recio::rewind_file(u);
    --n;
  } while (n >= 1);
  recio::rewind_file(u);
  return n;
}

}  // namespace

void write_count(std::int64_t records) {
  recio::write_list(recio::star, {recio::of_count(records), recio::chars(" records converted")});
}

void run() {
  using namespace recio;

  char inname[56];
  char outname[56];
  char name[8];
  float values[24];
  std::int64_t count = 0;

  write_formatted(6, compile_format("(' enter input file name: ',\\)"), {});
  read_file_name(5, inname);
  write_formatted(6, compile_format("(' enter output file name: ',\\)"), {});
  read_file_name(5, outname);

  open_file(8, std::string_view(inname, sizeof inname), form::unformatted, status::existing);
  open_file(9, std::string_view(outname, sizeof outname), form::text, status::existing_or_new);

  // The name and the 2 reals of a post record's coordinates are words 1 to 4 of n: k counts
  // every real after the name. k is -2 to 0 only for first records shorter than 12 bytes.
  const std::int32_t k = probe_length(8) - 2;
  const std::size_t kv = static_cast<std::size_t>(std::max<std::int32_t>(k, 0));

  // "(2a4,kkf8.2)" padded with blanks to 24 characters. For k = 0 the repeat count 0 is a
  // format error, which the compiled format carries until the first line is written.
  char fmt[24];
  write_formatted(internal_unit{fmt, sizeof fmt}, compile_format("('(2a4,',I2,'f8.2)')"), {of(k)});
  const format line = compile_format(std::string_view(fmt, sizeof fmt));

  // A large plain file goes in blocks on every core first; the loop below goes on where they
  // stopped (at the end of the file, or at a record they left to it).
  struct post {
    char name[8] = {};
    float values[24] = {};
    statement_site site;  // each worker's own
  };
  count = blocks::convert_in_blocks(
              {8, 9, blocks::record_form::framed}, post{.site = statement_site(line)},
              [kv](post& p, blocks::block_input& in, blocks::block_output& out,
                           std::int64_t) -> blocks::outcome {
                if (!in.read_unformatted({piece{p.name, sizeof p.name}, numbers_of(p.values, kv)}))
                  return blocks::stop_here;
                const item items[] = {chars(p.name, 4, 2), array(p.values, kv)};
                out.write_formatted(p.site, items);
                return {};
              })
              .records;
  // Values beyond the first record's k are skipped by the read; fewer than k end the run.
  statement_site site(line);
  const item items[] = {chars(name, 4, 2), array(values, kv)};
  while (read_unformatted(8, {piece{name, sizeof name}, numbers_of(values, kv)}, takes::end) == 0) {
    write_formatted(9, site, items);
    ++count;
  }
  close_file(8);

  write_count(count);
  stop_run();
}

}  // namespace postconv
