// The built-in default transport. This build carries none: hosts bring their own transport
// (hvdl_set_io) or select the scripted fake (hvdl_use_fake).
#include "hvdl_io.h"

const halvex_io* hvdl_io_curl(void) { return NULL; }
