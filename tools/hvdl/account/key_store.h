// key_store.h: the API key that `hvdl login` keeps, so that it need not be given on every run.
//
// It lives in $XDG_CONFIG_HOME/hvdl/api-key (else ~/.config/hvdl/api-key): a file of mode 0600
// in a folder of mode 0700, replaced whole or not at all. Like ssh with a private key, hvdl
// uses it only while nobody else could have read or replaced it.
#ifndef HVDL_KEY_STORE_H
#define HVDL_KEY_STORE_H

#include <cstddef>
#include <string>

// Where the key is kept; throws host_error when neither XDG_CONFIG_HOME nor HOME is an
// absolute path.
std::string stored_key_path();

// The stored file's first `limit` + 1 bytes at most into `*text`; false when no key is stored
// (or there is no folder to store one in).
// The file is opened without following a symbolic link and without waiting on a FIFO, and
// refused (host_error, saying how to mend it) unless it is a regular file of the user's own
// that no one else may read or write.
bool read_stored_key(std::string* text, std::size_t limit);

// Keeps `key` as the stored key, creating the folder when missing; returns the file's path.
// Throws host_error when it cannot, leaving any key stored before in place.
std::string store_key(const std::string& key);

// Removes the stored key; false when none was stored. Throws host_error when it cannot.
bool forget_stored_key();

#endif  // HVDL_KEY_STORE_H
