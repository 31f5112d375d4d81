// The key that `hvdl login` keeps: checked before it is stored, private, used after --key-file
// and HVDL_API_KEY, refused when anyone else could have read or replaced it, and gone after
// `hvdl logout`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class KeyStoreTest : public service_test {
protected:
    // Where hvdl keeps the key without XDG_CONFIG_HOME: under HOME, which is work_.
    fs::path stored() const { return work_.path() / ".config" / "hvdl" / "api-key"; }

    run_result hvdl(const std::vector<std::string>& args, std::vector<std::string> env = {},
                    const run_how& how = {}) {
        std::vector<std::string> all = via_mock();
        all.insert(all.end(), args.begin(), args.end());
        run_result r = run_hvdl(all, home_env(env), work_.path(), how);
        EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr(mock_key)));
        return r;
    }

    run_result login(const std::string& key, std::vector<std::string> env = {}) {
        return hvdl({"login"}, env, {key + "\n", ""});
    }
};

TEST_F(KeyStoreTest, LoginKeepsACheckedKeyPrivateAndLogoutRemovesIt) {
    run_result refused = login("wrong-key");
    EXPECT_EQ(refused.exit_code, 11) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("Bad API key"));
    EXPECT_THAT(refused.err, HasSubstr("no key was stored"));
    EXPECT_FALSE(fs::exists(stored())) << "a key the service refuses is not kept";

    run_result in = login(mock_key);
    ASSERT_EQ(in.exit_code, 0) << in.err;
    EXPECT_EQ(in.out, "Logged in\te2e@example.org\nKey stored in\t" + stored().string() + "\n");
    EXPECT_EQ(read_file(stored()), std::string(mock_key) + "\n");
    EXPECT_EQ(mode_of(stored()), 0600u);
    EXPECT_EQ(mode_of(stored().parent_path()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(stored().parent_path()),
                            fs::directory_iterator()),
              1)
        << "no temporary file is left beside it";

    run_result used = hvdl({"validate"});
    EXPECT_EQ(used.exit_code, 0) << used.err;
    EXPECT_THAT(used.out,
                HasSubstr("\nKey from\t" + stored().string() + " (stored by hvdl login)\n"));

    run_result out = hvdl({"logout"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.err, "hvdl: Removed the stored key " + stored().string() + ".\n");
    EXPECT_FALSE(fs::exists(stored()));
    run_result again = hvdl({"--json", "logout"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "{\"file\":\"" + stored().string() + "\",\"removed\":false}\n");
    EXPECT_EQ(hvdl({"validate"}).exit_code, 2) << "no key once logged out";
}

// XDG_CONFIG_HOME, when absolute, is where the key goes; a relative one is ignored, as XDG asks.
TEST_F(KeyStoreTest, KeepsTheKeyWhereXdgConfigHomeSays) {
    const fs::path config = work_.path() / "config";
    ASSERT_EQ(login(mock_key, {"XDG_CONFIG_HOME=" + config.string()}).exit_code, 0);
    EXPECT_EQ(mode_of(config / "hvdl" / "api-key"), 0600u);
    ASSERT_EQ(login(mock_key, {"XDG_CONFIG_HOME=relative"}).exit_code, 0);
    EXPECT_EQ(mode_of(stored()), 0600u);
    EXPECT_FALSE(fs::exists(work_.path() / "relative"));
}

// --key-file comes first, then HVDL_API_KEY, then the stored key; validate says which gave it.
TEST_F(KeyStoreTest, TakesTheFirstKeyOfFileEnvironmentAndStore) {
    const fs::path key_file = work_.path() / "key";
    struct Case {
        const char* file;  // the key in --key-file, none when null
        const char* env;   // HVDL_API_KEY, unset when null
        const char* store;
        const char* named;
    };
    const Case cases[] = {
        {mock_key, "wrong-key", "wrong-key", "the first line of --key-file"},
        {nullptr, mock_key, "wrong-key", "the environment variable HVDL_API_KEY"},
        {nullptr, nullptr, mock_key, "(stored by hvdl login)"},
        {nullptr, " ", mock_key, "(stored by hvdl login)"},
    };
    for (const Case& c : cases) {
        fs::create_directories(stored().parent_path());
        write_file(stored(), std::string(c.store) + "\n");
        fs::permissions(stored(), fs::perms::owner_read | fs::perms::owner_write);
        std::vector<std::string> args, env;
        if (c.file != nullptr) {
            write_file(key_file, std::string(c.file) + "\n");
            args = {"--key-file", key_file.string()};
        }
        if (c.env != nullptr) env.push_back(std::string("HVDL_API_KEY=") + c.env);
        args.push_back("validate");
        run_result r = hvdl(args, env);
        EXPECT_EQ(r.exit_code, 0) << c.named << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr("\nKey from\t")) << c.named;
        EXPECT_THAT(r.out, HasSubstr(c.named)) << c.named;
    }
}

// As ssh does with a private key: a stored key that others could read or change, or that is not
// a regular file of the user's own, is refused with what to do, and nothing is sent.
TEST_F(KeyStoreTest, RefusesAStoredKeyOthersCouldReadOrReplace) {
    struct Plant {
        const char* what;
        const char* shell;  // makes the thing at $STORED
        const char* found;
        const char* mend;
    };
    std::vector<Plant> cases = {
        {"readable by others", "printf '%s\\n' \"$KEY\" >\"$STORED\"; chmod 0644 \"$STORED\"",
         "has mode 0644: other users can read it, so hvdl does not use it",
         "run 'chmod 600 "},
        {"writable by the group", "printf '%s\\n' \"$KEY\" >\"$STORED\"; chmod 0620 \"$STORED\"",
         "has mode 0620: other users can change it", "run 'chmod 600 "},
        {"symbolic link",
         "printf '%s\\n' \"$KEY\" >\"$HOME/elsewhere\"; chmod 0600 \"$HOME/elsewhere\"; "
         "ln -s \"$HOME/elsewhere\" \"$STORED\"",
         "is a symbolic link, which hvdl does not follow", "run 'hvdl login'"},
        {"FIFO", "mkfifo -m 0600 \"$STORED\"", "is a FIFO", "remove it and run 'hvdl login'"},
        {"folder", "mkdir -m 0700 \"$STORED\"", "is a folder", "remove it and run 'hvdl login'"},
    };
    // Only the super-user can give a file to someone else.
    if (geteuid() == 0)
        cases.push_back({"another user's",
                         "printf '%s\\n' \"$KEY\" >\"$STORED\"; chmod 0600 \"$STORED\"; "
                         "chown 65534 \"$STORED\"",
                         "is owned by user 65534", "remove it and run 'hvdl login'"});
    for (const Plant& c : cases) {
        fs::remove_all(stored());
        fs::create_directories(stored().parent_path());
        std::string shell = std::string(c.shell) + " && timeout 20 \"$@\" validate";
        run_result r = hvdl({}, {"STORED=" + stored().string(), std::string("KEY=") + mock_key},
                            {"", shell});
        EXPECT_EQ(r.exit_code, 3) << c.what << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr("the stored key " + stored().string() + " " + c.found))
            << c.what;
        EXPECT_THAT(r.err, HasSubstr(c.mend)) << c.what;
    }
    EXPECT_TRUE(s_mock->requests().empty()) << "a refused key is never sent";
}

}  // namespace
