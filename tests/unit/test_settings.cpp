// The settings parser: messages, trimming, fallbacks and value kinds.
#include <gtest/gtest.h>

#include <string>

#include "hvdl_settings.h"
#include "test_op.h"

namespace {

struct Parsed {
    hvdl_cfg c = {};
    char msg[HVDL_MSG_SIZE] = "";
    int rc;
    explicit Parsed(const char* json) { rc = hvdl_cfg_parse(Op(msg, sizeof msg), json, &c); }
    ~Parsed() { hvdl_cfg_free(&c); }
    bool empty() const { return !c.apikey && !c.id; }
};

std::string text(const char* s) { return s ? s : "(null)"; }

TEST(Settings, RefusedWithTheirMessages) {
    struct Case {
        const char* json;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, "settings are NULL"},
        {"", "settings are not a JSON object"},
        {"[]", "settings are not a JSON object"},
        {"\"APIKey\"", "settings are not a JSON object"},
        {"{\"APIKey\":\"k\",}", "settings are not a JSON object"},
        {"{\"APIKey\":\"k\"} // note", "settings are not a JSON object"},
        {"{\"APIKey\":\"k\"", "settings are not a JSON object"},
        {"{\"APIKey\":\"\xff\"}", "settings are not a JSON object"},
        {"{\"RuntimeType\":\"debridlink\",\"APIKey\":\"k\"}",
         "RuntimeType is \"debridlink\", this handler is \"DEBRIDLINK\""},
        {"{\"RuntimeType\":\" DEBRIDLINK\",\"APIKey\":\"k\"}",
         "RuntimeType is \" DEBRIDLINK\", this handler is \"DEBRIDLINK\""},
        {"{\"RuntimeType\":7,\"APIKey\":\"k\"}",
         "RuntimeType is \"7\", this handler is \"DEBRIDLINK\""},
        {"{\"RuntimeType\":true}", "RuntimeType is \"true\", this handler is \"DEBRIDLINK\""},
        {"{}", "APIKey is empty"},
        {"{\"APIKey\":\" \\t\",\"ClientSecret\":\"\\r\\n\"}", "APIKey is empty"},
        {"{\"APIKey\":null,\"APIKey\":\"late\"}", "APIKey is empty"},
        {"{\"APIKey\":1.5}", "APIKey is empty"},
        {"{\"APIKey\":[\"k\"],\"ClientSecret\":{}}", "APIKey is empty"},
        {"{\"ID\":\"x\",\"CustomName\":\"n\"}", "APIKey is empty"},
    };
    for (const Case& c : cases) {
        Parsed p(c.json);
        EXPECT_EQ(p.rc, HVRCH_E_CONFIG) << text(c.json);
        EXPECT_STREQ(p.msg, c.want) << text(c.json);
        EXPECT_TRUE(p.empty()) << "a refused record holds no texts: " << text(c.json);
    }
}

TEST(Settings, ReadsTrimsAndFallsBack) {
    struct Case {
        const char* json;
        const char* key;
        const char* id;
    };
    const Case cases[] = {
        {"{\"APIKey\":\"k\"}", "k", nullptr},
        {"{\"RuntimeType\":\"DEBRIDLINK\",\"APIKey\":\"k\",\"CustomName\":\"n\",\"ID\":\"i\"}", "k",
         "i"},
        {"{\"RuntimeType\":\"\",\"APIKey\":\"k\"}", "k", nullptr},
        {"{\"RuntimeType\":null,\"APIKey\":\"k\"}", "k", nullptr},
        {"{\"APIKey\":\" \\t\\r\\nk e y\\n\"}", "k e y", nullptr},
        {"{\"APIKey\":\"\\u000bk\\f\"}", "\vk\f", nullptr},
        {"{\"APIKey\":\"  \",\"ClientSecret\":\" s \"}", "s", nullptr},
        {"{\"ClientSecret\":\"s\"}", "s", nullptr},
        {"{\"APIKey\":\"a\",\"ClientSecret\":\"s\"}", "a", nullptr},
        {"{\"APIKey\":12345}", "12345", nullptr},
        {"{\"APIKey\":-9223372036854775808}", "-9223372036854775808", nullptr},
        {"{\"APIKey\":true}", "true", nullptr},
        {"{\"APIKey\":false}", "false", nullptr},
        {"{\"APIKey\":\"first\",\"APIKey\":\"second\"}", "first", nullptr},
        {"{\"APIKey\":\"k\",\"ID\":42}", "k", "42"},
        {"{\"APIKey\":\"k\",\"CustomName\":\"\",\"ClientId\":\" c \"}", "k", nullptr},
        {"{\"APIKey\":\"k\",\"ClientId\":7}", "k", nullptr},
        {"{\"apikey\":\"lower\",\"ClientSecret\":\"s\"}", "s", nullptr},
        {"{\"APIKey\":\"k\",\"Other\":[1,{\"x\":2}]}", "k", nullptr},
        {" \n{\"APIKey\":\"k\"}\n ", "k", nullptr},
    };
    for (const Case& c : cases) {
        Parsed p(c.json);
        ASSERT_EQ(p.rc, HVRCH_OK) << c.json << ": " << p.msg;
        EXPECT_EQ(text(p.c.apikey), text(c.key)) << c.json;
        EXPECT_EQ(text(p.c.id), text(c.id)) << c.json;
    }
}

