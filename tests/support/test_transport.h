// test_transport.h: the one host transport the tests build their own records from. It answers
// each request by route (a text the URL contains) or with its default answer, or hands
// unrouted requests on to another record; it keeps every request it was sent and every buffer
// it handed out, so a test can see what the library asked and that each buffer came back once.
// Safe to call from any number of threads at once.
#ifndef TEST_TRANSPORT_H
#define TEST_TRANSPORT_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halvex-io.h"

namespace test_support {

// One answer to one request. The texts are copied into fresh malloc() buffers, NUL bytes and
// all, so a body may hold what the library's fake cannot.
struct Answer {
    int rc = 0;
    bool has_body = true;
    std::string body;
    int64_t code = 200;
    bool has_err = false;
    std::string err;
    bool err_quotes_url = false;  // append " <url>" to the error text, as some clients do

    static Answer ok(std::string body, int64_t code = 200);
    // A request that did not complete, with `err` as the transport's error text.
    static Answer failure(std::string err, int rc = 1);
};

struct Request {
    std::string method, url, body, content_type;  // body and type stay empty for a GET
    bool outputs_cleared;  // *out_body, *out_err and *http_code were NULL, NULL and 0
};

class Transport {
public:
    // Records from different doors have different functions; a call that reaches one door's
    // functions with another door's transport as context ran on a half-written record.
    static constexpr int kDoors = 3;

    explicit Transport(int door = 0);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // A complete record on this transport's door; a test copies it to clear members it wants
    // missing.
    const halvex_io io;

    void answer_all(const Answer& a);
    void route(const std::string& url_part, const Answer& a);  // the first route that fits wins
    void forward_to(const halvex_io* other);                   // unrouted requests go there instead
    void keep_to_this_thread();  // a call from any other thread is misrouted

    std::vector<Request> requests();
    size_t calls();
    Request last();                            // the latest request; an empty one before any
    std::vector<std::string> content_types();  // of the POSTs, in order
    std::map<void*, int> handed();             // each buffer handed out -> times released
    bool handed_out(const void* p);
    int foreign_releases();              // releases of buffers it neither handed out nor forwards
    int misrouted();                     // calls and releases with another door's context or thread
    static int calls_without_context();  // on any door, with no transport to count them on
    void forget_handed();                // the library released them with free(): no longer ours

private:
    const int door_;

    template <int Door>
    static int get(void* ctx, const char* url, char** out_body, int64_t* code, char** out_err);
    template <int Door>
    static int post(void* ctx, const char* url, const char* body, const char* type, char** out_body,
                    int64_t* code, char** out_err);
    template <int Door>
    static void release(void* ctx, void* p);
    static halvex_io record(Transport* t, int door);
    static Transport* arrive(void* ctx, int door);
    int serve(Request r, char** out_body, int64_t* code, char** out_err);
    char* hand_out(const std::string& s);

    std::mutex m_;
    Answer default_;
    std::vector<std::pair<std::string, Answer>> routes_;
    const halvex_io* forward_ = nullptr;
    bool kept_to_thread_ = false;
    std::thread::id owner_;
    std::vector<Request> requests_;
    std::map<void*, int> handed_;
    int foreign_releases_ = 0;
    int misrouted_ = 0;
};

}  // namespace test_support

#endif  // TEST_TRANSPORT_H
