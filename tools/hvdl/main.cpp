// hvdl: the reference host of the Debrid-Link handler plug-in.
//
// It loads the plug-in with dlopen, takes the handler record from hvrch_get and drives it the
// way a media player does, over a real HTTPS transport (libcurl). With --demo it selects the
// plug-in's own fake transport and a scripted sample account instead, and runs offline.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "commands.h"
#include "host.h"

#ifndef HVDL_DEFAULT_PLUGIN
#error "HVDL_DEFAULT_PLUGIN must name the plug-in built next to this host"
#endif

namespace {

const char* const usage_text = R"(usage: hvdl [OPTIONS] COMMAND [ARGS]

Account commands (they reach the service, or the sample account with --demo):
  validate               check the API key and show the account
  ls [FOLDER|N]          list a folder: the root, downloader, seedbox, s<torrent id>,
                         or the folder numbered N in the last listing
  play ENTRY|N           print the playable URL of a listed file (its JSON, or its number N)
  add LINK               add a hoster link, a magnet or a torrent link (needs --allow-writes)

Utilities (no account, no network):
  info                   the plug-in's version, runtime type, capabilities and service URL
  episode NAME...        season and episode numbers read from file names
  is-torrent FILE        does FILE look like a torrent file? (exit 0 yes, 1 no)
  is-magnet LINK         is LINK a magnet link with a BitTorrent hash? (exit 0 yes, 1 no)
  redact URL             URL with its API key and user information hidden

Options:
  --plugin PATH          the plug-in to load (default: the one built with this host)
  --key-file FILE        read the API key from the first line of FILE
                         (default: the environment variable HVDL_API_KEY)
  --json                 print the plug-in's JSON answer as it came
  --demo                 use the plug-in's fake transport and a sample account, offline
  --allow-writes         let 'add' change the account
  --timeout SECONDS      give up on a request after this long (default 30)
  --max-body BYTES       refuse response bodies larger than this (default 16777216)
  --connect-to H:P:A:P   connect to address A:P whenever host H:P is asked for
  --cacert FILE          trust the certificate authorities in FILE as well
  --help                 this text

Exit status: 0 success, 1 a utility answered no, 2 usage error, 3 host failure,
10 + |code| for a plug-in result code (11 key refused, 12 not found, 13 rate limit,
14 network, 15 protocol, 16 not supported, 17 write refused, 18 bad configuration).
)";

long parse_timeout_ms(const std::string& v) {
    char* end = nullptr;
    double seconds = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0' || !(seconds > 0) || seconds > 86400)
        throw usage_error("--timeout wants a number of seconds, got '" + v + "'");
    return std::lround(seconds * 1000);
}

size_t parse_bytes(const std::string& v) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n == 0)
        throw usage_error("--max-body wants a number of bytes, got '" + v + "'");
    return static_cast<size_t>(n);
}

// Options may stand anywhere on the line, as "--name value" or "--name=value"; "--" ends them.
cli_options parse_command_line(int argc, char** argv) {
    cli_options o;
    o.plugin_path = HVDL_DEFAULT_PLUGIN;
    o.transport.progress = isatty(STDERR_FILENO) == 1;
    std::vector<std::string> words;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.rfind("--", 0) != 0) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg, value;
        bool has_value = false;
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        auto take_value = [&]() {
            if (has_value) return value;
            if (i + 1 >= argc) throw usage_error(name + " needs a value");
            return std::string(argv[++i]);
        };
        if (name == "--help")
            o.help = true;
        else if (name == "--json")
            o.json = true;
        else if (name == "--demo")
            o.demo = true;
        else if (name == "--allow-writes")
            o.allow_writes = true;
        else if (name == "--plugin")
            o.plugin_path = take_value();
        else if (name == "--key-file")
            o.key_file = take_value();
        else if (name == "--timeout")
            o.transport.timeout_ms = parse_timeout_ms(take_value());
        else if (name == "--max-body")
            o.transport.max_body = parse_bytes(take_value());
        else if (name == "--connect-to")
            o.transport.connect_to = take_value();
        else if (name == "--cacert")
            o.transport.cacert = take_value();
        else
            throw usage_error("unknown option " + name + " (see hvdl --help)");
    }
    if (words.empty() && !o.help) throw usage_error(std::string("no command given\n") + usage_text);
    if (o.help) return o;
    o.command = words[0];
    o.args.assign(words.begin() + 1, words.end());
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        cli_options o = parse_command_line(argc, argv);
        if (o.help) {
            std::cout << usage_text;
            return exit_ok;
        }
        return run_command(o);
    } catch (const host_error& e) {
        std::cerr << "hvdl: " << e.what() << '\n';
        return e.exit_code;
    } catch (const std::exception& e) {
        std::cerr << "hvdl: " << e.what() << '\n';
        return exit_host;
    }
}
