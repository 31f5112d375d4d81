// The API key never leaves hvdl: not in a message that quotes a server, not in the player's
// environment; the player never outlives hvdl; a key file is checked before it is trusted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string recorder = HVDL_E2E_DIR "/record_player.sh";

class KeyHygieneTest : public service_test {
protected:
    run_result hvdl(std::vector<std::string> args, std::vector<std::string> env = {},
                    const run_how& how = {}) {
        std::vector<std::string> all = as_account();
        all.insert(all.end(), args.begin(), args.end());
        env.push_back("HVDL_RECORD=" + record_.string());
        return run_hvdl(all, home_env(env), work_.path(), how);
    }

    fs::path record_ = work_.path() / "player.record";
};

// The file server sends the client on to plain http with the key in the path (percent-encoded)
// and in a query member of its own name (encoded twice): the refusal names the target with both
// masked, on stderr and in --json alike.
TEST_F(KeyHygieneTest, ARefusedRedirectNeverShowsTheKey) {
    const std::string url = "https://debrid-link.com/e2e/get/keyloc/clip.bin";
    const std::string entry = R"({"name":"clip.bin","path":")" + url +
                              R"(","folder":false,"size":10,"locator":")" + url + R"("})";
    const std::string shown =
        "the file server redirected to http://127.0.0.1:" + std::to_string(s_mock->plain_port()) +
        "/e2e/get/" + std::string(17, '*') + "/clip.bin?sig=" + std::string(23, '*');
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"get", entry, "-o", work_.path().string()};
        if (json) args.insert(args.begin(), "--json");
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, 14) << r.err;
        EXPECT_THAT(json ? r.out : r.err, HasSubstr(shown));
        for (const char* form : {mock_key, mock_key_encoded, "e2e%2520Key", "Key%252B%252F42"})
            EXPECT_THAT(r.out + r.err, Not(HasSubstr(form))) << form;
    }
}

// However the key was given, the player's environment holds neither HVDL_API_KEY nor any
// variable that holds the key, encoded or as a piece of it; everything else stays.
TEST_F(KeyHygieneTest, ThePlayerGetsNoKey) {
    ASSERT_EQ(hvdl({"ls", "ssb-203"}).exit_code, 0);
    const std::vector<std::string> holders = {
        "MY_KEY=" + std::string(mock_key),
        "IN_A_URL=https://x.example/?t=" + std::string(mock_key_encoded), "KEY_START=e2e Key+"};
    for (bool key_in_env : {true, false}) {
        std::vector<std::string> env = holders;
        env.insert(env.end(),
                   {"KEPT=a value of its own", "HVDL_RECORD=" + record_.string(),
                    std::string("HVDL_API_KEY=") + (key_in_env ? mock_key : "some other key")});
        std::vector<std::string> args = key_in_env ? via_mock() : as_account();
        args.insert(args.end(), {"--player", recorder, "play", "1"});
        run_result r = run_hvdl(args, home_env(env), work_.path());
        const std::string given = key_in_env ? "key in HVDL_API_KEY" : "key in a file";
        ASSERT_EQ(r.exit_code, 0) << given << ": " << r.err;
        std::string seen = read_file(record_.string() + ".env");
        EXPECT_THAT(seen, HasSubstr("KEPT=")) << given;
        for (const char* name : {"HVDL_API_KEY", "MY_KEY", "IN_A_URL", "KEY_START"})
            EXPECT_THAT(seen, Not(HasSubstr(name))) << given << ": " << name;
    }
}

// A signal that would end hvdl reaches the player, hvdl waits for it and ends with 128 + the
// signal's number; the player is gone by then. It plays far longer than the test may run, so a
// signal that never reached it would keep hvdl waiting.
TEST_F(KeyHygieneTest, ASignalEndsThePlayerBeforeHvdl) {
    ASSERT_EQ(hvdl({"ls", "ssb-203"}).exit_code, 0);
    const std::string pid_file = record_.string() + ".pid";
    struct Case {
        const char* signal;
        int exit_code;
    };
    for (const Case& c : {Case{"TERM", 143}, Case{"HUP", 129}, Case{"INT", 130}}) {
        fs::remove(pid_file);
        run_how how;
        // Job control on, so that the background hvdl keeps SIGINT as a terminal would give it.
        how.shell =
            "set -m; \"$@\" & hvdl=$!; "
            "for i in $(seq 200); do [ -e '" +
            pid_file +
            "' ] && break; sleep 0.05; done; "
            "kill -" +
            c.signal +
            " $hvdl; wait $hvdl; status=$?; "
            "player=$(cat '" +
            pid_file +
            "'); "
            "if kill -0 \"$player\" 2>/dev/null; then echo 'player still runs'; "
            "kill -KILL \"$player\"; fi; exit $status";
        run_result r = hvdl({"--player", recorder, "play", "1"}, {"HVDL_RECORD_SLEEP=600"}, how);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.signal << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(std::string("interrupted by SIG") + c.signal +
                                     ", which the player got too; it has ended"));
        EXPECT_THAT(r.out, Not(HasSubstr("player still runs"))) << c.signal;
    }
}

// Each refusal of a key file names its reason under --json.
TEST_F(KeyHygieneTest, KeyFileRefusalsNameTheirReason) {
    struct Case {
        std::string key_file, shell, reason;
    };
    const Case cases[] = {
        {work_.path().string(), "", "key-file-folder"},
        {"/dev/null", "", "key-file-device"},
        {work_.path() / "fifo", "mkfifo \"$HOME/fifo\" && \"$@\"", "key-file-timeout"},
    };
    for (const Case& c : cases) {
        run_how how;
        how.shell = c.shell;
        run_result r =
            run_hvdl({"--json", "--timeout", "0.5", "--key-file", c.key_file, "validate"},
                     home_env(), work_.path(), how);
        EXPECT_EQ(r.exit_code, 3) << c.reason;
        EXPECT_THAT(r.out, HasSubstr(R"(,"exit":3,"reason":")" + c.reason + R"("})")) << r.out;
    }
}

}  // namespace
