// A library's resource generator: its tables, compiled beside this file,
// define tsv::this_library().
#include "resource_writer.h"

int main(int argc, char** argv) { return tsv::resource_generator_main(argc, argv, tsv::this_library()); }
