// hvdl_yyjson.h: the yyjson the plug-in is bound to at run time. Not installed.
//
// The plug-in is built against yyjson 0.10.0 and, unless yyjson is linked in, finds it through
// the SONAME libyyjson.so.0, which every 0.x release shares: a host that loaded another 0.x
// first binds the plug-in to that one without a word from the loader. Every operation checks
// the binding before it reads any JSON.
#ifndef HVDL_LIB_YYJSON_H
#define HVDL_LIB_YYJSON_H

#include "hvdl_internal.h"

// True for a yyjson_version() value of a release the plug-in can run on: any 0.10.x, whose
// patch releases keep 0.10.0's data layouts and inline routines.
bool hvdl_yyjson_accepts(uint32_t version);

// HVRCH_OK when the bound yyjson is one the plug-in can run on; otherwise writes a message
// naming both versions and returns HVRCH_E_NOTSUPPORTED. The bound version is read once, on
// the first call from any thread.
int hvdl_yyjson_check(hvdl_op* op);

#endif  // HVDL_LIB_YYJSON_H
