// The kept listing that numbers ("url 1", "ls 2") refer to: private, written whole, never
// through a symbolic link, and left as it was whenever a new one cannot be kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const char* const first_link = "https://dl.example.net/sample/Big.Buck.Bunny.2008.1080p.mkv\n";

class ListingCacheTest : public ::testing::Test {
protected:
    fs::path cache() const { return work_.path() / "cache" / "hvdl"; }

    std::vector<std::string> env() const {
        return {"HOME=" + work_.path().string(),
                "XDG_CACHE_HOME=" + (work_.path() / "cache").string()};
    }

    run_result hvdl(const std::vector<std::string>& args, const run_how& how = {}) {
        std::vector<std::string> all = {"--demo"};
        all.insert(all.end(), args.begin(), args.end());
        return run_hvdl(all, env(), work_.path(), how);
    }

    // The files in the cache folder.
    std::vector<fs::path> kept() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(cache())) out.push_back(e.path());
        return out;
    }

    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    scratch_dir work_;
};

TEST_F(ListingCacheTest, KeepsOnePrivateFileNamedWithoutTheKey) {
    ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
    std::vector<fs::path> files = kept();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(mode_of(cache()), 0700u);
    EXPECT_EQ(mode_of(files[0]), 0600u);
    EXPECT_THAT(files[0].filename().string(), ::testing::Not(HasSubstr("demo-sample-key")));
    EXPECT_EQ(hvdl({"url", "1"}).out, first_link);
}

// XDG asks that a relative XDG_CACHE_HOME be ignored: the listing goes under HOME instead.
TEST_F(ListingCacheTest, IgnoresARelativeCacheHome) {
    run_result r =
        run_hvdl({"--demo", "ls", "downloader"},
                 {"HOME=" + work_.path().string(), "XDG_CACHE_HOME=relative/cache"}, work_.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(work_.path() / ".cache" / "hvdl"));
    EXPECT_FALSE(fs::exists("relative"));
}

// Whatever stops a new listing from being kept, the previous one stays whole, the command
// still succeeds with a warning, and no temporary file is left behind.
TEST_F(ListingCacheTest, KeepsThePreviousListingWhenANewOneCannotBeWritten) {
    struct Failure {
        const char* why;
        const char* shell;  // how hvdl is started for the second listing
        const char* warning;
    };
    std::vector<Failure> cases = {
        // A full disk, as a file size limit: the write fails with the file half made.
        {"full disk",
         "(ulimit -f 0; trap '' XFSZ; exec \"$@\") 2>&1 >/dev/null | cat >&2; "
         "exit ${PIPESTATUS[0]}",
         "File too large"},
    };
    // The super-user writes into any folder, so a read-only one only shows for other users.
    if (geteuid() != 0)
        cases.push_back({"read-only folder",
                         "chmod 0500 \"$XDG_CACHE_HOME/hvdl\"; \"$@\"; s=$?; "
                         "chmod 0700 \"$XDG_CACHE_HOME/hvdl\"; exit $s",
                         "Permission denied"});
    for (const Failure& c : cases) {
        ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
        std::vector<fs::path> files = kept();
        ASSERT_EQ(files.size(), 1u);
        std::string before = read_file(files[0]);

        run_result r = hvdl({"ls", "seedbox"}, {"", c.shell});
        EXPECT_EQ(r.exit_code, 0) << c.why << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr("this listing is not kept for numbered commands (the previous "
                                     "one stays)"))
            << c.why;
        EXPECT_THAT(r.err, HasSubstr(c.warning)) << c.why;
        EXPECT_EQ(kept(), files) << c.why << ": a temporary file was left";
        EXPECT_EQ(read_file(files[0]), before) << c.why;
        EXPECT_EQ(hvdl({"url", "1"}).out, first_link) << c.why;
    }
}

// Two runs at once each replace the listing whole: a reader meets one listing or the other,
// never a torn file.
TEST_F(ListingCacheTest, ConcurrentRunsNeverTearTheListing) {
    ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 8; ++i) {
        runs.push_back({"--demo", "ls", i % 2 == 0 ? "downloader" : "seedbox"});
        runs.push_back({"--demo", "url", "1"});
    }
    for (int round = 0; round < 4; ++round) {
        for (const run_result& r : run_hvdl_together(runs, env(), work_.path())) {
            // url 1 finds the downloader's first file, or the seedbox's first torrent (a folder).
            EXPECT_TRUE(r.exit_code == 0 ||
                        (r.exit_code == 2 && r.err.find("is a folder") != std::string::npos))
                << r.exit_code << ": " << r.err;
        }
    }
    EXPECT_EQ(kept().size(), 1u) << "a temporary file was left";
}

