// The record I/O library: everything a program of the suite uses.
#pragma once

#include "recio/console.h"
#include "recio/errors.h"
#include "recio/files.h"
#include "recio/format.h"
#include "recio/input.h"
#include "recio/items.h"
#include "recio/list.h"
#include "recio/output.h"
#include "recio/run.h"
