// service_fixture.h: what the tests of the operations share: the account's key, the URLs and
// answers of the service as the scripted fake sees them, and a session open on the fake.
#ifndef SERVICE_FIXTURE_H
#define SERVICE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "hvdl_io.h"
#include "hvdl_session.h"
#include "hvdl_settings.h"
#include "hvdl_text.h"
#include "test_op.h"

namespace {

const char kKey[] = "tk-Dl7q";
const char kHex40[] = "0123456789abcdefABCDEF0123456789abcdef01";

std::string api(const std::string& path) { return HVDL_BASE_URL + path; }

// The URL as the transport receives it, key appended by the request layer.
std::string authed(const std::string& url) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "apikey=" + kKey;
}

std::string ok(const std::string& value) { return "{\"success\":true,\"value\":" + value + "}"; }

std::string refused(const std::string& code) {
    return "{\"success\":false,\"error\":\"" + code + "\",\"error_description\":\"no\"}";
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        hvdl_fake_reset();
        cfg_.apikey = kKey;
        ASSERT_EQ(hvdl_sess_open(&op_, &s_, hvdl_io_fake(), &cfg_), HVRCH_OK);
    }
    void TearDown() override {
        hvdl_sess_close(&s_);
        hvdl_buf_free(&out_);
        hvdl_fake_reset();
    }
    // Starts a new case of a table: no routes, no output, no message.
    void fresh() {
        hvdl_fake_reset();
        hvdl_buf_free(&out_);
        msg_[0] = '\0';
    }
    std::string out() const { return out_.p != nullptr ? out_.p : ""; }
    std::string msg() const { return msg_; }

    hvdl_cfg cfg_{};
    hvdl_sess s_{};
    hvdl_buf out_{};
    char msg_[HVDL_MSG_SIZE] = {};
    hvdl_op op_{nullptr, msg_, sizeof msg_, true};
};

}  // namespace

#endif  // SERVICE_FIXTURE_H