TEST(Settings, PagingIsOnOnlyForTrue) {
    struct Case {
        const char* member;  // appended to the settings object
        bool on;
    };
    const Case cases[] = {
        {"", false},
        {",\"Paging\":true", true},
        {",\"Paging\":\"true\"", true},
        {",\"Paging\":\" true\\r\\n\"", true},
        {",\"Paging\":false", false},
        {",\"Paging\":\"True\"", false},
        {",\"Paging\":\"yes\"", false},
        {",\"Paging\":1", false},
        {",\"Paging\":null", false},
        {",\"Paging\":\"\\u000btrue\"", false},
        {",\"Paging\":null,\"Paging\":true", false},
        {",\"paging\":true", false},
    };
    for (const Case& c : cases) {
        std::string json = std::string("{\"APIKey\":\"k\"") + c.member + "}";
        Parsed p(json.c_str());
        ASSERT_EQ(p.rc, HVRCH_OK) << json << ": " << p.msg;
        EXPECT_EQ(p.c.paging, c.on) << json;
    }
}

TEST(Settings, SizeLimitIsOneMebibyte) {
    auto settings_of = [](size_t total) {
        const std::string head = "{\"APIKey\":\"k\",\"pad\":\"", tail = "\"}";
        return head + std::string(total - head.size() - tail.size(), 'p') + tail;
    };
    const std::string at_limit = settings_of(HVDL_MAX_SETTINGS);
    ASSERT_EQ(at_limit.size(), 1048576u);
    Parsed ok(at_limit.c_str());
    EXPECT_EQ(ok.rc, HVRCH_OK) << ok.msg;
    EXPECT_STREQ(ok.c.apikey, "k");

    const std::string over = settings_of(HVDL_MAX_SETTINGS + 1);
    Parsed refused(over.c_str());
    EXPECT_EQ(refused.rc, HVRCH_E_CONFIG);
    EXPECT_STREQ(refused.msg, "settings are larger than 1 MiB");
}

TEST(Settings, MessageIsCutToItsBuffer) {
    hvdl_cfg c = {};
    char small[12];
    EXPECT_EQ(hvdl_cfg_parse(Op(small, sizeof small), "{\"RuntimeType\":\"OTHER\"}", &c),
              HVRCH_E_CONFIG);
    EXPECT_STREQ(small, "RuntimeType");
}

TEST(Settings, FreeIsRepeatable) {
    hvdl_cfg c = {};
    char msg[64];
    ASSERT_EQ(hvdl_cfg_parse(Op(msg, sizeof msg),
                             "{\"APIKey\":\"k\",\"CustomName\":\"n\",\"ID\":\"i\"}", &c),
              0);
    hvdl_cfg_free(&c);
    EXPECT_EQ(c.apikey, nullptr);
    EXPECT_EQ(c.id, nullptr);
    hvdl_cfg_free(&c);
    hvdl_cfg_free(nullptr);
}

}  // namespace
