#include "serve/dav_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "account/plugin.h"
#include "serve/failure_answer.h"
#include "serve/multistatus.h"
#include "serve/names.h"
#include "serve/proxy_stream.h"
#include "terminal/key_scrub.h"
#include "terminal/terminal_text.h"

namespace {

const char* const allowed_methods = "OPTIONS, GET, HEAD, PROPFIND";
// How long a client is asked to wait after the service said it is busy.
const char* const busy_retry_seconds = "30";

std::mutex s_log_mutex;

}  // namespace

void serve_log(const std::string& line) {
    std::string text = terminal_safe(without_key(line, remembered_key())) + '\n';
    std::lock_guard<std::mutex> hold(s_log_mutex);
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

namespace {

using clock_type = std::chrono::steady_clock;

// What one request carries from its first call to its access-log line.
struct request_state {
    clock_type::time_point start = clock_type::now();
    std::string method;
    std::string path;
    std::string body;
    bool body_too_large = false;
    unsigned status = 0;
    std::atomic<unsigned long long> bytes{0};
};

}  // namespace

struct dav_server::impl {
    serve_settings settings;
    listing_source& tree;
    link_resolver resolve;
    std::time_t started;
    MHD_Daemon* daemon = nullptr;
    std::atomic<bool> stopping{false};

    // Connections waiting for a request's headers, and since when: a watchdog closes those that
    // take longer than header_seconds, however slowly their bytes trickle in.
    std::mutex waiting_mutex;
    std::condition_variable waiting_wake;
    std::map<MHD_Connection*, std::pair<int, clock_type::time_point>> waiting;
    std::thread watchdog;

    impl(serve_settings s, listing_source& t, link_resolver r, std::time_t st)
        : settings(std::move(s)), tree(t), resolve(std::move(r)), started(st) {}

    MHD_Result handle(MHD_Connection* c, request_state& r);
    MHD_Result answer(MHD_Connection* c, request_state& r, unsigned status, MHD_Response* resp);
    MHD_Result answer_text(MHD_Connection* c, request_state& r, unsigned status,
                           const std::string& text, const char* type = "text/plain; charset=utf-8");
    MHD_Result answer_failure(MHD_Connection* c, request_state& r, const listing_failure& f);
    MHD_Result options(MHD_Connection* c, request_state& r);
    MHD_Result propfind(MHD_Connection* c, request_state& r, const std::vector<std::string>& segs,
                        bool folder_form);
    MHD_Result get(MHD_Connection* c, request_state& r, const std::vector<std::string>& segs,
                   bool folder_form);
    MHD_Result get_file(MHD_Connection* c, request_state& r, const share_item& file);
    MHD_Result proxied(MHD_Connection* c, request_state& r, const share_item& file,
                       const std::string& url);
    MHD_Result proxied_head(MHD_Connection* c, request_state& r, const share_item& file);
    bool authorised(MHD_Connection* c) const;
    void watch_headers();
};

namespace {

// The segments of the item found, as named in the share (the request may have spelt them with
// other escapes).
std::vector<std::string> with_child(std::vector<std::string> segments, const std::string& child) {
    segments.push_back(child);
    return segments;
}

// Compares in a time that tells nothing of where a guess went wrong. An empty `expected`
// matches nothing.
bool same_secret(const std::string& given, const std::string& expected) {
    if (expected.empty()) return false;
    unsigned diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
    return diff == 0;
}

std::string header(MHD_Connection* c, const char* name) {
    const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v == nullptr ? "" : v;
}

// The path as it came: the server leaves escapes alone, so that the share decodes each segment
// itself and can tell "%2F" inside a name from a separator.
size_t keep_escapes(void*, MHD_Connection*, char* uri) { return std::strlen(uri); }

// The server's own messages (a client that hung up, a request it could not read) belong with
// the access log, and --quiet silences them with it.
void log_mhd(void* quiet, const char* fmt, va_list ap) {
    if (*static_cast<const bool*>(quiet)) return;
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, ap);
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    serve_log("hvdl: server: " + text);
}

}  // namespace

