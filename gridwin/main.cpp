/*
 * Hands gridwin::run to recio::run_program, whose result becomes the process exit status.
 */
#include "gridwin/gridwin.h"
#include "recio/run.h"

int main(int argc, char** argv) { return recio::run_program(argc, argv, gridwin::run); }
