// ls downloader against a store larger than one page: the loopback service's paged account holds
// 130 links and hands them out 50 a page, as the service does, with its paging members.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const char* const paged_key = "e2e-paged";
const char* const paged_rate_key = "e2e-paged-rate";
// 1,000 links in 20 pages; the others fail or refuse a page, or give no count of pages.
const char* const big_key = "e2e-paged-1000";
const char* const big_busy_key = "e2e-paged-1000-busy";
const char* const big_rate_key = "e2e-paged-1000-rate";
const char* const big_uncounted_key = "e2e-paged-1000-uncounted";

using json_ptr = std::unique_ptr<yyjson_doc, void (*)(yyjson_doc*)>;

json_ptr read_json(const std::string& text) {
    return json_ptr(yyjson_read(text.data(), text.size(), 0), yyjson_doc_free);
}

class PagingTest : public service_test {
protected:
    run_result hvdl(const std::string& key, const std::vector<std::string>& args) {
        std::vector<std::string> all = as_account(key);
        all.insert(all.end(), args.begin(), args.end());
        return run_hvdl(all, home_env(), work_.path());
    }

    // The requests for pages of the downloader store, in the order they came.
    static std::vector<logged_request> page_requests() {
        std::vector<logged_request> out;
        for (const logged_request& r : s_mock->requests())
            if (r.path == "/api/v2/downloader/list") out.push_back(r);
        return out;
    }

    // The pages of the downloader store that were asked for, in the order they were asked.
    static std::vector<std::string> pages_asked() {
        std::vector<std::string> out;
        for (const logged_request& r : page_requests())
            out.push_back(r.query.substr(0, r.query.find('&')));
        return out;
    }

    // The same, sorted by page: pages asked side by side come in any order.
    static std::vector<std::string> pages_asked_by_number() {
        std::vector<std::string> out = pages_asked();
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a.substr(5)) < std::stoi(b.substr(5));
        });
        return out;
    }

    // "page=0" to "page=N-1".
    static std::vector<std::string> first_pages(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("page=" + std::to_string(i));
        return out;
    }
};

// Whether the piped listing's rows are the links 1 to `count` of a paged account, in order.
::testing::AssertionResult lists_links_in_order(const std::string& out, int count) {
    std::istringstream rows(out);
    int n = 0;
    for (std::string row; std::getline(rows, row); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%d\tPaged.Link.%03d.mkv\tfile\t", n + 1, n + 1);
        if (row.rfind(name, 0) != 0) return ::testing::AssertionFailure() << "row: " << row;
    }
    if (n != count) return ::testing::AssertionFailure() << n << " rows";
    return ::testing::AssertionSuccess();
}

