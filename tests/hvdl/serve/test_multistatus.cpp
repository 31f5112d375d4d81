#include "serve/multistatus.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

share_item file_named(const std::string& name, int64_t size) {
    share_item i;
    i.segment = name;
    i.size = size;
    i.id = "id";
    i.etag = "\"0011\"";
    i.first_seen = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    return i;
}

// The answer parsed back: it must be well formed whatever the names held.
struct parsed {
    pugi::xml_document doc;
    explicit parsed(const std::string& xml) {
        pugi::xml_parse_result r = doc.load_string(xml.c_str());
        EXPECT_TRUE(r) << r.description() << "\n" << xml;
    }
    pugi::xpath_node_set all(const char* xpath) const { return doc.select_nodes(xpath); }
    std::string text(const char* xpath) const { return doc.select_node(xpath).node().text().get(); }
};

}  // namespace

TEST(Multistatus, StaysWellFormedForAnyName) {
    struct row {
        std::string name;
        std::string shown;  // the displayname a client reads back
    };
    const std::vector<row> rows = {
        {"<b>&amp;\"Tom's\"</b>.mkv", "<b>&amp;\"Tom's\"</b>.mkv"},
        {"]]>--><!--", "]]>--><!--"},
        {std::string("bell\x07nul") + '\0' + "x", "bell\xEF\xBF\xBDnul\xEF\xBF\xBDx"},
        {"bad\xC3(utf8\xFF", "bad\xEF\xBF\xBD(utf8\xEF\xBF\xBD"},
        {"over\xC0\xAFlong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xAC"},
    };
    for (const row& r : rows) {
        share_item item = file_named(r.name, 5);
        parsed p(multistatus({{"/downloader/x", &item}}, propfind_request{}));
        EXPECT_EQ(p.text("//D:displayname"), r.shown);
    }
}

TEST(Multistatus, GivesEachItemItsProperties) {
    share_item film = file_named("Film.mkv", 1234);
    share_item unknown_size = file_named("Film.srt", -1);
    share_item folder = file_named("Show", -1);
    folder.folder = true;
    parsed p(multistatus({{"/seedbox/Show/", &folder},
                          {"/seedbox/Show/Film.mkv", &film},
                          {"/seedbox/Show/Film.srt", &unknown_size}},
                         propfind_request{}));
    ASSERT_EQ(p.all("//D:response").size(), 3u);
    EXPECT_EQ(p.all("//D:response[1]//D:resourcetype/D:collection").size(), 1u);
    EXPECT_EQ(p.all("//D:response[1]//D:getcontentlength").size(), 0u);
    EXPECT_EQ(p.text("//D:response[2]//D:getcontentlength"), "1234");
    EXPECT_EQ(p.text("//D:response[2]//D:getcontenttype"), "video/x-matroska");
    EXPECT_EQ(p.text("//D:response[2]//D:getetag"), "\"0011\"");
    EXPECT_EQ(p.text("//D:response[2]//D:getlastmodified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(p.all("//D:response[3]//D:getcontentlength").size(), 0u);
}

TEST(Multistatus, AnswersNamedPropertiesAndNamesTheMissingOnes) {
    propfind_request req;
    ASSERT_TRUE(
        read_propfind(R"(<?xml version="1.0"?><A:propfind xmlns:A="DAV:"><A:prop><A:getetag/>)"
                      R"(<A:getcontentlength/><z:color xmlns:z="urn:x"/><plain xmlns=""/>)"
                      // Another namespace that only begins like DAV:'s.
                      R"(<s:displayname xmlns:s="DAV: s"/></A:prop></A:propfind>)",
                      &req));
    share_item folder = file_named("Show", -1);
    folder.folder = true;
    parsed p(multistatus({{"/Show/", &folder}}, req));
    EXPECT_EQ(p.text("//D:propstat[D:status='HTTP/1.1 200 OK']//D:getetag"), "\"0011\"");
    pugi::xml_node missing =
        p.doc.select_node("//D:propstat[D:status='HTTP/1.1 404 Not Found']/D:prop").node();
    std::vector<std::string> names;
    for (pugi::xml_node n : missing.children()) names.push_back(n.name());
    EXPECT_EQ(names, (std::vector<std::string>{"R:getcontentlength", "R:color", "plain",
                                               "R:displayname"}));
}

TEST(ReadPropfind, TellsWhatIsAskedForAndRefusesTheRest) {
    struct row {
        const char* body;
        bool ok;
        propfind_request::kind what;
    };
    const row rows[] = {
        {"", true, propfind_request::all_props},
        {" \r\n", true, propfind_request::all_props},
        {R"(<propfind xmlns="DAV:"><allprop/></propfind>)", true, propfind_request::all_props},
        {R"(<D:propfind xmlns:D="DAV:"><D:propname/></D:propfind>)", true,
         propfind_request::prop_names},
        {R"(<propfind xmlns="DAV:"><prop><getetag/></prop></propfind>)", true,
         propfind_request::named_props},
        {R"(<propfind xmlns="urn:other"><allprop/></propfind>)", false,
         propfind_request::all_props},
        {R"(<propfind xmlns="DAV:"><allprop/>)", false, propfind_request::all_props},
        {R"(<propfind xmlns="DAV:"/>)", false, propfind_request::all_props},
        {"not xml", false, propfind_request::all_props},
        // Names the XML parser takes but no client could read back in the answer.
        {"<propfind xmlns=\"DAV:\"><prop><gete\x8dtag/></prop></propfind>", false,
         propfind_request::all_props},
        {R"(<propfind xmlns="DAV:"><prop><a:1x xmlns:a="u"/></prop></propfind>)", false,
         propfind_request::all_props},
        {R"(<propfind xmlns="DAV:"><prop><a:b:c xmlns:a="u"/></prop></propfind>)", false,
         propfind_request::all_props},
        {R"(<propfind xmlns="DAV:"><prop><a: xmlns:a="u"/></prop></propfind>)", false,
         propfind_request::all_props},
        {"<propfind xmlns=\"DAV:\"><prop><caf\xC3\xA9/></prop></propfind>", true,
         propfind_request::named_props},
    };
    for (const row& r : rows) {
        propfind_request req;
        EXPECT_EQ(read_propfind(r.body, &req), r.ok) << r.body;
        if (r.ok) EXPECT_EQ(req.what, r.what) << r.body;
    }
}
