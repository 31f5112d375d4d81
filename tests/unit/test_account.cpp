// Account validation and stream resolution through the scripted fake transport: the requests
// they send and the whole JSON texts they hand back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hvdl_account.h"
#include "hvdl_io.h"
#include "service_fixture.h"

namespace {

// ---- Validation --------------------------------------------------------------------------------

using AccountValidate = ServiceTest;

TEST_F(AccountValidate, WritesTheAccountMembersInFixedOrder) {
    const std::string head = "{\"RuntimeType\":\"DEBRIDLINK\",\"ID\":\"acct-1\"";
    struct Case {
        const char* value;
        std::string want;
        const char* why;
    };
    const Case cases[] = {
        {R"({"premiumLeft":3600,"username":"ann","email":"a@x.io","extra":[1]})",
         head + R"(,"AccountEmail":"a@x.io","AccountName":"ann","PremiumLeft":"3600"})",
         "service order does not matter"},
        {"null", head + "}", "no record"},
        {R"([{"email":"a@x.io"}])", head + "}", "payload not an object"},
        {R"({"email":"","username":7,"premiumLeft":"12"})", head + "}", "empty or odd members"},
        {R"({"email":"first\"q","email":"second"})", head + R"(,"AccountEmail":"first\"q"})",
         "first member counts, quote escaped"},
        {R"({"premiumLeft":0})", head + R"(,"PremiumLeft":"0"})", "zero is written"},
        {R"({"premiumLeft":-1})", head + "}", "negative left out"},
        {R"({"premiumLeft":1.5})", head + "}", "fraction is not an integer"},
        {R"({"premiumLeft":9223372036854775808})", head + "}", "above the signed range"},
        {R"({"premiumLeft":9223372036854775807})",
         head + R"(,"PremiumLeft":"9223372036854775807"})", "largest signed value"},
    };
    const std::string url = authed(api("/account/infos"));
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", url.c_str(), 200, ok(c.value).c_str());
        ASSERT_EQ(hvdl_do_validate(&op_, "acct-1", &out_), HVRCH_OK) << c.why << ": " << msg();
        EXPECT_EQ(out(), c.want) << c.why;
        EXPECT_EQ(hvdl_fake_calls("GET", url.c_str()), 1) << c.why;
    }
}

TEST_F(AccountValidate, EchoesTheIdentifierEscapedOrEmpty) {
    const std::string url = authed(api("/account/infos"));
    hvdl_fake_set("GET", url.c_str(), 200, ok("{}").c_str());
    ASSERT_EQ(hvdl_do_validate(&op_, nullptr, &out_), HVRCH_OK);
    EXPECT_EQ(out(), R"({"RuntimeType":"DEBRIDLINK","ID":""})");
    hvdl_buf_free(&out_);
    ASSERT_EQ(hvdl_do_validate(&op_, "a\"b\\c", &out_), HVRCH_OK);
    EXPECT_EQ(out(), R"({"RuntimeType":"DEBRIDLINK","ID":"a\"b\\c"})");
}

TEST_F(AccountValidate, ReportsRefusalsAndBrokenAnswers) {
    struct Case {
        int status;
        const char* body;
        int want;
        const char* msg;
    };
    const Case cases[] = {
        {401, R"({"error":"badToken"})", HVRCH_E_AUTH, "account/infos: Debrid-Link error badToken"},
        {403, "", HVRCH_E_AUTH, "account/infos answered HTTP 403"},
        {200, R"({"success":false,"error":"badToken","error_description":"Bad API key"})",
         HVRCH_E_AUTH, "Debrid-Link error badToken: Bad API key"},
        {200, "", HVRCH_E_PROTOCOL, "empty response body"},
        {503, "<html>down</html>", HVRCH_E_NETWORK, "account/infos answered HTTP 503"},
    };
    const std::string url = authed(api("/account/infos"));
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", url.c_str(), c.status, c.body);
        EXPECT_EQ(hvdl_do_validate(&op_, "acct-1", &out_), c.want) << c.body;
        EXPECT_EQ(msg(), c.msg);
    }
}

TEST_F(AccountValidate, TransportFailureIsANetworkError) {
    const std::string url = authed(api("/account/infos"));
    hvdl_fake_fail("GET", url.c_str(), "connection refused");
    EXPECT_EQ(hvdl_do_validate(&op_, "acct-1", &out_), HVRCH_E_NETWORK);
    EXPECT_NE(msg().find("connection refused"), std::string::npos) << msg();
    EXPECT_EQ(msg().find(kKey), std::string::npos) << "key must be redacted: " << msg();
}

// ---- Stream ------------------------------------------------------------------------------------

using AccountStream = ServiceTest;

TEST_F(AccountStream, AnswersTheLinkItselfWithoutARequest) {
    ASSERT_EQ(hvdl_do_stream(&op_, "https://dl/a \"b\"\\c", &out_), HVRCH_OK);
    EXPECT_EQ(out(), R"({"url":"https://dl/a \"b\"\\c"})");
    for (const char* link : {"", static_cast<const char*>(nullptr)}) {
        fresh();
        EXPECT_EQ(hvdl_do_stream(&op_, link, &out_), HVRCH_E_NOTFOUND);
        EXPECT_EQ(msg(), "entry has no locator");
        EXPECT_EQ(out(), "");
    }
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
}

}  // namespace