// The listing is never read or written through a symbolic link: a link planted in its place is
// refused on reading and replaced (not followed) on writing, and a linked folder is not used.
TEST_F(ListingCacheTest, NeverFollowsASymbolicLink) {
    ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
    fs::path listing = kept().at(0), victim = work_.path() / "victim";
    write_file(victim, "not hvdl's\n");
    fs::remove(listing);
    fs::create_symlink(victim, listing);

    run_result url = hvdl({"url", "1"});
    EXPECT_EQ(url.exit_code, 3);
    EXPECT_THAT(url.err, HasSubstr("is a symbolic link, which hvdl does not follow"));
    ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
    EXPECT_FALSE(fs::is_symlink(listing));
    EXPECT_EQ(mode_of(listing), 0600u);
    EXPECT_EQ(read_file(victim), "not hvdl's\n");

    fs::path elsewhere = work_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::remove_all(cache());
    fs::create_directory_symlink(elsewhere, cache());
    run_result ls = hvdl({"ls", "downloader"});
    EXPECT_EQ(ls.exit_code, 0);
    EXPECT_THAT(ls.err, HasSubstr("is not a folder (a symbolic link is not followed)"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Only a regular file of the user's own with mode 0600 is a listing hvdl kept. Anything else in
// its place (planted while the folder was open to all, or by another user) is refused unread, and
// a FIFO there cannot hold the command up.
TEST_F(ListingCacheTest, RefusesAListingItDidNotWrite) {
    const std::string planted =
        R"j([{"name":"x","path":"javascript:alert(1)","locator":"javascript:alert(1)",)j"
        R"j("folder":false,"size":1}])j";
    struct Plant {
        const char* what;
        const char* shell;  // makes the thing at $LISTING, the folder open to all
        const char* found;
    };
    std::vector<Plant> cases = {
        {"readable by all", "printf %s \"$PLANTED\" >\"$LISTING\"; chmod 0644 \"$LISTING\"",
         "has mode 0644 (hvdl writes 0600)"},
        {"writable by all", "printf %s \"$PLANTED\" >\"$LISTING\"; chmod 0666 \"$LISTING\"",
         "has mode 0666"},
        {"FIFO", "mkfifo -m 0600 \"$LISTING\"", "is a FIFO"},
        {"folder", "mkdir -m 0700 \"$LISTING\"", "is a folder"},
    };
    // Only the super-user can give a file to someone else.
    if (geteuid() == 0)
        cases.push_back({"another user's",
                         "printf %s \"$PLANTED\" >\"$LISTING\"; chmod 0600 \"$LISTING\"; "
                         "chown 65534 \"$LISTING\"",
                         "is owned by user 65534"});
    for (const Plant& c : cases) {
        ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
        fs::path listing = kept().at(0);
        fs::remove(listing);
        fs::permissions(cache(), fs::perms::all);
        std::vector<std::string> vars = env();
        vars.push_back("LISTING=" + listing.string());
        vars.push_back("PLANTED=" + planted);
        std::string shell = std::string(c.shell) + " && timeout 20 \"$@\" --demo url 1";
        run_result r = run_hvdl({}, vars, work_.path(), {"", shell});
        EXPECT_EQ(r.exit_code, 3) << c.what << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(listing.string() + " " + c.found)) << c.what;
        EXPECT_THAT(r.err, HasSubstr("not a listing hvdl kept, so it is not read")) << c.what;
        EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("javascript"))) << c.what;
        EXPECT_EQ(mode_of(cache()), 0700u) << c.what;
        fs::remove_all(listing);
    }
}

TEST_F(ListingCacheTest, SaysSoWhenTheListingIsDamaged) {
    ASSERT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
    write_file(kept().at(0), "[{\"name\":\"torn");
    run_result r = hvdl({"url", "1"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_THAT(r.err, HasSubstr("is damaged; run 'hvdl ls' to list the folder again"));
}

}  // namespace
