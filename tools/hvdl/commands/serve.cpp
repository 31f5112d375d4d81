#include "commands/serve.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "account/store_walk.h"
#include "base/interrupt.h"
#include "commands/command_report.h"
#include "commands/selection.h"
#include "files/files.h"
#include "serve/dav_server.h"
#include "serve/failure_answer.h"
#include "serve/share_cache.h"
#include "terminal/key_scrub.h"
#include "terminal/output.h"

namespace {

bool loopback(const std::string& address) {
    in_addr v4;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

// The first line of the password file, which must be the user's alone.
std::string read_password(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw host_error(exit_host,
                         "cannot read the password file " + path + ": " + std::strerror(errno));
    file_fault fault = secret_file_fault(st);
    if (fault.what == file_fault::open_to_others)
        throw host_error(exit_host, "the password file " + path + " " + fault.description +
                                        "; make it yours alone with: " + owner_only_command(path));
    if (fault.what != file_fault::none)
        throw host_error(exit_host, "the password file " + path + " " + fault.description);
    std::string text = read_at_most(path, 4096);
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty())
        throw host_error(exit_host, "the password file " + path + " holds no password");
    return line;
}

std::string read_pem(const std::string& path) {
    constexpr size_t limit = 1 << 20;
    std::string text = read_at_most(path, limit);
    if (text.size() > limit) throw host_error(exit_host, path + " is too large for a PEM file");
    return text;
}

serve_settings settings_for(const cli_options& o, const curl_io_settings& transport) {
    serve_settings s;
    s.address = o.serve.address;
    s.port = o.serve.port;
    s.proxy = o.serve.proxy;
    s.quiet = o.serve.quiet;
    s.transport = &transport;
    if (!o.serve.user.empty()) {
        s.user = o.serve.user;
        s.password = read_password(o.serve.password_file);
    }
    if (!o.serve.tls_cert.empty()) {
        s.tls_cert = read_pem(o.serve.tls_cert);
        s.tls_key = read_pem(o.serve.tls_key);
    }
    return s;
}

std::string share_url(const serve_options& o, unsigned port) {
    bool v6 = o.address.find(':') != std::string::npos;
    return std::string(o.tls_cert.empty() ? "http://" : "https://") + (v6 ? "[" : "") + o.address +
           (v6 ? "]" : "") + ":" + std::to_string(port) + "/";
}

// One line on standard output at once, not held until the command ends: whoever started the
// share reads the URL from it while the share runs.
void announce(const std::string& line) {
    std::string text = line + '\n';
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The status comes with the answer: a page of the store fetched ahead on a thread of its own
// leaves this thread's last status at that of another page.
listing_failure failure_of(const op_result& r) { return {r.rc, r.http_status, r.error}; }

// The two stores always exist: a service that says one does not is failing.
listing_failure store_failure(const op_result& r) {
    listing_failure f = failure_of(r);
    if (f.rc == HVRCH_E_NOTFOUND) f.rc = HVRCH_E_PROTOCOL;
    return f;
}

// The account's calls, one at a time: the plug-in's answers are read right after the call
// that made them.
struct account_calls {
    const plugin& p;
    const account& a;
    bool demo;
    std::mutex service;
    first_seen_book book;

    folder_answer fetch(const std::string& entry) {
        std::lock_guard<std::mutex> hold(service);
        try {
            std::time_t now = std::time(nullptr);
            if (entry == "downloader") {
                store_listing l = walk_downloader(p, a, max_listed_links, false);
                if (l.failed_page != 0) return {nullptr, store_failure(l.failure)};
                if (l.more)
                    serve_log("hvdl: the store holds more than " +
                              std::to_string(max_listed_links) +
                              " links; downloader/ shows the first of them");
                return {
                    std::make_shared<const share_listing>(listing_of(entry, l.json(), book, now)),
                    {}};
            }
            op_result r = a.list(entry);
            if (r.rc != HVRCH_OK)
                return {nullptr, entry == "seedbox" ? store_failure(r) : failure_of(r)};
            return {std::make_shared<const share_listing>(listing_of(entry, r.json, book, now)),
                    {}};
        } catch (const host_error& e) {
            return {nullptr, {HVRCH_E_PROTOCOL, 0, e.what()}};
        }
    }

    file_link resolve(const std::string& entry_json) {
        if (demo)
            return {"", 502,
                    "The sample account's files exist nowhere: hvdl --demo serves their names "
                    "and sizes alone.",
                    ""};
        std::lock_guard<std::mutex> hold(service);
        try {
            std::string url = file_url(a, chosen_file{entry_json, "", -1, ""});
            if (holds_key(url, remembered_key()))
                return {"", 502, "The file's link cannot be handed on.",
                        "a file's link holds the API key; not handed on"};
            return {url, 0, "", ""};
        } catch (const plugin_failure& e) {
            failure_answer f = answer_for(failure_of(e.result));
            return {"", f.status, f.text, "resolving a file failed: " + e.result.error};
        } catch (const host_error& e) {
            return {"", 502, "The file's link cannot be handed on.", e.what()};
        }
    }
};

}  // namespace

void check_serve_command_line(const cli_options& o) {
    const serve_options& s = o.serve;
    if (s.user.empty() != s.password_file.empty())
        throw usage_error("--user and --password-file go together");
    if (s.tls_cert.empty() != s.tls_key.empty())
        throw usage_error("--tls-cert and --tls-key go together");
    if (!s.tls_cert.empty() && s.insecure_http)
        throw usage_error("--insecure-http and --tls-cert contradict each other; give one");
    if (loopback(s.address)) return;
    if (s.user.empty())
        throw usage_error("listening on " + s.address +
                          ", which other machines can reach, needs --user NAME and "
                          "--password-file FILE");
    if (s.tls_cert.empty() && !s.insecure_http)
        throw usage_error("listening on " + s.address +
                          " needs --tls-cert FILE and --tls-key FILE, or --insecure-http to "
                          "send the password and the names in the clear");
}

int cmd_serve(const cli_options& o, const plugin& p, const account& a,
              const curl_io_settings& transport) {
    need_args(o, 0, 0);
    serve_settings settings = settings_for(o, transport);
    if (o.serve.insecure_http && !loopback(o.serve.address))
        print_error("warning: serving plain HTTP on " + o.serve.address +
                    ": the password and every name cross the network readable by anyone");
    account_calls calls{p, a, o.demo, {}, {}};
    share_cache cache([&](const std::string& e) { return calls.fetch(e); }, o.serve.cache_seconds,
                      [] { return std::time(nullptr); },
                      [](const std::string& line) { serve_log("hvdl: " + line); });
    dav_server server(
        std::move(settings), cache, [&](const std::string& e) { return calls.resolve(e); },
        std::time(nullptr));
    std::string error;
    if (!server.start(&error)) throw host_error(exit_host, error);
    announce("Serving the account at " + share_url(o.serve, server.port()));
    // The signal is the way a share ends: it stops the server, not the command.
    while (interrupt_signal() == 0) {
        struct timespec tick = {0, 100 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    server.stop();
    interrupt_forget();
    return exit_ok;
}
