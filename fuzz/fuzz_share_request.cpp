// What a client of hvdl serve sends, and what a file server answers a proxied range request,
// read by the share on a small fixed account. The input is cut at bytes 0x1E into a request
// path, a Range header, a PROPFIND body, and the file server's status, Content-Range and
// Content-Length.
//
// A path the share takes names no "", "." or ".." segment and none holding "/" or NUL, and the
// href written for it leads back to it; what it finds is what it named. A PROPFIND body read as
// named properties names each as a namespace and a name, and the answer for the found folder
// and its children stays well formed with namespaces, its hrefs leading back to the items they
// stand for. The Range header is passed on as it came or not at all; the file server's answer
// becomes a 200, a 206 or a 416 whose length and Content-Range agree, and never a 206 to a
// client that asked for no range or for bytes other than the whole file labelled as a 200.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "serve/multistatus.h"
#include "serve/names.h"
#include "serve/range_answer.h"
#include "serve/share_tree.h"
#include "share_xml.h"
#include "transfer/content_range.h"

namespace {

const std::time_t started = 784111777;

// The account: two links that share a name, a torrent with a folder inside, and a torrent
// whose listing fails.
class fixed_account : public listing_source {
public:
    fixed_account() {
        add("downloader", R"([{"id":"d1","name":"Film.mkv","size":10},
            {"id":"d2","name":"Film.mkv","size":20},
            {"id":"d3","name":"a/b c%2F<&>.srt"}])");
        add("seedbox", R"([{"id":"t1","name":"Show S01","folder":true,"path":"t1"},
            {"id":"t2","name":"Broken","folder":true,"path":"t2"}])");
        add("t1", R"([{"id":"f1","name":"Extras/Making Of.mkv","size":5},
            {"id":"f2","name":"../E01.mkv","size":7}])");
    }
    folder_answer folder(const std::string& entry) override {
        auto at = listings_.find(entry);
        if (at == listings_.end()) return {nullptr, {-4, 502, "no listing"}};
        return {at->second, {}};
    }

private:
    void add(const std::string& entry, const char* json) {
        listings_[entry] =
            std::make_shared<const share_listing>(listing_of(entry, json, book_, started));
    }
    first_seen_book book_;
    std::map<std::string, std::shared_ptr<const share_listing>> listings_;
};

fixed_account& account() {
    static fixed_account a;
    return a;
}

void check_path(const std::string& path, const std::vector<std::string>& segs, bool folder) {
    FUZZ_CHECK(path.size() <= longest_share_path && path[0] == '/');
    for (const std::string& s : segs) {
        FUZZ_CHECK(!s.empty() && s != "." && s != "..");
        FUZZ_CHECK(s.find('/') == std::string::npos && s.find('\0') == std::string::npos);
    }
    // A path of raw bytes near the limit may grow past it once they are escaped.
    const std::string href = share_href(segs, folder);
    if (href.size() > longest_share_path) return;
    std::vector<std::string> again;
    bool folder_again = false;
    FUZZ_CHECK(split_share_path(href, &again, &folder_again));
    FUZZ_CHECK(again == segs && folder_again == (folder || segs.empty()));
}

// The item an href of the answer leads to, looked up afresh.
const share_item* follow(const std::string& href, share_view* v) {
    std::vector<std::string> segs;
    bool folder = false;
    if (!split_share_path(href, &segs, &folder)) return nullptr;
    *v = look_up(segs, account(), false, started);
    return v->result == share_view::found ? v->self : nullptr;
}

void check_propfind(const std::vector<std::string>& segs, const share_view& v,
                    const std::string& body) {
    propfind_request req;
    if (!read_propfind(body, &req)) return;
    for (const std::string& name : req.names) {
        size_t space = name.rfind(' ');
        FUZZ_CHECK(space != std::string::npos && is_local_name(name.substr(space + 1)));
    }
    std::vector<dav_resource> resources{{share_href(segs, v.self->folder), v.self}};
    if (v.children != nullptr)
        for (const share_item& k : *v.children) {
            std::vector<std::string> child = segs;
            child.push_back(k.segment);
            resources.push_back({share_href(child, k.folder), &k});
        }
    const std::string xml = multistatus(resources, req);
    pugi::xml_document doc;
    parse_answer(xml, &doc);
    pugi::xpath_node_set responses = doc.select_nodes("/D:multistatus/D:response");
    FUZZ_CHECK(responses.size() == resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        std::string href = responses[i].node().child("D:href").text().get();
        share_view again;
        const share_item* item = follow(href, &again);
        FUZZ_CHECK(item != nullptr && item->etag == resources[i].item->etag &&
                   item->segment == resources[i].item->segment);
    }
    // A property answered as found is one of DAV: that the request named, when it named any.
    if (req.what != propfind_request::named_props) return;
    for (pugi::xpath_node p :
         doc.select_nodes("//D:propstat[D:status='HTTP/1.1 200 OK']/D:prop/*")) {
        std::string local = std::string(p.node().name()).substr(2);
        bool asked = false;
        for (const std::string& name : req.names) asked = asked || name == "DAV: " + local;
        FUZZ_CHECK(asked);
    }
}

void check_range(const std::string& range) {
    const std::string forwarded = forwarded_range(range);
    if (forwarded.empty()) return;
    FUZZ_CHECK(forwarded == range);
    const std::string spec = forwarded.substr(6);
    FUZZ_CHECK(spec.find_first_not_of("0123456789-") == std::string::npos && spec != "-");
    FUZZ_CHECK(spec.find('-') != std::string::npos && spec.find('-') == spec.rfind('-'));
}

void check_upstream(bool asked, const std::string& status_text, const std::string& range,
                    const std::string& length) {
    const long status = std::strtol(status_text.c_str(), nullptr, 10);
    proxy_head head;
    if (!proxy_answer(asked, status, range, length, &head)) return;
    FUZZ_CHECK(status == 200 || status == 206 || status == 416);
    const content_range r = parse_content_range(range);
    switch (head.status) {
        case 206:
            FUZZ_CHECK(asked && status == 206 && head.content_range == range && r.first >= 0);
            FUZZ_CHECK(head.length == r.last - r.first + 1);
            break;
        case 200:
            FUZZ_CHECK(head.content_range.empty());
            // A 206 passed on as a 200 holds the whole file, and only a client that asked for
            // no range gets it.
            if (status == 206) FUZZ_CHECK(!asked && r.first == 0 && r.total == head.length);
            break;
        case 416:
            FUZZ_CHECK(status == 416 && head.length == 0);
            FUZZ_CHECK(head.content_range.empty() || (r.first < 0 && r.total >= 0));
            break;
        default: FUZZ_CHECK(!"an answer of another status");
    }
    if (!length.empty() && head.status != 416)
        FUZZ_CHECK(head.length == std::strtoll(length.c_str(), nullptr, 10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string f[6];
    split_fields(data, size, f, 6);
    check_range(f[1]);
    check_upstream(!forwarded_range(f[1]).empty(), f[3], f[4], f[5]);

    std::vector<std::string> segs;
    bool folder = false;
    if (!split_share_path(f[0], &segs, &folder)) return 0;
    check_path(f[0], segs, folder);
    share_view v = look_up(segs, account(), true, started);
    if (v.result != share_view::found) return 0;
    FUZZ_CHECK(v.self != nullptr && (segs.empty() || v.self->segment == segs.back()));
    FUZZ_CHECK((v.children != nullptr) == v.self->folder);
    check_propfind(segs, v, f[2]);
    return 0;
}
