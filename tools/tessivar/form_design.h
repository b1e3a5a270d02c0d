// tessivar form design FILE: the form file in the design window.
#pragma once

#include <string>

namespace tsv::tool {

// Loads the form designer plugin and opens FILE in it; returns the exit
// status after the window closes, or prints why it opened nothing.
int run_form_design(const std::string& file);

}  // namespace tsv::tool
