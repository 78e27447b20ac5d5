#include "cli.h"

int main(int argc, char** argv) { return quorvix::run_main(argc, argv); }