// Piped, one row per link numbered 1 to 130; the numbers hold for the commands that follow, so a
// link of the last page downloads whole.
TEST_F(PagingTest, ListsEveryPageAsOneListingAndFetchesALinkOfTheLast) {
    run_result ls = hvdl(paged_key, {"ls", "downloader"});
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    EXPECT_EQ(ls.err, "");
    EXPECT_EQ(pages_asked_by_number(), first_pages(3));
    EXPECT_TRUE(lists_links_in_order(ls.out, 130));

    std::string bytes(1024 + 120, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    write_file(s_mock->media_dir() / "paged-120.bin", bytes);
    fs::path out = work_.path() / "downloads";
    fs::create_directories(out);
    run_result get = hvdl(paged_key, {"get", "120", "-o", out.string()});
    ASSERT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(sha256(read_file(out / "Paged.Link.120.mkv")), sha256(bytes));

    run_result json = hvdl(paged_key, {"--json", "ls", "downloader"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    json_ptr doc = read_json(json.out);
    yyjson_val* last = yyjson_arr_get_last(yyjson_doc_get_root(doc.get()));
    EXPECT_EQ(yyjson_arr_size(yyjson_doc_get_root(doc.get())), 130u);
    EXPECT_EQ(yyjson_get_sint(yyjson_obj_get(last, "number")), 130);
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(last, "id")), "dl-p130");
}

// No page past the one that reaches the limit is asked for, fetched side by side or not.
TEST_F(PagingTest, StopsAtTheLimitAndSaysSo) {
    struct Case {
        const char* key;
        int limit;
        int pages;
    };
    const Case cases[] = {{paged_key, 60, 2}, {big_key, 120, 3}, {big_key, 150, 3}};
    for (const Case& c : cases) {
        s_mock->forget_requests();
        std::string limit = std::to_string(c.limit);
        run_result ls = hvdl(c.key, {"ls", "--limit", limit, "downloader"});
        ASSERT_EQ(ls.exit_code, 0) << ls.err;
        EXPECT_TRUE(lists_links_in_order(ls.out, c.limit)) << c.key << " " << limit;
        EXPECT_EQ(ls.err, "hvdl: First " + limit + " links shown (--limit); there may be more.\n");
        EXPECT_EQ(pages_asked_by_number(), first_pages(c.pages)) << c.key << " " << limit;
        std::string next = std::to_string(c.limit + 1);
        run_result beyond = hvdl(c.key, {"url", next});
        EXPECT_EQ(beyond.exit_code, 2);
        EXPECT_THAT(beyond.err, HasSubstr("the last listing has no item " + next));
    }
}

// A store that says how many pages it holds has the pages after the first fetched four at a
// time, and lists exactly as one that does not, whose pages are fetched one after the other.
TEST_F(PagingTest, FetchesPagesSideBySideAndListsThemInOrder) {
    run_result one = hvdl(big_uncounted_key, {"ls", "downloader"});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    for (const logged_request& r : page_requests()) EXPECT_EQ(r.inflight, 1) << r.query;
    run_result one_json = hvdl(big_uncounted_key, {"--json", "ls", "downloader"});

    s_mock->forget_requests();
    run_result side = hvdl(big_key, {"ls", "downloader"});
    ASSERT_EQ(side.exit_code, 0) << side.err;
    EXPECT_EQ(side.err, "");
    EXPECT_TRUE(lists_links_in_order(side.out, 1000));
    EXPECT_EQ(side.out, one.out);
    EXPECT_EQ(pages_asked_by_number(), first_pages(20));
    EXPECT_EQ(pages_asked().front(), "page=0");
    for (const logged_request& r : page_requests()) EXPECT_LE(r.inflight, 4) << r.query;
    run_result side_json = hvdl(big_key, {"--json", "ls", "downloader"});
    EXPECT_EQ(side_json.out, one_json.out);

    run_result last = hvdl(big_key, {"url", "1000"});
    EXPECT_EQ(last.out, "https://debrid-link.com/e2e/get/range/paged-1000.bin\n");
}

// The second page answers 429 once, at once, while the others take a moment: the pages sent
// with it finish, and every page sent after them goes alone. The listing is whole all the same.
TEST_F(PagingTest, FetchesOnePageAtATimeOnceTheServiceAsksToSlowDown) {
    run_result ls = hvdl(big_busy_key, {"ls", "downloader"});
    ASSERT_EQ(ls.exit_code, 0) << ls.err;
    EXPECT_TRUE(lists_links_in_order(ls.out, 1000));
    EXPECT_THAT(ls.err, HasSubstr("answered HTTP 429; trying again in 0 s (retry 1 of 4"));
    std::vector<std::string> asked = first_pages(20);
    asked.insert(asked.begin() + 1, "page=1");
    EXPECT_EQ(pages_asked_by_number(), asked);
    for (const logged_request& r : page_requests())
        if (std::stoi(r.query.substr(5)) >= 5) EXPECT_EQ(r.inflight, 1) << r.query;
}

// The sixth page fails while later ones, fetched beside it, succeed: the listing holds the five
// pages before it and nothing after, and says it was cut short there.
TEST_F(PagingTest, APageThatFailsEndsTheListingThereWhateverCameAfterIt) {
    run_result ls = hvdl(big_rate_key, {"--retry", "0", "ls", "downloader"});
    EXPECT_EQ(ls.exit_code, 13);
    EXPECT_TRUE(lists_links_in_order(ls.out, 250));
    EXPECT_THAT(ls.err, HasSubstr("hvdl: page 6 of the downloader store failed: downloader/list"));
    EXPECT_THAT(ls.err, HasSubstr("the 250 links above are kept for numbered commands"));
    run_result lost = hvdl(big_rate_key, {"url", "251"});
    EXPECT_EQ(lost.exit_code, 2);
    EXPECT_THAT(lost.err, HasSubstr("cut short after 250 items (page 6 failed)"));
}

// The second page answers 429: the first page is shown and kept, the failure names the page,
// and hvdl ends with the rate limit's status. A number of the lost pages says the listing was
// cut short.
TEST_F(PagingTest, KeepsWhatWasListedWhenALaterPageFails) {
    // The second page stays refused however often it is asked for: no retry waits here.
    run_result ls = hvdl(paged_rate_key, {"--retry", "0", "ls", "downloader"});
    EXPECT_EQ(ls.exit_code, 13);
    EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 50);
    EXPECT_THAT(ls.err, HasSubstr("hvdl: page 2 of the downloader store failed: downloader/list"));
    EXPECT_THAT(ls.err, HasSubstr("the 50 links above are kept for numbered commands"));

    run_result kept = hvdl(paged_rate_key, {"url", "50"});
    EXPECT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_EQ(kept.out, "https://debrid-link.com/e2e/get/range/paged-050.bin\n");
    run_result lost = hvdl(paged_rate_key, {"url", "51"});
    EXPECT_EQ(lost.exit_code, 2);
    EXPECT_THAT(lost.err, HasSubstr("the last listing was cut short after 50 items (page 2 "
                                    "failed), so it has no item 51"));

    run_result json = hvdl(paged_rate_key, {"--retry", "0", "--json", "ls", "downloader"});
    EXPECT_EQ(json.exit_code, 13);
    json_ptr doc = read_json(json.out);
    yyjson_val* root = yyjson_doc_get_root(doc.get());
    EXPECT_THAT(yyjson_get_str(yyjson_obj_get(root, "error")), HasSubstr("page 2"));
    EXPECT_EQ(yyjson_get_sint(yyjson_obj_get(root, "exit")), 13);
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(root, "name")), "HVRCH_E_RATE");
    EXPECT_EQ(yyjson_arr_size(yyjson_obj_get(root, "items")), 50u);
}

