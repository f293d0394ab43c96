/*
 * Passes the command line and the program's main routine to run_program, whose result becomes the
 * exit status.
 */
#include "postconv/postconv.h"
#include "recio/run.h"

int main(int argc, char** argv) { return recio::run_program(argc, argv, postconv::run); }
