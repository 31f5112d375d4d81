#include "cli/command_table.h"

#include <string>
#include <vector>

#include "base/host.h"
#include "hvrch.h"

namespace {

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
    {command_id::serve, "serve", "", "serve the account as a read-only WebDAV share",
     "Serves the account over HTTP as a read-only WebDAV share (class 1) until SIGINT or "
     "SIGTERM, which end the transfers under way and exit 0. It prints \"Serving the account "
     "at URL\" on standard output when it listens (see --listen; the default is "
     "http://127.0.0.1:4918/), and one line per request on standard error (METHOD PATH STATUS "
     "BYTES TIMEms; --quiet silences it). The share holds downloader/, every link of the "
     "store, and seedbox/, a folder per torrent with its files (a name with / inside a "
     "torrent is a folder). Names are made safe (no /, no control character, never . or ..) "
     "and unique in their folder: a clash gets the item's identifier, as in \"name (ID).mkv\". "
     "Dates are the time the share first saw each item. OPTIONS, PROPFIND with Depth 0 or 1 "
     "(infinity is refused, 403), GET and HEAD are answered; every method that would change "
     "something answers 405 and reaches nothing. GET of a file answers a redirect (302) to the "
     "file server, or streams it with --proxy, ranges included. Listings are kept --cache "
     "seconds; when the service fails and no earlier listing is kept, HTTP 429 answers 503 with "
     "Retry-After, a limit of the account 403, and a refused key or the network 502. With "
     "--demo the sample account's folders are served, and GET of a file answers 502: its "
     "files exist nowhere. At most 64 connections are served at once; a request's headers "
     "must fit 32 KiB and arrive within 15 s, a PROPFIND body 64 KiB, and a connection on "
     "which no byte moves for 60 s is closed (a stream that keeps moving never is).",
     true, completion::nothing, "hvdl --demo serve --listen 127.0.0.1:0"},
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
     "standard output could not be written, the player could not be started, or serve could "
     "not listen or read its password, certificate or key file (a password file others may "
     "read is refused)"},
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

}  // namespace

const char* const key_hint =
    "give it with --key-file FILE (its first line), --key-file - (standard input) or the "
    "environment variable HVDL_API_KEY, or store it once with hvdl login";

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

const command_def* find_command(const std::string& name) {
    for (const command_def& c : command_table)
        if (name == c.name) return &c;
    return nullptr;
}
