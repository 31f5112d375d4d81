// hvdl_io.h: the built-in transports. Not installed.
#ifndef HVDL_LIB_IO_H
#define HVDL_LIB_IO_H

#include "hvdl_internal.h"

const halvex_io* hvdl_io_fake(void);
const halvex_io* hvdl_io_curl(void);  // NULL: this build has no built-in default transport

#endif  // HVDL_LIB_IO_H
