/*
 * Turns plain C callbacks back into calls on a C++ object. record() fills a halvex_io with the
 * get, post and release functions of one door and the transport as context. Those functions first
 * pass through arrive(), which checks the context; get and post then go on to serve(), which picks
 * an answer and copies its texts out through hand_out(), while release() looks a buffer up in the
 * map that hand_out() fills. That map, the routes and the request log are guarded by m_, which is
 * let go before a request or a buffer is passed on to another record.
 */
#include "test_transport.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

// Atomic because a call with a null context has no transport, and so no m_ to lock. The count is
// shared by all transports and nothing here resets it.
std::atomic<int> s_without_context{0};

}  // namespace

Answer Answer::ok(std::string body, int64_t code) {
    Answer a;
    a.body = std::move(body);
    a.code = code;
    return a;
}

Answer Answer::failure(std::string err, int rc) {
    Answer a;
    a.rc = rc;
    a.has_body = false;
    a.code = 0;
    a.has_err = true;
    a.err = std::move(err);
    return a;
}

// io is declared before door_ and so is initialised first; record() therefore takes the door as a
// parameter and must not read members.
Transport::Transport(int door) : io(record(this, door)), door_(door) {}

// Released buffers are freed only here, so no address is reused while a test still looks
// buffers up by address.
Transport::~Transport() {
    for (const auto& [p, times] : handed_)
        if (times > 0) free(p);
}

halvex_io Transport::record(Transport* t, int door) {
    using Get = int (*)(void*, const char*, char**, int64_t*, char**);
    using Post = int (*)(void*, const char*, const char*, const char*, char**, int64_t*, char**);
    using Release = void (*)(void*, void*);
    // Each instantiation is a separate function with its door built in, which is how arrive() can
    // tell a mixed-up record. Raising kDoors without adding entries would leave null pointers at
    // the end of these tables.
    static const Get gets[kDoors] = {get<0>, get<1>, get<2>};
    static const Post posts[kDoors] = {post<0>, post<1>, post<2>};
    static const Release releases[kDoors] = {release<0>, release<1>, release<2>};
    assert(door >= 0 && door < kDoors);
    return halvex_io{t, gets[door], posts[door], releases[door]};
}

void Transport::answer_all(const Answer& a) {
    std::lock_guard<std::mutex> hold(m_);
    default_ = a;
}

void Transport::route(const std::string& url_part, const Answer& a) {
    std::lock_guard<std::mutex> hold(m_);
    routes_.emplace_back(url_part, a);
}

void Transport::forward_to(const halvex_io* other) {
    std::lock_guard<std::mutex> hold(m_);
    forward_ = other;
}

void Transport::keep_to_this_thread() {
    std::lock_guard<std::mutex> hold(m_);
    kept_to_thread_ = true;
    owner_ = std::this_thread::get_id();
}

std::vector<Request> Transport::requests() {
    std::lock_guard<std::mutex> hold(m_);
    return requests_;
}

size_t Transport::calls() {
    std::lock_guard<std::mutex> hold(m_);
    return requests_.size();
}

Request Transport::last() {
    std::lock_guard<std::mutex> hold(m_);
    return requests_.empty() ? Request{} : requests_.back();
}

std::vector<std::string> Transport::content_types() {
    std::lock_guard<std::mutex> hold(m_);
    std::vector<std::string> types;
    for (const Request& r : requests_)
        if (r.method == "POST") types.push_back(r.content_type);
    return types;
}

std::map<void*, int> Transport::handed() {
    std::lock_guard<std::mutex> hold(m_);
    return handed_;
}

bool Transport::handed_out(const void* p) {
    std::lock_guard<std::mutex> hold(m_);
    return handed_.count(const_cast<void*>(p)) != 0;
}

int Transport::foreign_releases() {
    std::lock_guard<std::mutex> hold(m_);
    return foreign_releases_;
}

int Transport::misrouted() {
    std::lock_guard<std::mutex> hold(m_);
    return misrouted_;
}

int Transport::calls_without_context() { return s_without_context; }

// Without this the destructor would free released buffers a second time, since it frees every
// address still in the map with a count above zero.
void Transport::forget_handed() {
    std::lock_guard<std::mutex> hold(m_);
    handed_.clear();
}

template <int Door>
int Transport::get(void* ctx, const char* url, char** out_body, int64_t* code, char** out_err) {
    Transport* t = arrive(ctx, Door);
    if (t == nullptr) return 1;
    // Has to be read before serve() writes the outputs.
    const bool cleared = *out_body == nullptr && *out_err == nullptr && *code == 0;
    return t->serve({"GET", url, "", "", cleared}, out_body, code, out_err);
}

template <int Door>
int Transport::post(void* ctx, const char* url, const char* body, const char* type, char** out_body,
                    int64_t* code, char** out_err) {
    Transport* t = arrive(ctx, Door);
    if (t == nullptr) return 1;
    const bool cleared = *out_body == nullptr && *out_err == nullptr && *code == 0;
    return t->serve({"POST", url, body, type, cleared}, out_body, code, out_err);
}

template <int Door>
void Transport::release(void* ctx, void* p) {
    Transport* t = arrive(ctx, Door);
    if (t == nullptr) return;
    const halvex_io* forward = nullptr;
    {
        std::lock_guard<std::mutex> hold(t->m_);
        auto it = t->handed_.find(p);
        if (it != t->handed_.end()) {
            it->second++;
            return;
        }
        if (t->forward_ == nullptr) {
            t->foreign_releases_++;
            return;
        }
        forward = t->forward_;
    }
    if (forward->free_buf != nullptr)
        forward->free_buf(forward->ctx, p);
    else
        free(p);
}

// Locks m_ only until it returns, because serve() and release() lock the same non-recursive mutex
// next. A misrouted call is counted once, even if both door and thread are wrong, and is still
// carried out.
Transport* Transport::arrive(void* ctx, int door) {
    auto* t = static_cast<Transport*>(ctx);
    if (t == nullptr) {
        s_without_context++;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(t->m_);
    if (t->door_ != door || (t->kept_to_thread_ && t->owner_ != std::this_thread::get_id()))
        t->misrouted_++;
    return t;
}

int Transport::serve(Request r, char** out_body, int64_t* code, char** out_err) {
    std::unique_lock<std::mutex> hold(m_);
    const Answer* a = &default_;
    bool routed = false;
    for (const auto& [part, answer] : routes_)
        if (r.url.find(part) != std::string::npos) {
            a = &answer;
            routed = true;
            break;
        }
    const halvex_io* forward = routed ? nullptr : forward_;
    // Copied before r is moved into the log: after the unlock another thread may append to
    // requests_ and move its elements.
    const std::string url = r.url, body = r.body, type = r.content_type;
    const bool post = r.method == "POST";
    requests_.push_back(std::move(r));
    if (forward != nullptr) {
        hold.unlock();
        return post ? forward->http_post(forward->ctx, url.c_str(), body.c_str(), type.c_str(),
                                         out_body, code, out_err)
                    : forward->http_get(forward->ctx, url.c_str(), out_body, code, out_err);
    }
    if (a->has_body) *out_body = hand_out(a->body);
    if (a->has_err) *out_err = hand_out(a->err + (a->err_quotes_url ? " " + url : ""));
    *code = a->code;
    return a->rc;
}

// The caller must hold m_, as handed_ changes here. A body of "a", NUL, "b" takes four bytes with
// the added terminator.
char* Transport::hand_out(const std::string& s) {
    char* p = static_cast<char*>(malloc(s.size() + 1));
    memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    handed_[p] = 0;
    return p;
}

}  // namespace test_support
