// selection.h: the one file a command acts on, and the URL hvdl hands on for it.
//
// play, url and get name a file by its number in the last listing or by its JSON. With
// --episode they name a folder instead (its number, its JSON or its identifier), and the file is
// the one of that folder whose name reads as that episode.
#ifndef HVDL_SELECTION_H
#define HVDL_SELECTION_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/account.h"
#include "account/episodes.h"
#include "account/listing_cache.h"
#include "base/host.h"
#include "cli/options.h"

// A plug-in operation that failed on the way; the command ends with the plug-in's code.
struct plugin_failure : std::runtime_error {
    op_result result;
    explicit plugin_failure(op_result r) : std::runtime_error(r.error), result(std::move(r)) {}
};

struct episode_candidate {
    std::string name;
    episode_numbers numbers;
};

// --episode matched no file of the folder, or several: the files the user may choose from.
struct episode_choice_error : usage_error {
    std::vector<episode_candidate> candidates;
    episode_choice_error(const std::string& what, std::vector<episode_candidate> c)
        : usage_error(what), candidates(std::move(c)) {}
};

struct chosen_file {
    std::string json;  // the file item as listed (or as the user gave it)
    std::string name;  // "" when it has none
    int64_t size;      // -1 when unknown
    std::string id;    // the service's id of the file, "" when it gives none
};

// "s<id>": one torrent's files, as the plug-in reads folder identifiers.
bool is_torrent_folder(const std::string& folder);

// A torrent's folder that an argument of get names.
struct torrent_folder {
    std::string path;  // its identifier, "s<id>"
    std::string name;  // the torrent's name, "" when the argument does not give it
};

// Whether `arg` names a torrent's folder: by its number in the last listing, by its identifier
// or by its entry (as ls --json shows it); the folder goes to `*out`. Throws usage_error when
// `arg` is a number the last listing does not have.
bool torrent_folder_named(const std::string& arg, const listing_cache& cache, torrent_folder* out);

// The folder `arg` names: the folder numbered so in the last listing, else `arg` itself as a
// folder identifier. Throws usage_error when the number is a file's.
std::string folder_named(const std::string& arg, const listing_cache& cache);

// The file `arg` names, as described above (o.episode_given says whether --episode was given).
// Throws usage_error (a folder where a file is wanted, no listing, no such item),
// episode_choice_error and plugin_failure.
chosen_file choose_file(const cli_options& o, const std::string& arg, const plugin& p,
                        const account& a, const listing_cache& cache);

// The URL the plug-in gives for `file`. A listed link is the service's text: it is handed on
// only when it is an http or https URL with a host, so never "javascript:", "file:", "data:",
// nor anything a player would take for an option. Throws host_error (exit_not_playable) for
// any other link, and plugin_failure.
std::string file_url(const account& a, const chosen_file& file);

#endif  // HVDL_SELECTION_H
