// Loading the probe library ends the process: whoever reads its resources
// must do so without loading it.
#include <cstdlib>

__attribute__((constructor)) static void refuse_to_load() { std::abort(); }
