#include "serve/share_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "serve/names.h"

namespace {

const share_item* child(const share_listing& l, const std::string& segment) {
    for (const share_item& i : l)
        if (i.segment == segment) return &i;
    return nullptr;
}

const char* const torrent_files =
    R"([{"id":"f1","name":"Show/Extras/Making.Of.mkv","size":10,"folder":false,"path":"u1"},)"
    R"({"id":"f2","name":"Show/E01.mkv","size":20,"folder":false,"path":"u2"},)"
    R"({"id":"f3","name":"../../etc/passwd","size":5,"folder":false,"path":"u3"},)"
    R"({"id":"f4","name":"E01.mkv","size":-1,"folder":false,"path":"u4"}])";

}  // namespace

TEST(ListingOf, PlacesATorrentsFilePathsInFoldersThatStayInside) {
    first_seen_book book;
    share_listing l = listing_of("ssb-1", torrent_files, book, 100);
    const share_item* show = child(l, "Show");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->folder);
    EXPECT_TRUE(show->entry.empty());
    const share_item* extras = child(show->children, "Extras");
    ASSERT_NE(extras, nullptr);
    ASSERT_NE(child(extras->children, "Making.Of.mkv"), nullptr);
    EXPECT_EQ(child(extras->children, "Making.Of.mkv")->size, 10);
    ASSERT_NE(child(show->children, "E01.mkv"), nullptr);
    // "..": dropped, not followed.
    const share_item* etc = child(l, "etc");
    ASSERT_NE(etc, nullptr);
    EXPECT_NE(child(etc->children, "passwd"), nullptr);
    // A file keeps its item whole, to be resolved later.
    EXPECT_NE(child(l, "E01.mkv")->entry.find("\"path\":\"u4\""), std::string::npos);
    // A link of the store is one file, whatever its name holds.
    share_listing store = listing_of("downloader", torrent_files, book, 100);
    EXPECT_EQ(store.size(), 4u);
    EXPECT_NE(child(store, "Show_Extras_Making.Of.mkv"), nullptr);
}

TEST(ListingOf, PlacesAFileNoDeeperThanARequestPathReaches) {
    // Eight folders of 200 "<" each, 600 bytes apiece once percent-encoded.
    std::string deep;
    for (int i = 0; i < 8; ++i) deep += std::string(200, '<') + '/';
    first_seen_book book;
    share_listing l =
        listing_of("ssb-1", R"([{"id":"f1","name":")" + deep + R"(f.mkv","size":1}])", book, 100);
    std::vector<std::string> segments{"seedbox", "Torrent"};
    const share_listing* in = &l;
    while (in->size() == 1 && in->front().folder) {
        segments.push_back(in->front().segment);
        in = &in->front().children;
    }
    ASSERT_EQ(in->size(), 1u);
    segments.push_back(in->front().segment);
    EXPECT_EQ(segments.back(), "f.mkv");
    EXPECT_LT(segments.size(), 2u + 8u + 1u);
    std::vector<std::string> back;
    bool folder_form = false;
    EXPECT_TRUE(split_share_path(share_href(segments, false), &back, &folder_form));
    EXPECT_EQ(back, segments);
}

TEST(ListingOf, KeepsNamesTagsAndDatesStableAcrossListings) {
    first_seen_book book;
    const std::string first = R"([{"id":"a","name":"Film.mkv","size":1,"folder":false},)"
                              R"({"id":"b","name":"Film.mkv","size":2,"folder":false},)"
                              R"({"id":"sb-9","name":"T","size":3,"folder":true,"path":"ssb-9"}])";
    share_listing l1 = listing_of("downloader", first, book, 100);
    // Listed again later, in another order, with one size changed.
    const std::string again = R"([{"id":"sb-9","name":"T","size":3,"folder":true,"path":"ssb-9"},)"
                              R"({"id":"b","name":"Film.mkv","size":5,"folder":false},)"
                              R"({"id":"a","name":"Film.mkv","size":1,"folder":false}])";
    share_listing l2 = listing_of("downloader", again, book, 500);
    const share_item* a1 = child(l1, "Film (a).mkv");
    const share_item* a2 = child(l2, "Film (a).mkv");
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a1->etag, a2->etag);
    EXPECT_EQ(a2->first_seen, 100);
    EXPECT_NE(child(l1, "Film (b).mkv")->etag, child(l2, "Film (b).mkv")->etag);
    EXPECT_EQ(child(l2, "T")->entry, "ssb-9");
    EXPECT_EQ(child(l2, "T")->first_seen, 100);
}

namespace {

// Listings by entry; an entry missing from the map fails as a refused key.
struct fake_source : listing_source {
    std::map<std::string, std::string> listings;
    std::vector<std::string> asked;
    first_seen_book book;

    folder_answer folder(const std::string& entry) override {
        asked.push_back(entry);
        auto it = listings.find(entry);
        if (it == listings.end()) return {nullptr, {-1, 0, "refused"}};
        return {std::make_shared<const share_listing>(listing_of(entry, it->second, book, 1)), {}};
    }
};

}  // namespace

TEST(LookUp, FollowsThePathThroughTheListingsItNeeds) {
    fake_source src;
    src.listings["seedbox"] = R"([{"id":"sb-1","name":"T","folder":true,"path":"ssb-1"}])";
    src.listings["ssb-1"] = torrent_files;

    share_view root = look_up({}, src, true, 7);
    ASSERT_EQ(root.result, share_view::found);
    ASSERT_EQ(root.children->size(), 2u);
    EXPECT_TRUE(src.asked.empty());

    share_view file = look_up({"seedbox", "T", "Show", "Extras", "Making.Of.mkv"}, src, true, 7);
    ASSERT_EQ(file.result, share_view::found);
    EXPECT_FALSE(file.self->folder);
    EXPECT_EQ(file.children, nullptr);
    EXPECT_EQ(src.asked, (std::vector<std::string>{"seedbox", "ssb-1"}));

    // Depth 0 of a torrent's folder lists the seedbox, not the torrent.
    src.asked.clear();
    share_view t = look_up({"seedbox", "T"}, src, false, 7);
    ASSERT_EQ(t.result, share_view::found);
    EXPECT_EQ(src.asked, (std::vector<std::string>{"seedbox"}));
}

TEST(LookUp, TellsAMissingPathFromAFailedListing) {
    fake_source src;
    src.listings["seedbox"] = R"([{"id":"sb-1","name":"T","folder":true,"path":"ssb-1"}])";
    const std::vector<std::vector<std::string>> missing = {
        {"nothing"}, {"seedbox", "U"}, {"seedbox", "T", "x"}};
    src.listings["ssb-1"] = torrent_files;
    for (const auto& path : missing)
        EXPECT_EQ(look_up(path, src, true, 7).result, share_view::not_found) << path.back();
    // Below a file there is nothing.
    EXPECT_EQ(look_up({"seedbox", "T", "E01.mkv", "x"}, src, true, 7).result,
              share_view::not_found);
    share_view failed = look_up({"downloader"}, src, true, 7);
    EXPECT_EQ(failed.result, share_view::failed);
    EXPECT_EQ(failed.failure.message, "refused");
}