// A plug-in of the first minor version knows nothing of paging: its first page is the listing,
// and hvdl says why it stops there.
TEST_F(PagingTest, ListsTheFirstPageOfAPluginTooOldToPage) {
    std::vector<std::string> env = home_env({"HVDL_PLUGIN=" HVDL_PLUGIN_FIRST_MINOR});
    env.push_back("HVDL_API_KEY=old-plugin-key");
    run_result r = run_hvdl({"ls", "downloader"}, env, work_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 50);
    EXPECT_EQ(r.err,
              "hvdl: Showing the first 50 links only: plug-in 1.0.0 lists the first page of the "
              "store alone (version 1.1 or later lists it all).\n");
}

// A store name typed with a slip of the fingers: the service knows no such folder, and hvdl says
// which one was likely meant.
TEST_F(PagingTest, SuggestsTheStoreANearNameMeant) {
    struct Case {
        const char* folder;
        const char* hint;  // null: none
    };
    const Case cases[] = {
        {"downlaoder", "; did you mean 'hvdl ls downloader'?"},
        {"seedbx", "; did you mean 'hvdl ls seedbox'?"},
        {"/Downloader", "; did you mean 'hvdl ls downloader'?"},
        {"sb-999", nullptr},
    };
    for (const Case& c : cases) {
        run_result r = hvdl(mock_key, {"ls", c.folder});
        EXPECT_EQ(r.exit_code, 12) << c.folder << ": " << r.err;
        if (c.hint != nullptr)
            EXPECT_THAT(r.err, HasSubstr(std::string(c.hint) + "\n")) << c.folder;
        else
            EXPECT_THAT(r.err, ::testing::Not(HasSubstr("did you mean"))) << c.folder;
    }
}

}  // namespace
