// api_key.h: where a command's API key comes from, and how messages name that place.
#ifndef HVDL_API_KEY_H
#define HVDL_API_KEY_H

#include <string>

#include "cli/options.h"

// The key from --key-file, else HVDL_API_KEY, else the one `hvdl login` stored (the sample
// account's with --demo). The key is never taken from the command line. Throws usage_error when
// none is given, host_error when what is given cannot be a key.
std::string api_key(const cli_options& o);

// Where api_key() finds the key, for validate and for the message when the service refuses it.
std::string key_source(const cli_options& o);

// Says so when HVDL_API_KEY is set, since its key comes before the stored one.
void note_environment_key();

#endif  // HVDL_API_KEY_H
