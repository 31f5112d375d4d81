// key_scrub.h: the API key kept out of everything hvdl says.
//
// Messages quote the network: the service's errors, libcurl's, a file server's Location. A
// server that echoes the key may give it back in any of the spellings a URL or a JSON text
// uses, broken across lines, or cut where a message was cut. Every line hvdl writes on standard
// error and every failure it reports pass through here first, and so does the environment it
// hands a player.
#ifndef HVDL_KEY_SCRUB_H
#define HVDL_KEY_SCRUB_H

#include <cstddef>
#include <string>
#include <vector>

// For each of the `n` bytes at `s`, whether it belongs to a run that spells `key` (surrounding
// blanks aside; a key under 4 bytes is never looked for) or a piece of it: each byte as it is
// or in the other letter case, percent-encoded once or more in either hexadecimal case, or as a
// JSON escape (\/, \", \\, \t and the like, \uXXXX of its character), with tabs, line feeds and
// carriage returns, in any of those spellings, between its bytes. What a cut leaves of the key
// counts from 8 bytes on, its start or its end; a piece from its middle does not (a key made of
// words would mask those words), nor does a key shorter than 8 bytes unless whole. A run that
// begins or ends inside a UTF-8 character takes the whole character.
std::vector<bool> key_runs(const char* s, std::size_t n, const std::string& key);

// `text` with every byte of such a run written as '*'; its length does not change.
std::string without_key(std::string text, const std::string& key);

// The JSON text `json` with every string in it scrubbed as its decoded text would be: each
// character of a run is written as one '*', whatever escape it stood in. The rest of the text
// is kept byte for byte.
std::string json_without_key(const std::string& json, const std::string& key);

// True when `text` holds a run of `key` as key_runs() finds one.
bool holds_key(const std::string& text, const std::string& key);

// The key hvdl runs with, once it is read ("" before), for the writers that scrub with it.
void remember_key(const std::string& key);
const std::string& remembered_key();

#endif  // HVDL_KEY_SCRUB_H