bool dav_server::impl::authorised(MHD_Connection* c) const {
    if (settings.user.empty()) return true;
    char* pass = nullptr;
    char* user = MHD_basic_auth_get_username_password(c, &pass);
    bool ok = user != nullptr && pass != nullptr && same_secret(user, settings.user) &&
              same_secret(pass, settings.password);
    if (user != nullptr) MHD_free(user);
    if (pass != nullptr) MHD_free(pass);
    return ok;
}

MHD_Result dav_server::impl::answer(MHD_Connection* c, request_state& r, unsigned status,
                                    MHD_Response* resp) {
    r.status = status;
    MHD_Result ok = MHD_queue_response(c, status, resp);
    MHD_destroy_response(resp);
    return ok;
}

MHD_Result dav_server::impl::answer_text(MHD_Connection* c, request_state& r, unsigned status,
                                         const std::string& text, const char* type) {
    MHD_Response* resp = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(resp, "Content-Type", type);
    if (status == 405) MHD_add_response_header(resp, "Allow", allowed_methods);
    if (r.method != "HEAD") r.bytes = text.size();
    return answer(c, r, status, resp);
}

MHD_Result dav_server::impl::answer_failure(MHD_Connection* c, request_state& r,
                                            const listing_failure& f) {
    failure_answer a = answer_for(f);
    if (f.rc != HVRCH_E_NOTFOUND) serve_log("hvdl: listing failed: " + f.message);
    MHD_Response* resp = MHD_create_response_from_buffer(
        a.text.size(), const_cast<char*>(a.text.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(resp, "Content-Type", "text/plain; charset=utf-8");
    if (a.retry_after) MHD_add_response_header(resp, "Retry-After", busy_retry_seconds);
    if (r.method != "HEAD") r.bytes = a.text.size();
    return answer(c, r, a.status, resp);
}

MHD_Result dav_server::impl::options(MHD_Connection* c, request_state& r) {
    MHD_Response* resp = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(resp, "DAV", "1");
    MHD_add_response_header(resp, "Allow", allowed_methods);
    MHD_add_response_header(resp, "MS-Author-Via", "DAV");
    return answer(c, r, 200, resp);
}

MHD_Result dav_server::impl::propfind(MHD_Connection* c, request_state& r,
                                      const std::vector<std::string>& segs, bool folder_form) {
    std::string depth = header(c, "Depth");
    if (depth != "0" && depth != "1") {
        if (depth.empty() || depth == "infinity" || depth == "Infinity") {
            std::string body =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>\n";
            return answer_text(c, r, 403, body, "application/xml; charset=utf-8");
        }
        return answer_text(c, r, 400, "Depth must be 0 or 1.\n");
    }
    propfind_request req;
    if (r.body_too_large) return answer_text(c, r, 413, "The PROPFIND body is too large.\n");
    if (!read_propfind(r.body, &req))
        return answer_text(c, r, 400, "The PROPFIND body is not a DAV propfind document.\n");
    share_view v = look_up(segs, tree, depth == "1", started);
    if (v.result == share_view::failed) return answer_failure(c, r, v.failure);
    if (v.result == share_view::not_found || (folder_form && !v.self->folder))
        return answer_text(c, r, 404, "Not found.\n");
    std::vector<dav_resource> resources{{share_href(segs, v.self->folder), v.self}};
    if (v.children != nullptr) {
        resources.reserve(v.children->size() + 1);
        for (const share_item& k : *v.children)
            resources.push_back({share_href(with_child(segs, k.segment), k.folder), &k});
    }
    return answer_text(c, r, 207, multistatus(resources, req), "application/xml; charset=utf-8");
}

namespace {

// A folder as a page of links, for a browser or a player that browses plain HTTP.
std::string folder_page(const std::vector<std::string>& segs, const share_listing& children) {
    std::string title = xml_escape(share_href(segs, true));
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                      "</title></head><body><h1>" + title + "</h1><ul>\n";
    if (!segs.empty()) out += "<li><a href=\"../\">../</a></li>\n";
    for (const share_item& k : children) {
        std::string href = xml_escape(share_href(with_child(segs, k.segment), k.folder));
        out += "<li><a href=\"" + href + "\">" + xml_escape(k.segment) + (k.folder ? "/" : "") +
               "</a></li>\n";
    }
    return out + "</ul></body></html>\n";
}

}  // namespace

MHD_Result dav_server::impl::get(MHD_Connection* c, request_state& r,
                                 const std::vector<std::string>& segs, bool folder_form) {
    share_view v = look_up(segs, tree, true, started);
    if (v.result == share_view::failed) return answer_failure(c, r, v.failure);
    if (v.result == share_view::not_found || (folder_form && !v.self->folder))
        return answer_text(c, r, 404, "Not found.\n");
    if (v.self->folder)
        return answer_text(c, r, 200, folder_page(segs, *v.children), "text/html; charset=utf-8");
    return get_file(c, r, *v.self);
}

MHD_Result dav_server::impl::get_file(MHD_Connection* c, request_state& r, const share_item& file) {
    file_link link = resolve(file.entry);
    if (link.status != 0) {
        if (!link.log.empty()) serve_log("hvdl: " + link.log);
        return answer_text(c, r, link.status, link.message + "\n");
    }
    if (settings.proxy) return proxied(c, r, file, link.url);
    MHD_Response* resp = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(resp, "Location", link.url.c_str());
    MHD_add_response_header(resp, "Cache-Control", "no-store");
    return answer(c, r, 302, resp);
}

namespace {

// What the client's reads take from the upstream transfer.
struct stream_reader {
    std::unique_ptr<proxy_stream> stream;
    request_state* request;
    const std::atomic<bool>* stopping;
};

ssize_t read_stream(void* cls, uint64_t, char* buf, size_t max) {
    auto* s = static_cast<stream_reader*>(cls);
    if (s->stopping->load()) return MHD_CONTENT_READER_END_WITH_ERROR;
    long n = s->stream->read(buf, max, *s->stopping);
    if (n > 0) {
        s->request->bytes += static_cast<unsigned long long>(n);
        return n;
    }
    if (n == 0) return MHD_CONTENT_READER_END_OF_STREAM;
    serve_log("hvdl: proxied transfer ended early: " + s->stream->failure());
    return MHD_CONTENT_READER_END_WITH_ERROR;
}

ssize_t read_nothing(void*, uint64_t, char*, size_t) { return MHD_CONTENT_READER_END_OF_STREAM; }

// The client went away or the answer ended: the upstream transfer ends with it, at once.
void end_stream(void* cls) { delete static_cast<stream_reader*>(cls); }

}  // namespace

// A HEAD is answered from the listing: many file servers refuse HEAD, and a client asks it
// only to learn what a GET would bring.
MHD_Result dav_server::impl::proxied_head(MHD_Connection* c, request_state& r,
                                          const share_item& file) {
    uint64_t size = file.size >= 0 ? static_cast<uint64_t>(file.size) : MHD_SIZE_UNKNOWN;
    MHD_Response* resp =
        MHD_create_response_from_callback(size, 1024, read_nothing, nullptr, nullptr);
    MHD_add_response_header(resp, "Content-Type", content_type_for(file.segment));
    MHD_add_response_header(resp, "Accept-Ranges", "bytes");
    MHD_add_response_header(resp, "ETag", file.etag.c_str());
    return answer(c, r, 200, resp);
}

MHD_Result dav_server::impl::proxied(MHD_Connection* c, request_state& r, const share_item& file,
                                     const std::string& url) {
    if (r.method == "HEAD") return proxied_head(c, r, file);
    std::string error;
    std::unique_ptr<proxy_stream> s =
        proxy_stream::open(url, header(c, "Range"), *settings.transport, stopping, &error);
    if (s == nullptr) {
        serve_log("hvdl: proxied transfer failed: " + error);
        return answer_text(c, r, 502,
                           "The file server could not be reached or refused the file.\n");
    }
    proxy_head h = s->head();
    uint64_t size = h.length >= 0 ? static_cast<uint64_t>(h.length) : MHD_SIZE_UNKNOWN;
    auto* reader = new stream_reader{std::move(s), &r, &stopping};
    MHD_Response* resp =
        MHD_create_response_from_callback(size, 64 * 1024, read_stream, reader, end_stream);
    MHD_add_response_header(resp, "Content-Type", content_type_for(file.segment));
    MHD_add_response_header(resp, "Accept-Ranges", "bytes");
    MHD_add_response_header(resp, "ETag", file.etag.c_str());
    if (!h.content_range.empty())
        MHD_add_response_header(resp, "Content-Range", h.content_range.c_str());
    return answer(c, r, h.status, resp);
}

MHD_Result dav_server::impl::handle(MHD_Connection* c, request_state& r) {
    if (!authorised(c)) {
        MHD_Response* resp = MHD_create_response_from_buffer(
            13, const_cast<char*>("Unauthorised\n"), MHD_RESPMEM_PERSISTENT);
        r.status = 401;
        if (r.method != "HEAD") r.bytes = 13;
        MHD_Result ok = MHD_queue_basic_auth_fail_response(c, "hvdl", resp);
        MHD_destroy_response(resp);
        return ok;
    }
    if (r.method == "OPTIONS") return options(c, r);
    bool readable = r.method == "GET" || r.method == "HEAD" || r.method == "PROPFIND";
    if (!readable) return answer_text(c, r, 405, "The share is read-only.\n");
    std::vector<std::string> segs;
    bool folder_form = false;
    if (!split_share_path(r.path, &segs, &folder_form))
        return answer_text(c, r, 404, "Not found.\n");
    if (r.method == "PROPFIND") return propfind(c, r, segs, folder_form);
    return get(c, r, segs, folder_form);
}

namespace {

MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                      const char*, const char* upload, size_t* upload_size, void** con_cls) {
    auto* self = static_cast<dav_server::impl*>(cls);
    auto* r = static_cast<request_state*>(*con_cls);
    if (r == nullptr) {
        {
            std::lock_guard<std::mutex> hold(self->waiting_mutex);
            self->waiting.erase(c);
        }
        r = new request_state;
        r->method = method;
        r->path = url;
        *con_cls = r;
        // A request without a body is answered at the next call: an answer queued before the
        // body's turn makes the server close the connection, which a client would have to open
        // again. A body that will not be read (any but PROPFIND's, or one too large) is answered
        // at once, and the connection closes after the answer.
        std::string length = header(c, "Content-Length");
        bool has_body =
            !header(c, "Transfer-Encoding").empty() || (!length.empty() && length != "0");
        r->body_too_large = std::strtoull(length.c_str(), nullptr, 10) > max_propfind_body;
        if (!has_body || (r->method == "PROPFIND" && !r->body_too_large)) return MHD_YES;
    } else if (*upload_size != 0) {
        // A chunked body that outgrows the bound ends the connection.
        if (r->body.size() + *upload_size > max_propfind_body) return MHD_NO;
        r->body.append(upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    try {
        return self->handle(c, *r);
    } catch (const std::exception& e) {
        serve_log(std::string("hvdl: ") + e.what());
        return self->answer_text(c, *r, 500, "hvdl could not answer this request.\n");
    }
}

void on_completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode) {
    auto* self = static_cast<dav_server::impl*>(cls);
    auto* r = static_cast<request_state*>(*con_cls);
    if (r == nullptr) return;
    *con_cls = nullptr;
    if (!self->settings.quiet) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - r->start);
        std::string path = r->path.size() > 300 ? r->path.substr(0, 300) + "..." : r->path;
        serve_log(r->method + ' ' + path + ' ' + std::to_string(r->status) + ' ' +
                  std::to_string(r->bytes.load()) + ' ' + std::to_string(ms.count()) + "ms");
    }
    delete r;
    // The connection may carry another request: its headers are timed from now.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    std::lock_guard<std::mutex> hold(self->waiting_mutex);
    if (info != nullptr && !self->stopping)
        self->waiting[c] = {info->connect_fd, clock_type::now()};
}

void on_connection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<dav_server::impl*>(cls);
    std::lock_guard<std::mutex> hold(self->waiting_mutex);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        self->waiting.erase(c);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) self->waiting[c] = {info->connect_fd, clock_type::now()};
}

}  // namespace

