// Record plans: for a compiled format and a list of items of one shape whose statement is
// simple (fields I, F, E, D, G and A, literals and X on output; fields and X on input; no
// settings, no T or TL, no slash, and no reversion: every value finds its data item in the
// first pass through the format), the statement's record is laid out once into fixed columns.
// A planned write builds the whole record in one buffer and hands it on; a planned read cuts
// the fields at their columns and converts them. Neither walks the format or dispatches per
// value. Statements of any other format or shape take the general path, and a planned
// statement gives exactly the bytes, values and failures that the general path gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "recio/files.h"
#include "recio/format.h"
#include "recio/items.h"
#include "recio/site.h"

namespace recio::detail {

// Plans are on by default, a setting of the run (run_settings); tests and benchmarks turn them
// off to compare with the general path. The plans themselves belong to each format object (format_plans in format.h), so the
// statements of a format in several threads at once need no lock.
void set_record_plans(bool on);
bool record_plans();

// One write statement through its plan: the record goes to `sink`, or into the first element
// of `internal` (blank filled) when sink is null. `scratch` holds the characters of a field
// that the general editors write. False when no plan serves the format and items; nothing has
// then happened. With a site (whose format is f), the plan is the one the site keeps.
bool write_planned(const format& f, std::span<const item> items, record_sink* sink, const internal_unit* internal,
                   std::string& scratch, statement_site* site = nullptr);

// One read statement through its plan: the record comes from `source` (into `line`), or is the
// first element of `internal` when source is null. False when no plan serves the format and
// items, before any record is taken. Throws end_of_input when there is no record, and the
// field failures of the general path. With a site (whose format is f), the plan is the one the
// site keeps.
bool read_planned(const format& f, std::span<const item> items, record_source* source, std::string* line,
                  const internal_unit* internal, statement_site* site = nullptr);

}  // namespace recio::detail
