// hvdl_redact.h: the key masked out of messages, and display copies of URLs. Not installed.
#ifndef HVDL_LIB_REDACT_H
#define HVDL_LIB_REDACT_H

#include "hvdl_internal.h"

// Overwrites with asterisks, in place, every run of `s` that spells `key` (4 bytes or more) as a
// service or transport may echo it: in any letter case, with any byte percent-encoded in either
// hexadecimal case, split by invisible characters; and every such run of the key's first eight
// bytes or more, which a cut message leaves of it.
void hvdl_scrub(char* s, const char* key);

// Writes a display copy of `url` into `out` (`n` bytes): user information dropped, apikey
// values masked as "apikey=***".
void hvdl_redact_into(const char* url, char* out, size_t n);

#endif  // HVDL_LIB_REDACT_H
