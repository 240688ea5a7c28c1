/*
 * Passes the arguments to runMain and returns its result as the exit status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) {
  return quillo::cli::runMain(argc, argv);
}
