// options.h: hvdl's command line, described once.
//
// One table holds every option and one every command, each with its help text. The parser,
// `hvdl --help`, `hvdl help COMMAND`, the man page and the bash, zsh and fish completions are all
// read from them, so none of them can drift from what the parser accepts.
#ifndef HVDL_OPTIONS_H
#define HVDL_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "account/episodes.h"
#include "base/host.h"
#include "transfer/curl_io.h"

enum class command_id {
    validate,
    ls,
    play,
    url,
    get,
    add,
    serve,
    login,
    logout,
    info,
    episode,
    is_torrent,
    is_magnet,
    redact,
    help
};

// What the man page and the completion scripts are generated into (a hidden, build-time use).
enum class generated_doc { none, man_page, bash_completion, zsh_completion, fish_completion };

// The most links `ls downloader` lists, however large the store: the kept listing and the screen
// stay of a size a person can use.
constexpr std::size_t max_listed_links = 100000;

// serve's address and what it asks of its clients.
struct serve_options {
    std::string address = "127.0.0.1";  // --listen: numeric IPv4 or IPv6 (no brackets)
    unsigned port = 4918;               // 0 picks a free one
    bool proxy = false;                 // stream files instead of redirecting to them
    long cache_seconds = 30;            // how long a listing is served before it is fetched again
    std::string user;                   // HTTP Basic's user name; "" for none
    std::string password_file;
    std::string tls_cert, tls_key;  // PEM files
    bool insecure_http = false;     // a non-loopback address without TLS, knowingly
    bool quiet = false;             // no access log
};

struct cli_options {
    std::string plugin_path;    // --plugin; empty means "look for it"
    std::string key_file;       // --key-file; "-" is standard input
    bool json = false;          // JSON on standard output for every outcome
    bool demo = false;          // the plug-in's fake with the sample account, no network
    bool allow_writes = false;  // let `add` change the account
    std::string player;         // --player: the media player's command line; empty means "find one"
    bool episode_given = false;  // --episode: play, url and get take a folder and this episode
    episode_numbers episode;
    std::string output;       // get's -o: a file, an existing folder or "-"; empty: the current one
    bool force = false;       // get may replace an existing file
    bool no_restart = false;  // get fails rather than start a .part over
    std::size_t limit = 0;    // ls: list at most this many links of the downloader store; 0: all
    serve_options serve;
    bool help = false;
    bool version = false;
    generated_doc generate = generated_doc::none;
    curl_io_settings transport;
    std::string command;
    std::vector<std::string> args;
};

// What the shell may complete an option's value or a command's argument with.
enum class completion { nothing, files, folders, commands };

// The commands an option concerns, for each command's help: a set of command bits.
constexpr unsigned command_bit(command_id id) { return 1u << static_cast<unsigned>(id); }
template <class... Ids>
constexpr unsigned for_commands(Ids... ids) {
    return (0u | ... | command_bit(ids));
}
// Every command that reaches the account (command_def::account).
constexpr unsigned account_commands = 1u << 31;
constexpr unsigned every_command = ~command_bit(command_id::help);

struct option_def {
    const char* name;     // "--timeout"
    char short_name;      // 'h' for -h, else 0
    const char* value;    // the value's name ("SECONDS"), null for a switch
    const char* summary;  // one line for --help
    const char* details;  // the man page's paragraph
    completion completes;
    bool hidden;  // parsed, but left out of every document
    void (*apply)(cli_options& o, const std::string& value);
    unsigned commands;  // the commands whose help lists it (for_commands(), account_commands...)
};

struct command_def {
    command_id id;
    const char* name;
    const char* synopsis;  // the arguments, as shown after the name
    const char* summary;   // one line for --help
    const char* details;   // the paragraph of `hvdl help NAME` and the man page
    bool account;          // reaches the account (the service, or the sample with --demo)
    completion completes;  // its arguments
    const char* example;   // one command line that shows it in use
};

struct exit_status_doc {
    std::string status;  // "0", "11", ...
    std::string meaning;
};

template <class T>
struct table_view {
    const T* first;
    std::size_t count;
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
};

#endif  // HVDL_OPTIONS_H
