// xyzconv: a point file (unformatted records that begin with the reals x, y, z) to a text file
// of one "(3F11.5)" line per point, with the number of points reported on the console.
#include "xyzconv/xyzconv.h"

#include <cstdint>
#include <string_view>

#include "recio/blocks.h"
#include "recio/name_answer.h"
#include "recio/recio.h"

namespace xyzconv {

void write_count(std::int64_t points) {
  recio::write_formatted(recio::star, recio::compile_format("(' THERE WERE ',I10,' DATA POINTS PROCESSED',/,/)"),
                         {recio::of_count(points)});
}

void run() {
  using namespace recio;

  char inname[56];
  char outname[56];
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::int64_t count = 0;

  // The prompts keep the line open, so the answer is typed behind them.
  write_formatted(star, compile_format("(' ENTER INPUT FILE NAME: ',\\)"), {});
  read_file_name(star, inname);
  // A missing input file ends the run here, before the output name is asked.
  open_file(8, std::string_view(inname, sizeof inname), form::unformatted, status::existing);

  write_formatted(star, compile_format("(' ENTER OUTPUT FILE NAME: ',\\)"), {});
  read_file_name(star, outname);
  open_file(9, std::string_view(outname, sizeof outname), form::text, status::existing_or_new);

  // Only the first 12 bytes of a record are taken; a longer record's rest is skipped by the
  // read, a shorter one ends the run.
  const format line = compile_format("(3F11.5)");
  // A large plain file goes in blocks on every core first; the loop below goes on where they
  // stopped (at the end of the file, or at a record they left to it).
  struct point {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    statement_site site;  // each worker's own
  };
  count = blocks::convert_in_blocks(
              {8, 9, blocks::record_form::framed}, point{.site = statement_site(line)},
              [](point& p, blocks::block_input& in, blocks::block_output& out,
                           std::int64_t) -> blocks::outcome {
                if (!in.read_unformatted({piece_of(p.x), piece_of(p.y), piece_of(p.z)})) return blocks::stop_here;
                const item items[] = {of(p.x), of(p.y), of(p.z)};
                out.write_formatted(p.site, items);
                return {};
              })
              .records;
  statement_site site(line);
  const item items[] = {of(x), of(y), of(z)};
  while (read_unformatted(8, {piece_of(x), piece_of(y), piece_of(z)}, takes::end) == 0) {
    ++count;
    write_formatted(9, site, items);
  }

  write_count(count);
  close_file(8);
  stop_run();
}

}  // namespace xyzconv
