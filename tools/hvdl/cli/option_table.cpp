#include "cli/option_table.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/host.h"
#include "cli/command_table.h"

namespace {

// ---- Option values ---------------------------------------------------------------------------

constexpr double max_timeout_seconds = 86400;
// The body is held in memory several times over (transport, plug-in, upload), so a larger cap
// could not be honoured.
constexpr unsigned long long max_body_limit = 1ull << 30;

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "30", "0.5", ".5": digits with at most one point; no sign, exponent, hexadecimal, "inf" or
// "nan", and short enough that it cannot overflow.
bool plain_decimal(const std::string& v) {
    size_t dot = v.find('.');
    std::string digits = dot == std::string::npos ? v : v.substr(0, dot) + v.substr(dot + 1);
    return all_digits(digits) && v.size() <= 12;
}

// Never a value that rounds to 0 ms, which libcurl would read as "no limit at all".
void set_timeout(cli_options& o, const std::string& v) {
    long ms = plain_decimal(v) ? std::lround(std::strtod(v.c_str(), nullptr) * 1000) : -1;
    if (ms < 1 || ms > max_timeout_seconds * 1000)
        throw usage_error("--timeout wants a number of seconds from 0.001 to 86400, got '" + v +
                          "'");
    o.transport.timeout_ms = ms;
}

// Enough for a service that is busy for minutes, at the longest wait between tries.
constexpr int max_retries = 10;

void set_retries(cli_options& o, const std::string& v) {
    if (!all_digits(v) || v.size() > 2 || std::stoi(v) > max_retries)
        throw usage_error("--retry wants a number of retries from 0 to " +
                          std::to_string(max_retries) + ", got '" + v + "'");
    o.transport.retries = std::stoi(v);
}

void set_max_body(cli_options& o, const std::string& v) {
    errno = 0;
    unsigned long long n = all_digits(v) ? std::strtoull(v.c_str(), nullptr, 10) : 0;
    if (errno == ERANGE || n < 1 || n > max_body_limit)
        throw usage_error("--max-body wants a number of bytes from 1 to " +
                          std::to_string(max_body_limit) + ", got '" + v + "'");
    o.transport.max_body = static_cast<size_t>(n);
}

void set_limit(cli_options& o, const std::string& v) {
    unsigned long n = all_digits(v) && v.size() <= 6 ? std::strtoul(v.c_str(), nullptr, 10) : 0;
    if (n < 1 || n > max_listed_links)
        throw usage_error("--limit wants a number of links from 1 to " +
                          std::to_string(max_listed_links) + ", got '" + v + "'");
    o.limit = n;
}

// "ADDR:PORT", "[IPV6]:PORT" or "localhost:PORT", the address numeric.
void set_listen(cli_options& o, const std::string& v) {
    size_t colon = v.rfind(':');
    std::string host = colon == std::string::npos ? "" : v.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : v.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        host.clear();  // an IPv6 address wants its brackets
    if (host == "localhost") host = "127.0.0.1";
    unsigned char addr[16];
    bool numeric =
        inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
    if (!numeric || !all_digits(port) || port.size() > 5 || std::stoul(port) > 65535)
        throw usage_error(
            "--listen wants ADDR:PORT with a numeric address, such as "
            "127.0.0.1:4918 or [::1]:4918 (port 0 picks a free one), got '" +
            v + "'");
    o.serve.address = host;
    o.serve.port = static_cast<unsigned>(std::stoul(port));
}

void set_cache(cli_options& o, const std::string& v) {
    if (!all_digits(v) || v.size() > 5 || std::stol(v) > 86400)
        throw usage_error("--cache wants a number of seconds from 0 to 86400, got '" + v + "'");
    o.serve.cache_seconds = std::stol(v);
}

// A value that names a file, refused when empty.
void set_file(std::string& field, const char* option, const std::string& v) {
    if (v.empty()) throw usage_error(std::string(option) + " wants a file name");
    field = v;
}

void set_generated_doc(cli_options& o, const std::string& v) {
    if (v == "man")
        o.generate = generated_doc::man_page;
    else if (v == "bash-completion")
        o.generate = generated_doc::bash_completion;
    else if (v == "zsh-completion")
        o.generate = generated_doc::zsh_completion;
    else if (v == "fish-completion")
        o.generate = generated_doc::fish_completion;
    else
        throw usage_error(
            "--generate-doc wants man, bash-completion, zsh-completion or "
            "fish-completion");
}

const option_def option_table[] = {
    {"--key-file", 0, "FILE", "the API key's file, its first line ('-': stdin)",
     "Reads the API key from the first line of FILE; with - it reads it from standard input. "
     "When FILE (or standard input, for -) is a terminal, such as /dev/tty, it asks for the key "
     "and does not show what is typed; a pipe or a FIFO is read up to its first line, as in "
     "--key-file <(pass show debrid-link), and waited for no longer than --timeout (exit 3). A "
     "folder or a device other than a terminal is refused (exit 3). A file that other users can "
     "read is used with a warning that names the chmod that makes it private. "
     "Without this option the key comes from the environment variable HVDL_API_KEY, else from "
     "the key hvdl login stored. A first "
     "line of only spaces and tabs holds no key (exit 2). The key is never taken as an "
     "argument, and never printed. For login, the key to check and store.",
     completion::files, false,
     [](cli_options& o, const std::string& v) {
         if (v.empty()) throw usage_error("--key-file wants a file name, or - for standard input");
         o.key_file = v;
     },
     account_commands},
    {"--json", 0, nullptr, "JSON on stdout for every outcome, errors included",
     "Prints one JSON value on standard output for every command, failures included: the "
     "plug-in's answer as the plug-in wrote it, or an object of hvdl's own. ls prints an array "
     "of {\"number\":N,\"id\":ID,\"entry\":ITEM}, with N as ls, play and url take it, ID the "
     "service's identifier or null, \"season\" and \"episode\" added for a torrent's file "
     "whose name gives them, and ITEM the plug-in's item, which play and url take back. Every "
     "failure prints {\"error\":MESSAGE,\"exit\":STATUS}, with \"code\" and \"name\" added "
     "when the plug-in's result code caused it, and \"reason\" for a refusal a script may "
     "want to tell apart (see REASONS). The exit status is the same as without --json.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.json = true; },
     every_command},
    {"--demo", 0, nullptr, "the plug-in's fake transport and a sample account",
     "Selects the plug-in's own fake transport and scripts a sample account on it (130 hoster "
     "links in three pages, two torrents with their files), so that every command runs without "
     "a network or a key. Its numbered listing is kept apart from a real account's.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.demo = true; },
     account_commands},
    {"--allow-writes", 0, nullptr, "let 'add' change the account",
     "Switches the plug-in's writes on, so that add may change the account. Without it, add is "
     "refused and nothing is sent.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.allow_writes = true; },
     for_commands(command_id::add)},
    {"--player", 0, "CMD", "play's player (default: HVDL_PLAYER, then mpv, vlc)",
     "The media player that play starts: CMD is split into words at blanks and run directly, "
     "with no shell, the URL added as its last argument. Without this option the player is the "
     "environment variable HVDL_PLAYER, read the same way, else the first of mpv and vlc on "
     "PATH.",
     completion::nothing, false,
     [](cli_options& o, const std::string& v) {
         if (v.find_first_not_of(" \t") == std::string::npos)
             throw usage_error("--player wants a command, such as --player 'mpv --fs'");
         o.player = v;
     },
     for_commands(command_id::play)},
    {"--episode", 0, "S01E02", "play, url, get: this episode of a folder",
     "Makes play, url and get take a folder (its number in the last listing, its identifier, "
     "such as s<torrent id>, or its JSON as ls --json shows it) and act on the one file of it "
     "whose name reads as "
     "this season and episode, given as S01E02 or 1x02. No such file, or several, is a usage "
     "error that lists the files to choose from.",
     completion::nothing, false,
     [](cli_options& o, const std::string& v) {
         o.episode = parse_episode_option(v);
         o.episode_given = true;
     },
     for_commands(command_id::play, command_id::url, command_id::get)},
    {"--output", 'o', "PATH", "get: the file, or folder, to write to",
     "Makes get write the file to PATH: a file name, or an existing folder to put the file in "
     "under its own name. Without it the file goes to the current folder. With -o - the file "
     "goes to standard output, with no .part (refused when standard output is a terminal, or "
     "with --json). To get several items or a torrent's folder, PATH must be an existing "
     "folder (-o FILE and -o - are usage errors then): the files, and each torrent's folder, "
     "go into it.",
     completion::files, false,
     [](cli_options& o, const std::string& v) {
         if (v.empty()) throw usage_error("-o wants a file or a folder");
         o.output = v;
     },
     for_commands(command_id::get)},
    {"--force", 0, nullptr, "get: replace an existing file",
     "Lets get replace a file that already has the name it writes. Without it an existing file "
     "is never overwritten. Only a regular file is ever replaced: a FIFO, socket, device, "
     "folder or symbolic link of that name is refused (exit 3) and left as it is.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.force = true; },
     for_commands(command_id::get)},
    {"--no-restart", 0, nullptr, "get: fail rather than start a .part over",
     "Makes get fail (exit 5, the .part kept) where it would otherwise discard a .part that the "
     "server will not continue (the file changed, the whole file or another range came back) "
     "and fetch the file again from its first byte.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.no_restart = true; },
     for_commands(command_id::get)},
    {"--limit", 0, "N", "ls: at most N downloader links (default all)",
     "Makes ls downloader stop after N links (1 to 100000). Without it ls downloader lists the "
     "whole store, page after page, up to 100000 links, and says so when the store holds more.",
     completion::nothing, false, set_limit, for_commands(command_id::ls)},
    {"--listen", 0, "ADDR:PORT", "serve: where to listen (default 127.0.0.1:4918)",
     "Makes serve listen on ADDR:PORT: a numeric IPv4 address, an IPv6 address in brackets "
     "([::1]:4918) or localhost, and a port, 0 for any free one (the URL printed at the start "
     "gives the real one). The default, 127.0.0.1:4918, lets only this machine in. Any address "
     "other than a loopback one needs --user and --password-file, and --tls-cert with "
     "--tls-key or else --insecure-http.",
     completion::nothing, false, set_listen, for_commands(command_id::serve)},
    {"--proxy", 0, nullptr, "serve: stream files instead of redirecting to them",
     "Makes serve fetch each file itself through hvdl's transport and pass it on, a range "
     "request included, instead of answering with a redirect to the file server (302). For "
     "clients that do not follow redirects, or that must not see the file's URL.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.serve.proxy = true; },
     for_commands(command_id::serve)},
    {"--cache", 0, "SECONDS", "serve: keep each listing this long (default 30)",
     "Makes serve answer from a folder's listing for SECONDS (0 to 86400, default 30) before it "
     "asks the service again. Requests for a folder that arrive together share one request to "
     "the service; when a new listing fails, the last good one is served and the failure "
     "logged.",
     completion::nothing, false, set_cache, for_commands(command_id::serve)},
    {"--user", 0, "NAME", "serve: the user name clients must give (HTTP Basic)",
     "Makes serve ask every client for NAME and the password of --password-file (HTTP Basic). "
     "Required for an address other than a loopback one.",
     completion::nothing, false,
     [](cli_options& o, const std::string& v) {
         if (v.empty() || v.find(':') != std::string::npos)
             throw usage_error("--user wants a name, not empty and without ':'");
         o.serve.user = v;
     },
     for_commands(command_id::serve)},
    {"--password-file", 0, "FILE", "serve: the file whose first line is --user's password",
     "The password of --user: the first line of FILE, a regular file of your own that neither "
     "the group nor others may read (else exit 3, naming the chmod that fixes it).",
     completion::files, false,
     [](cli_options& o, const std::string& v) {
         set_file(o.serve.password_file, "--password-file", v);
     },
     for_commands(command_id::serve)},
    {"--tls-cert", 0, "FILE", "serve: the certificate (PEM) to serve HTTPS with",
     "Makes serve speak HTTPS with the certificate chain in FILE (PEM), along with --tls-key.",
     completion::files, false,
     [](cli_options& o, const std::string& v) { set_file(o.serve.tls_cert, "--tls-cert", v); },
     for_commands(command_id::serve)},
    {"--tls-key", 0, "FILE", "serve: the private key (PEM) of --tls-cert",
     "The private key (PEM, not encrypted) of --tls-cert's certificate.", completion::files, false,
     [](cli_options& o, const std::string& v) { set_file(o.serve.tls_key, "--tls-key", v); },
     for_commands(command_id::serve)},
    {"--insecure-http", 0, nullptr, "serve: plain HTTP on a non-loopback address",
     "Lets serve listen on an address other than a loopback one without TLS, with a warning: "
     "the password and every file name then cross the network readable by anyone on the way.",
     completion::nothing, false,
     [](cli_options& o, const std::string&) { o.serve.insecure_http = true; },
     for_commands(command_id::serve)},
    {"--quiet", 0, nullptr, "serve: no access log",
     "Silences serve's access log, the line per request on standard error; warnings and "
     "errors still go there.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.serve.quiet = true; },
     for_commands(command_id::serve)},
    {"--plugin", 0, "PATH", "the plug-in to load (default: the one beside hvdl)",
     "Loads the plug-in from the file PATH (a bare name is a file in the current folder), and "
     "from nowhere else. See PLUG-IN for where hvdl looks without it.",
     completion::files, false,
     [](cli_options& o, const std::string& v) {
         if (v.empty()) throw usage_error("--plugin wants the path of the plug-in");
         o.plugin_path = v;
     },
     every_command},
    {"--timeout", 0, "SECONDS", "give up on a request after this long (default 30)",
     "Gives up on one request after SECONDS (0.001 to 86400, default 30), connection included; "
     "get gives up when no byte has come for SECONDS, however long the whole download takes.",
     completion::nothing, false, set_timeout, account_commands},
    {"--retry", 0, "N", "try a request again up to N times (default 4)",
     "Tries a request again, up to N times after the first (0 to 10, default 4; 0: never), when "
     "the service answers HTTP 429 (too many requests) or the request fails on the way (a "
     "connection refused, reset or cut short, a time-out). hvdl waits 1, 2, 4, 8 s and so on, "
     "at most 60 s, before each try, or as long as the service's Retry-After asks when that is "
     "60 s or less; a longer Retry-After is not waited for. Each wait is announced on standard "
     "error with its length, and Ctrl-C ends it (exit 130). get tries a download again the same "
     "way when the connection breaks, the body is cut short, no byte comes for --timeout or the "
     "file server answers HTTP 408, 429, 500, 502, 503 or 504 (honouring its Retry-After), "
     "each time resuming the .part through the checks it makes of any resume; with -o -, "
     "bytes already written are continued only when the server gives an ETag or "
     "Last-Modified, else get fails at once, saying why. Not tried again: an add whose "
     "request may have reached the service (a time-out once it was sent; only a connection "
     "that failed shows it never left), since a second one could add the link twice; a limit "
     "of the account (maxLink, needPremium and the like), which waiting does not lift; a "
     "refused key; a missing item; the service's HTTP 5xx answers; a file server's other HTTP "
     "errors, a size that disagrees, a body longer than the file.",
     completion::nothing, false, set_retries, account_commands},
    {"--max-body", 0, "BYTES", "refuse bodies larger than this (default 16777216)",
     "Refuses any response body larger than BYTES (1 to 1073741824, default 16777216), and reads "
     "no larger file for is-torrent and add. The plug-in may fetch whatever a link to add points "
     "at; this keeps a huge or endless answer from filling the memory. get writes to disk, not "
     "memory, and is not bounded by it.",
     completion::nothing, false, set_max_body,
     for_commands(command_id::validate, command_id::login, command_id::ls, command_id::play,
                  command_id::url,
                  command_id::add, command_id::is_torrent)},
    {"--connect-to", 0, "HOST:PORT:ADDR:PORT", "reach HOST:PORT at ADDR:PORT",
     "Connects to ADDR:PORT whenever HOST:PORT is asked for, while the URL and the name TLS "
     "checks stay HOST's. Meant for tests against a local stand-in of the service.",
     completion::nothing, false,
     [](cli_options& o, const std::string& v) { o.transport.connect_to = v; }, account_commands},
    {"--cacert", 0, "FILE", "trust the certificate authorities in FILE as well",
     "Trusts the certificate authorities in FILE (PEM) as well as the system's.", completion::files,
     false, [](cli_options& o, const std::string& v) { o.transport.cacert = v; }, account_commands},
    {"--help", 'h', nullptr, "this text; with a command, that command's help",
     "Prints the help and exits; with a command on the line, that command's help.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.help = true; }, 0},
    {"--version", 'V', nullptr, "hvdl's version and the plug-in's",
     "Prints hvdl's version, then the version and path of the plug-in it loads.",
     completion::nothing, false, [](cli_options& o, const std::string&) { o.version = true; }, 0},
    // Build-time use: writes the man page or a completion script from these tables.
    {"--generate-doc", 0, "KIND", "", nullptr, completion::nothing, true, set_generated_doc},
    // A key on the command line would show in the process list: refused with a pointer to the
    // ways that keep it private.
    {"--key", 0, nullptr, "", nullptr, completion::nothing, true, refuse_key_argument},
    {"--api-key", 0, nullptr, "", nullptr, completion::nothing, true, refuse_key_argument},
    {"--apikey", 0, nullptr, "", nullptr, completion::nothing, true, refuse_key_argument},
};

}  // namespace

void refuse_key_argument(cli_options&, const std::string&) {
    throw usage_error(
        "the API key is never taken on the command line, where every user of this machine can "
        "read it in the process list; " +
        std::string(key_hint));
}

table_view<option_def> option_defs() {
    return {option_table, sizeof option_table / sizeof option_table[0]};
}

std::string option_heading(const option_def& d) {
    std::string head;
    if (d.short_name != 0) head = std::string("-") + d.short_name + ", ";
    head += d.name;
    if (d.value != nullptr) head += std::string(" ") + d.value;
    return head;
}

const option_def* find_option(const std::string& name) {
    for (const option_def& d : option_table) {
        if (name == d.name) return &d;
        if (d.short_name != 0 && name.size() == 2 && name[0] == '-' && name[1] == d.short_name)
            return &d;
    }
    return nullptr;
}

bool option_applies(const option_def& d, const command_def& command) {
    return (d.commands & command_bit(command.id)) != 0 ||
           ((d.commands & account_commands) != 0 && command.account);
}
