// get_list.h: get of several items in one run: numbers and ranges of the last listing ("3 5
// 7-9"), entries, and torrents' folders, whose files go into a folder named after the torrent.
//
// Each file is fetched on its own, resumable on its own, and one that fails does not stop the
// rest; a file already there at its listed size is taken as complete and not fetched again, so
// running the same get again finishes what the last run left. The run ends with one row per
// file, a summary line, and the highest of the files' exit statuses.
#ifndef HVDL_GET_LIST_H
#define HVDL_GET_LIST_H

#include <functional>
#include <string>

#include "account/account.h"
#include "account/listing_cache.h"
#include "account/plugin.h"
#include "base/failure_reason.h"
#include "cli/options.h"
#include "transfer/curl_io.h"

// What a failed plug-in operation tells the user, as the commands word it.
struct item_failure {
    std::string message;
    int status = exit_ok;
    int rc = 0;  // the plug-in's result code behind it; 0 for hvdl's own
    failure_reason reason = failure_reason::none;
};
using plugin_failure_words = std::function<item_failure(const op_result&)>;

// Whether `o`'s arguments ask for more than the one file that `get N` or `get ENTRY` fetches:
// several arguments, a range of numbers, or a torrent's folder. Throws usage_error as the
// single get would for a number the last listing does not have.
bool gets_several(const cli_options& o, const listing_cache& cache);

// Fetches what `o`'s arguments name, as described above, and returns the highest status.
// Throws usage_error, before anything is fetched, for a range that cannot be one and for an -o
// that is not a folder.
int get_list(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache,
             const curl_io_settings& transport, const plugin_failure_words& words);

#endif  // HVDL_GET_LIST_H
