// Where this copy of the command finds the kit's files, so that the same
// program works from the build tree and installed: the kit's libraries sit
// beside the object model's runtime library in both (the build tree's lib/,
// or the kit's folder of an installed copy).
#pragma once

#include <string>

namespace tsv::tool {

// The folder of the kit's libraries, absolute.
std::string kit_library_directory();

// `file` in that folder.
std::string kit_library(const std::string& file);

// True when this program is the one in the build tree's bin/ rather than an
// installed copy.
bool running_from_build_tree();

}  // namespace tsv::tool