void dav_server::impl::watch_headers() {
    std::unique_lock<std::mutex> lock(waiting_mutex);
    while (!stopping) {
        waiting_wake.wait_for(lock, std::chrono::seconds(1));
        auto now = clock_type::now();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (now - it->second.second < std::chrono::seconds(header_seconds)) {
                ++it;
                continue;
            }
            // The descriptor is still the connection's: it is closed only after the close
            // notice, which takes this lock first.
            shutdown(it->second.first, SHUT_RDWR);
            it = waiting.erase(it);
        }
    }
}

dav_server::dav_server(serve_settings settings, listing_source& tree, link_resolver resolve,
                       std::time_t started)
    : impl_(new impl(std::move(settings), tree, std::move(resolve), started)) {}

dav_server::~dav_server() { stop(); }

namespace {

bool socket_address(const std::string& address, unsigned port, sockaddr_storage* out, bool* ipv6) {
    std::memset(out, 0, sizeof *out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    *ipv6 = address.find(':') != std::string::npos;
    if (*ipv6) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        return inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1;
    }
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1;
}

}  // namespace

bool dav_server::start(std::string* error) {
    impl& m = *impl_;
    sockaddr_storage addr;
    bool ipv6 = false;
    if (!socket_address(m.settings.address, m.settings.port, &addr, &ipv6)) {
        *error = "'" + m.settings.address + "' is not a numeric IPv4 or IPv6 address";
        return false;
    }
    bool tls = !m.settings.tls_cert.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        *error = "this libmicrohttpd was built without TLS";
        return false;
    }
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC |
                     MHD_USE_ERROR_LOG | (ipv6 ? MHD_USE_IPv6 : 0) | (tls ? MHD_USE_TLS : 0);
    std::vector<MHD_OptionItem> opts = {
        // First, so that no message of the server's is written another way.
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(log_mhd), &m.settings.quiet},
        {MHD_OPTION_SOCK_ADDR, 0, &addr},
        {MHD_OPTION_CONNECTION_LIMIT, max_connections, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connection_memory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, idle_seconds, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(on_completed), &m},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(on_connection), &m},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(keep_escapes), nullptr},
    };
    if (tls) {
        opts.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m.settings.tls_cert.c_str())});
        opts.push_back(
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m.settings.tls_key.c_str())});
    }
    opts.push_back({MHD_OPTION_END, 0, nullptr});
    m.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, on_request, &m, MHD_OPTION_ARRAY,
                                opts.data(), MHD_OPTION_END);
    if (m.daemon == nullptr) {
        *error = "cannot listen on " + m.settings.address + ":" + std::to_string(m.settings.port) +
                 " (the port may be in use, or the address not this machine's)";
        return false;
    }
    m.watchdog = std::thread([&m] { m.watch_headers(); });
    return true;
}

unsigned dav_server::port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info == nullptr ? 0 : info->port;
}

void dav_server::stop() {
    impl& m = *impl_;
    if (m.daemon == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(m.waiting_mutex);
        m.stopping = true;
    }
    m.waiting_wake.notify_all();
    if (m.watchdog.joinable()) m.watchdog.join();
    MHD_quiesce_daemon(m.daemon);
    MHD_stop_daemon(m.daemon);
    m.daemon = nullptr;
}
