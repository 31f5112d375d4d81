#include "cli/options.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "base/host.h"
#include "hvrch.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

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

[[noreturn]] void refuse_key_argument(cli_options&, const std::string&) {
    throw usage_error(
        "the API key is never taken on the command line, where every user of this machine can "
        "read it in the process list; " +
        std::string(key_hint));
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

const command_def command_table[] = {
    {command_id::validate, "validate", "", "check the API key and show the account",
     "Checks the API key with the service and shows the account's e-mail, name and premium time "
     "left (in seconds when standard output is not a terminal), and where the key came from: "
     "--key-file, HVDL_API_KEY or the key login stored, the first of them that gives one.",
     true, completion::nothing, "pass show debrid-link | hvdl --key-file - validate"},
    {command_id::ls, "ls", "[FOLDER|N]", "list a folder (root, downloader, seedbox, s<id>, or N)",
     "Lists a folder: the root (no argument), downloader, seedbox, s<torrent id> for one "
     "torrent's files, or N, the folder numbered N in the last listing. The listing is kept so "
     "that later commands can name its items by number. downloader is the whole store: the "
     "service hands it out 50 links a page, and ls follows the pages to the end (see --limit), "
     "numbering every link once, from 1, and showing \"page 2 of 3\" on a terminal while it "
     "fetches. When a later page fails, the links listed before it are shown and kept, and ls "
     "ends with that failure's status; with --json its error object holds them as \"items\".",
     true, completion::folders, "hvdl --demo ls downloader"},
    {command_id::play, "play", "N|ENTRY", "play a listed file in the media player (--player)",
     "Starts the media player (see --player) on the URL of a listed file, given as its number N "
     "in the last listing or as its JSON (an item's entry in ls --json); with --episode, N or "
     "ENTRY "
     "names a folder and the file is that episode of it. Only an http or https URL with a host "
     "is handed on (else exit 4, and nothing is started). The player's environment is hvdl's "
     "without HVDL_API_KEY and without any variable that holds the key. SIGINT, SIGTERM and "
     "SIGHUP to hvdl are passed on to the player (Ctrl-C at the terminal reaches it once, from "
     "the terminal), hvdl waits for it to end and then ends with 128 + the signal's number. "
     "Otherwise hvdl ends with the player's own "
     "exit status (128 + N when signal N ended it); with --json it prints "
     "{\"url\":URL,\"player\":PROGRAM,\"exit\":STATUS} once the player has ended, and the "
     "player's standard output goes to standard error.",
     true, completion::nothing,
     "hvdl --demo ls downloader && hvdl --demo play 2 --player 'mpv --fs'"},
    {command_id::url, "url", "N|ENTRY", "print the playable URL of a listed file",
     "Prints the playable URL of a listed file, given as its number N in the last listing or as "
     "its JSON; with --episode, N or ENTRY names a folder and the file is that episode of it. "
     "Only an http or https URL with a host is printed (else exit 4).",
     true, completion::nothing, "hvdl --demo url ssb-84 --episode S01E02"},
    {command_id::get, "get", "N|A-B|sID|ENTRY...",
     "download listed files or torrents, resuming (-o PATH)",
     "Downloads a listed file, given as its number N in the last listing or as its JSON (with "
     "--episode, N or ENTRY names a folder and the file is that episode of it), to the "
     "current folder or to -o PATH, under the item's name made safe (no slash, control, bidi or "
     "zero-width character, no leading dot or dash, at most 255 bytes; the item's id when "
     "nothing is left). The bytes go to NAME.part, private to you until the file is complete, "
     "then flushed to disk and renamed to NAME; an existing NAME is replaced only with --force, "
     "and only when it is a regular file. NAME.part and NAME.part.resume are used only when "
     "each is a regular file of your own with no other name (never followed as a link, never "
     "waited on as a FIFO), and a second get of the same file at once is refused while the "
     "first holds the lock on NAME.part. A later get of the same file resumes NAME.part where "
     "it stopped, asking for the rest only if the file is unchanged (If-Range, with the strong "
     "ETag, else the Last-Modified, kept in NAME.part.resume with the file's size). Before it "
     "trusts a resumed answer (HTTP 206), hvdl checks that it starts exactly at the end of "
     "NAME.part, runs to the end of a file of the recorded size, and carries the recorded "
     "ETag or Last-Modified; a 416 completes NAME.part only when it holds exactly the recorded "
     "size and the answer gives that size. Anything else (a changed file, the whole file again, "
     "another range) discards NAME.part and fetches the file from its first byte, saying so "
     "with the size fetched again, or fails with --no-restart; a part is never spliced onto "
     "another version. A server that gives neither ETag nor Last-Modified is resumed only when "
     "the size is unchanged, and get says that the result could not be checked against a "
     "change on the server. Writing stops at the file's size (the Content-Length, else the "
     "listed size): a byte more is an error (exit 5) and is not written. The size received "
     "must match the server's and the listing's, and the target's file system must have room "
     "for what is left to fetch (exit 3, saying how much is needed) before the first byte is "
     "written. Ctrl-C, a full disk "
     "or a lost connection keep NAME.part and say so. The request goes through hvdl's own "
     "transport with the same TLS and redirect rules, and carries no API key; --timeout bounds "
     "a stall, not the whole download. On a terminal, standard error shows the bytes, rate and "
     "time left. Only an http or https URL with a host is fetched (else exit 4). Prints the file's "
     "path, or with --json {\"file\": PATH, \"size\": BYTES, "
     "\"resumed_from\": BYTES}. With -o - the file itself goes to standard output: no .part, "
     "and nothing else is printed there. A broken connection, a stall and a busy file server "
     "are tried again as --retry says, each try resuming NAME.part. "
     "Several items are fetched in one run: numbers and ranges of the last listing (get 3 5 "
     "7-9), entries, and torrents' folders, each given as its number, its identifier "
     "s<torrent id> or its entry. A torrent's files go into a folder named after the torrent "
     "(made safe as a file name is, made with the umask's mode), its own folders kept inside "
     "it, each made safe the same way, with empty, . and .. parts dropped, so that nothing "
     "lands outside it; a file or a symbolic link where such a folder goes is refused (exit 3). "
     "Each file has its own NAME.part, and one that fails does not stop the others. A file "
     "already there at its listed size is taken as complete and not fetched again, so running "
     "the same get again resumes what was cut and skips the rest. The run prints one row per "
     "file: the item, its exit status, the file and \"fetched\", \"already complete\" or why "
     "it failed (tab-separated in a pipe), then a summary such as \"3 fetched, 1 already "
     "complete, 1 failed\"; with --json, one array of the objects above (a file already "
     "complete has \"resumed_from\" equal to its \"size\") and error objects with the "
     "\"item\" and, when known, the \"file\". It ends with the highest of the files' exit "
     "statuses. A single N or ENTRY of a file keeps the output described above.",
     true, completion::nothing, "hvdl ls seedbox && hvdl get 2 4-6 -o ~/Videos"},
    {command_id::add, "add", "LINK|FILE|-...", "add links, magnets or torrents (--allow-writes)",
     "Adds each hoster link, magnet link, link to a torrent file or torrent FILE on this "
     "machine to the account; - stands for the lines of standard input, one link or FILE a "
     "line (blank lines and lines that begin with # are skipped; a line may hold 4096 bytes, "
     "the whole list --max-body). An argument without a scheme (such as https:) is a FILE; "
     "write ./NAME for a file whose name looks like a link. hvdl reads a torrent file itself, "
     "at most --max-body bytes, checks that it is one whole bencoded dictionary with an info "
     "dictionary that the plug-in's test (is-torrent) calls a torrent, and adds its magnet "
     "link: the v1 info-hash, the name and the trackers (those that fit the 3072 bytes a link "
     "may take). It does the same for a torrent file behind a link that the plug-in could not "
     "take whole (its binary piece hashes hold NUL bytes), without fetching it again. A magnet "
     "link that the plug-in's test (is-magnet) refuses, a damaged file and one that is no "
     "torrent are refused before anything is sent. It changes the account, so it is refused, "
     "before anything is read or sent, unless --allow-writes is given. One LINK or FILE shows "
     "what was added as a record (with --json, the plug-in's answer). Several, or -, show one "
     "row per link: its number, its exit status, the new item's identifier and name (or why "
     "it was not added) and the link; with --json, one array of the plug-in's answers and "
     "error objects, each with a \"link\" member. One link that fails does not stop the others, "
     "and hvdl ends with the highest of their exit statuses.",
     true, completion::files, "grep -v '^#' links.txt | hvdl --allow-writes add - ~/Show.torrent"},
    {command_id::login, "login", "", "check the API key and keep it for later runs",
     "Reads the API key (asked for without showing it at a terminal, else the first line of "
     "standard input or of --key-file), checks it with the service, and keeps it in "
     "$XDG_CONFIG_HOME/hvdl/api-key (else ~/.config/hvdl/api-key), a file of mode 0600 in a "
     "folder of mode 0700, replaced whole or not at all. A key the service refuses is not "
     "stored. Later runs use it when neither --key-file nor HVDL_API_KEY gives a key; a stored "
     "key that is not a regular file of your own, or that other users may read or write, is "
     "refused with what to do about it. Prints the account's e-mail and the file, or with "
     "--json {\"file\":PATH,\"account\":VALIDATE}, where VALIDATE is what validate --json "
     "prints.",
     true, completion::nothing, "pass show debrid-link | hvdl login"},
    {command_id::logout, "logout", "", "forget the key that login stored",
     "Removes the key that login stored, and says so; nothing stored is no failure, and is "
     "said too. With --json it prints {\"file\":PATH,\"removed\":true} (false when nothing "
     "was stored).",
     false, completion::nothing, "hvdl logout"},
    {command_id::info, "info", "", "the plug-in's path, version, capabilities and service URL",
     "Shows the plug-in's path, version, runtime type, capability bits and service URL.", false,
     completion::nothing, "hvdl --json info"},
    {command_id::episode, "episode", "NAME...", "season and episode numbers read from file names",
     "Reads season and episode numbers from each file NAME. Exits 1 when some name has none.",
     false, completion::nothing, "hvdl episode Show.S01E02.mkv"},
    {command_id::is_torrent, "is-torrent", "FILE",
     "does FILE look like a torrent file? (0 yes, 1 no)",
     "Tells whether FILE looks like a torrent file: exit 0 and yes, or exit 1 and no. Reads at "
     "most --max-body bytes.",
     false, completion::files, "hvdl is-torrent ~/Downloads/show.torrent"},
    {command_id::is_magnet, "is-magnet", "LINK",
     "is LINK a magnet with a BitTorrent hash? (0 yes, 1 no)",
     "Tells whether LINK is a magnet link with a well-formed BitTorrent info-hash: exit 0 and "
     "yes, or exit 1 and no.",
     false, completion::nothing, "hvdl is-magnet 'magnet:?xt=urn:btih:...'"},
    {command_id::redact, "redact", "URL", "URL with its API key and user information hidden",
     "Prints URL with its API key and user information hidden, as hvdl's messages show URLs.",
     false, completion::nothing,
     "hvdl redact 'https://debrid-link.com/api/v2/account/infos?apikey=SECRET'"},
    {command_id::help, "help", "[COMMAND]", "this text, or the help of one command",
     "Prints the help, or with COMMAND the help of that one command.", false, completion::commands,
     "hvdl help ls"},
};

// A status of hvdl's own: those below the plug-in's result codes, and those above them.
struct own_status {
    const char* status;
    const char* meaning;
};

const own_status statuses_below_results[] = {
    {"0", "success"},
    {"1", "a yes/no utility answered no; episode found no numbers in some name"},
    {"2",
     "usage: the command line was wrong, a value cannot be honoured, no API key was "
     "given (or one of only blanks), there is no listing to take a number from, --episode "
     "matched no file or several, play found no media player, get's file exists (see "
     "--force), get of several items was given -o FILE, -o - or a range that runs backwards, add "
     "was given a magnet link without a well-formed info-hash, a .part or "
     "resume record hvdl did not write stands in the way, or get -o - has a terminal (or "
     "--json) on standard output"},
    {"3",
     "hvdl itself failed: the plug-in would not load or is not one hvdl drives (another major "
     "version or service), a file could not be read (or, for get, written: a full disk keeps "
     "the .part), get found a target, .part or resume record that is not a regular file of "
     "the user's own with one name, another get fetching the same file, or too little free "
     "space, a torrent file to add is damaged or no torrent, the kept listing is damaged or not "
     "one hvdl wrote, the stored key's file is not private to you or cannot be written, "
     "standard output could not be written, or the player could not be started"},
    {"4",
     "play, url and get: the item's link is not an http or https URL with a host, so nothing "
     "was started, printed or fetched"},
    {"5",
     "get: the file server answered with an HTTP error (408, 429 and 5xx once --retry is "
     "spent), a size other than the listing's, a "
     "part of the file that was not asked for, more bytes than the file has, or an over-long "
     "header line; or, with --no-restart, a .part it would not continue; a .part worth "
     "resuming is kept"},
};

// What each of the plug-in's result codes, -1 to -9, means when it ends hvdl: it leaves as
// exit_for_result(code), and hvrch_code_name() gives its name.
struct result_status {
    int code;
    const char* meaning;
};

const result_status result_statuses[] = {
    {HVRCH_E_AUTH, "the service refused the API key (the message says where it was read)"},
    {HVRCH_E_NOTFOUND, "no such folder, item or hoster"},
    {HVRCH_E_RATE,
     "a rate limit of the service (HTTP 429) that --retry did not outlast, or a limit of the "
     "account (maxLink, needPremium and the like, which the message says)"},
    {HVRCH_E_NETWORK,
     "the service was not reached (connection, TLS, time-out, size cap, "
     "a redirect away from https) or answered HTTP 5xx; for get, the file server was not reached "
     "or the connection broke off, after the tries --retry allows (the .part is kept)"},
    {HVRCH_E_PROTOCOL,
     "an answer the plug-in cannot use; a link to add serves a damaged torrent file"},
    {HVRCH_E_NOTSUPPORTED, "not supported by this build of the plug-in"},
    {HVRCH_E_REFUSED_WRITE, "add without --allow-writes"},
    {HVRCH_E_CONFIG, "the settings, the entry or the link were rejected"},
    {HVRCH_E_BUFFER, "an answer did not fit hvdl's buffer and the plug-in kept no copy of it"},
};

const own_status statuses_above_results[] = {
    {"130",
     "interrupted by Ctrl-C (143: SIGTERM, 129: SIGHUP), with --json after its error object; "
     "get keeps the .part and the next get resumes it. play got the signal while the player ran: "
     "the "
     "player got it too and has ended"},
    {"141",
     "killed by SIGPIPE: the reader of standard output went away early (as in "
     "hvdl ls | head -n 1); nothing is printed"},
    {"any",
     "play, once the player has run: the player's own exit status (128 + N when signal N ended "
     "it)"},
    {"highest",
     "add of several links or of -: the highest of the links' own statuses (0 when every one "
     "was added); get of several items or a torrent's folder: the highest of the files' own "
     "statuses (0 when every one was fetched or already complete)"},
};

// The longest line of help: the terminal's width less one, at most 79; 79 in a pipe or a file.
size_t help_line() {
    size_t columns = output_columns();
    return columns == 0 ? 79 : std::clamp<size_t>(columns, 20, 80) - 1;
}

// One row of --help: the heading in a column of its own, the text wrapped beside it; a heading
// too wide for the column is followed by the text on its line when both fit, else under it. On
// a terminal too narrow for the column, the text goes under the heading, a little indented.
void help_row(std::ostream& os, const std::string& heading, const std::string& text,
              size_t column) {
    const size_t line = help_line();
    if (column + 16 > line) column = 6;
    const std::string indent(column, ' ');
    std::string lead = "  " + heading;
    if (lead.size() + 2 + text.size() <= line && lead.size() + 1 > column) {
        os << lead << "  " << text << '\n';
        return;
    }
    if (lead.size() + 1 > column) {
        os << lead << '\n';
        lead.clear();
    }
    lead.resize(column, ' ');
    os << lead << wrap_text(text, line, indent).substr(column) << '\n';
}

const option_def* find_option(const std::string& name) {
    for (const option_def& d : option_table) {
        if (name == d.name) return &d;
        if (d.short_name != 0 && name.size() == 2 && name[0] == '-' && name[1] == d.short_name)
            return &d;
    }
    return nullptr;
}

bool is_option_word(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

// The candidate nearest to `word`, when it is near enough to be a slip of the fingers (one
// edit in a short name, up to three in a long one); "" otherwise. The first of equals wins.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const std::string& c : candidates) {
        size_t allowed = std::max<size_t>(1, std::min<size_t>(3, c.size() / 4));
        size_t d = edit_distance(word, c);
        if (d <= allowed && d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

namespace {

// "unknown option --jsn; did you mean --json?": long names compared without their dashes, so
// that -json finds --json too; a letter in the wrong case finds its short option (-v, -V).
usage_error unknown_option(const std::string& name) {
    std::string guess;
    std::vector<std::string> names;
    for (const option_def& d : option_table) {
        if (d.hidden) continue;
        names.push_back(d.name + 2);
        if (name.size() == 2 && d.short_name != 0 && (name[1] ^ 0x20) == d.short_name)
            guess = std::string("-") + d.short_name;
    }
    size_t dashes = name.find_first_not_of('-');
    if (guess.empty() && name.size() > 2) {
        guess = nearest(name.substr(dashes == std::string::npos ? name.size() : dashes), names);
        if (!guess.empty()) guess = "--" + guess;
    }
    return usage_error("unknown option " + name +
                       (guess.empty() ? "" : "; did you mean " + guess + "?") +
                       " (see hvdl --help)");
}

}  // namespace

const char* const key_hint =
    "give it with --key-file FILE (its first line), --key-file - (standard input) or the "
    "environment variable HVDL_API_KEY, or store it once with hvdl login";

table_view<option_def> option_defs() {
    return {option_table, sizeof option_table / sizeof option_table[0]};
}
table_view<command_def> command_defs() {
    return {command_table, sizeof command_table / sizeof command_table[0]};
}
std::vector<exit_status_doc> exit_statuses() {
    std::vector<exit_status_doc> out;
    for (const own_status& s : statuses_below_results) out.push_back({s.status, s.meaning});
    for (const result_status& r : result_statuses)
        out.push_back({std::to_string(exit_for_result(r.code)),
                       std::string(hvrch_code_name(r.code)) + ": " + r.meaning});
    for (const own_status& s : statuses_above_results) out.push_back({s.status, s.meaning});
    return out;
}

std::string option_heading(const option_def& d) {
    std::string head;
    if (d.short_name != 0) head = std::string("-") + d.short_name + ", ";
    head += d.name;
    if (d.value != nullptr) head += std::string(" ") + d.value;
    return head;
}

const command_def* find_command(const std::string& name) {
    for (const command_def& c : command_table)
        if (name == c.name) return &c;
    return nullptr;
}

usage_error unknown_command(const std::string& name) {
    std::vector<std::string> names;
    for (const command_def& c : command_table) names.push_back(c.name);
    std::string guess = nearest(name, names);
    return usage_error("unknown command '" + name + "'" +
                       (guess.empty() ? "" : "; did you mean '" + guess + "'?") +
                       " (see hvdl --help)");
}

bool option_applies(const option_def& d, const command_def& command) {
    return (d.commands & command_bit(command.id)) != 0 ||
           ((d.commands & account_commands) != 0 && command.account);
}

bool json_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

// Options may stand anywhere on the line, as "--name value" or "--name=value"; "--" ends them.
cli_options parse_command_line(int argc, char** argv) {
    cli_options o;
    // Progress is for a person watching: only when standard error is a terminal.
    o.transport.progress = isatty(STDERR_FILENO) == 1;
    std::vector<std::string> words;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || !is_option_word(arg)) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        size_t eq = arg.find('=');
        std::string name = arg.substr(0, eq);
        const option_def* d = find_option(name);
        if (d == nullptr) throw unknown_option(name);
        std::string value;
        if (d->value == nullptr) {
            if (eq != std::string::npos && d->apply != refuse_key_argument)
                throw usage_error(name + " takes no value");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            throw usage_error(name + " needs a value: " + name + " " + d->value);
        }
        d->apply(o, value);
    }
    if (!words.empty()) {
        o.command = words[0];
        o.args.assign(words.begin() + 1, words.end());
    }
    if (o.help || o.version || o.generate != generated_doc::none) return o;
    if (words.empty()) throw usage_error("no command given (see hvdl --help)");
    if (find_command(o.command) == nullptr) throw unknown_command(o.command);
    return o;
}

void print_help(std::ostream& os) {
    os << "usage: hvdl [OPTIONS] COMMAND [ARGS]\n";
    for (bool account : {true, false}) {
        os << '\n'
           << wrap_text(account
                            ? "Account commands (the service, or the sample account with --demo):"
                            : "Utilities (no account, no network):",
                        help_line())
           << '\n';
        for (const command_def& c : command_table) {
            if (c.account != account) continue;
            help_row(os, std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis, c.summary,
                     25);
        }
    }
    os << "\nOptions:\n";
    for (const option_def& d : option_table) {
        if (d.hidden) continue;
        help_row(os, option_heading(d), d.summary, 25);
    }
    os << '\n'
       << wrap_text(std::string("The API key: ") + key_hint + ".", help_line())
       << "\n\nExit status:\n";
    for (const exit_status_doc& e : exit_statuses()) help_row(os, e.status, e.meaning, 7);
    os << '\n'
       << wrap_text("Run 'hvdl help COMMAND' for one command; 'man hvdl' for the whole story.",
                    help_line())
       << '\n';
}

void print_command_help(std::ostream& os, const std::string& name) {
    const command_def* c = find_command(name);
    if (c == nullptr) throw unknown_command(name);
    // The synopsis's continuation lines are indented under it.
    os << wrap_text(std::string("usage: hvdl [OPTIONS] ") + c->name + (*c->synopsis ? " " : "") +
                        c->synopsis,
                    help_line(), "    ")
              .substr(4)
       << "\n\n"
       << wrap_text(c->details, help_line()) << "\n";
    bool any = false;
    for (const option_def& d : option_table) {
        if (d.hidden || !option_applies(d, *c)) continue;
        if (!any) os << "\nOptions:\n";
        any = true;
        help_row(os, option_heading(d), d.summary, 25);
    }
    os << "\nExample:\n  " << c->example << "\n";
}
