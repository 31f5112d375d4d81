// get: a listed file fetched to disk against the loopback service's file server, which keeps
// its ranges, breaks connections, ignores Range, answers 416 and changes the file between runs.
// Whatever happens on the way, the finished file's SHA-256 must be the source's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Each test runs the hvdl binary on a listed item whose link leads to the mock's file server, then
// checks the exit code, the messages, the requests logged and the files left in a downloads
// folder. The fixture keeps the served bytes in source_, which serve() updates together with the
// file on the server, so the final comparison is against the version served last. Table-driven
// tests empty the folder and the request log before each case, because all cases of a test share
// one fixture. This listed name differs from the served clip.bin, so a file saved under the URL's
// name would be noticed.
const char* const file_name = "Clip.2024.bin";
// A few pieces of libcurl's buffer, so that a transfer broken at the midpoint has written some.
const size_t source_size = 3u << 20;

// Bytes of every value, NUL included, different for each `seed`.
std::string binary_bytes(size_t n, unsigned seed) {
    std::string out(n, '\0');
    // The sequence depends on the seed alone, so a test can call this again with the same seed to
    // get the expected bytes. Unsigned arithmetic wraps, which the generator relies on.
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly (the lowest just alternates), so the
        // byte is taken from bits 16 to 23. Those repeat after 2^24 steps, beyond the 3 MiB
        // source, so a piece written at a wrong offset changes the hash.
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// POSIX umask() reports the old mask only while setting a new one, so it is set to 0 and put back
// at once. The mask belongs to the whole process: a file created by another thread in between
// would get the wrong mode.
mode_t current_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

class GetTest : public service_test {
protected:
    // The base class clears the request log first. The downloads folder has to exist before hvdl
    // runs, since the tests hand it to -o as a folder.
    void SetUp() override {
        service_test::SetUp();
        serve(binary_bytes(source_size, 1));
        fs::create_directories(out_);
    }

    // The file the mock serves under /e2e/get/MODES/clip.bin, from now on.
    void serve(const std::string& bytes) {
        // Remembered along with the write, since expect_finished() compares the download with
        // source_. A test that changed clip.bin directly would be checked against the old bytes.
        source_ = bytes;
        write_file(s_mock->media_dir() / "clip.bin", bytes);
    }

    // A listed file item for the mock's file server, as ls --json shows one.
    std::string entry(const std::string& modes, int64_t size = source_size,
                      const std::string& name = file_name,
                      const std::string& served = "clip.bin") const {
        // The mode names form a path segment of the URL, which is how a test chooses the server's
        // behaviour: "drop" gives /e2e/get/drop/clip.bin.
        std::string url = "https://debrid-link.com/e2e/get/" + modes + "/" + served;
        return R"({"name":")" + name + R"(","path":")" + url + R"(","folder":false,"size":)" +
               std::to_string(size) + R"(,"locator":")" + url + R"(","id":"dl-clip"})";
    }

    // hvdl as the mock's normal account, writing into out_ unless told otherwise.
    run_result hvdl(std::vector<std::string> args, const run_how& how = {}) {
        std::vector<std::string> all = as_account(key_);
        all.insert(all.end(), args.begin(), args.end());
        run_result r = run_hvdl(all, home_env(), work_.path(), how);
        EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr(mock_key)));
        return r;
    }
    // One try: what a single request leaves behind is the point where this is used.
    run_result get(const std::string& modes) {
        return hvdl({"--retry", "0", "get", entry(modes), "-o", out_.string()});
    }

    fs::path final_file() const { return out_ / file_name; }
    // The unfinished bytes and their resume record sit beside the final file: Clip.2024.bin.part
    // and Clip.2024.bin.part.resume. Tests plant files at these paths as well as look for them.
    fs::path part_file() const { return out_ / (std::string(file_name) + ".part"); }
    fs::path record_file() const { return out_ / (std::string(file_name) + ".part.resume"); }

    // The download is complete and whole: the source's bytes, the user's usual mode, and
    // nothing left of the work.
    void expect_finished(const std::string& why) {
        // Comparing hashes keeps a failure message to 64 digits a side instead of 3 MiB of binary.
        EXPECT_EQ(sha256(read_file(final_file())), sha256(source_)) << why;
        EXPECT_FALSE(fs::exists(part_file())) << why;
        EXPECT_FALSE(fs::exists(record_file())) << why;
        struct stat st {};
        // The mode below is meaningful only if stat() filled the structure. This ASSERT leaves the
        // helper, not the calling test.
        ASSERT_EQ(stat(final_file().c_str(), &st), 0) << why;
        // A child process inherits the test's umask, so the expected mode follows from it: with
        // 022, 0666 becomes 0644.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask()) << why;
    }

    // Every request that reached the file server: nothing of the key, in the query or any
    // header, and never over plain HTTP.
    static std::vector<logged_request> file_requests() {
        std::vector<logged_request> out;
        for (const logged_request& r : s_mock->requests()) {
            // A prefix test: calls to the API are left out, so the counts in the tests cover file
            // fetches alone.
            if (r.path.rfind("/api/", 0) == 0) continue;
            EXPECT_EQ(r.query, "") << r.path;
            // The key is looked for both raw and percent-encoded, since its special characters
            // make the two differ, and the parameter's name is looked for too.
            for (const char* secret : {mock_key, mock_key_encoded, "apikey"})
                EXPECT_THAT(r.headers, ::testing::Not(HasSubstr(secret))) << r.path;
            EXPECT_EQ(r.scheme, "https") << r.path;
            out.push_back(r);
        }
        return out;
    }

    // The record hvdl writes for the mock's copy `bytes` of the file, ETag and all.
    static std::string record_of(const std::string& bytes) {
        return "hvdl resume record 1\nsize " + std::to_string(bytes.size()) + "\netag \"" +
               sha256(bytes).substr(0, 16) + "\"\nlast-modified \nend\n";
    }

    // A part of `bytes` with the record that vouches for it, as a cut run leaves them.
    void leave_part(const std::string& part, const std::string& of) {
        write_file(part_file(), part);
        write_file(record_file(), record_of(of));
    }

    std::vector<std::string> sent_ranges() const {
        std::vector<std::string> ranges;
        for (const logged_request& sent : file_requests()) ranges.push_back(sent.range);
        return ranges;
    }

    void empty_out() {
        fs::remove_all(out_);
        fs::create_directories(out_);
    }

    fs::path out_ = work_.path() / "downloads";
    std::string source_;
    std::string key_ = mock_key;  // the mock's account hvdl runs as
};

// What a run leaves in the folder.
enum class left { whole_file, part_as_it_was, nothing };

// Whatever the server sends, the finished file is one version of it, or get fails and says why.
TEST_F(GetTest, TakesOnlyTheFileFromAMisbehavingServer) {
    const std::string v1 = binary_bytes(source_size, 1), v2 = binary_bytes(source_size, 2);
    const std::string half = "bytes=" + std::to_string(source_size / 2) + "-";
    const std::string past = "bytes=" + std::to_string(source_size) + "-";
    struct Case {
        const char* why;
        std::string part;  // left by an earlier run of v1, with its record ("" for none)
        std::string modes;
        std::vector<std::string> options;
        int64_t listed;
        int exit_code;
        std::string reason, message;
        std::vector<std::string> ranges;
        left after;
    };
    const Case cases[] = {
        {"a changed file whose server ignores If-Range is fetched again, never spliced",
         v1.substr(0, source_size / 2), "ignoreifrange", {}, source_size, 0, "",
         "(its ETag is another): starting over, fetching all 3.0 MiB again", {half, ""},
         left::whole_file},
        {"... and with --no-restart it fails, the part kept",
         v1.substr(0, source_size / 2), "ignoreifrange", {"--no-restart"}, source_size, 5,
         "changed-on-server", "--no-restart keeps hvdl from starting over", {half},
         left::part_as_it_was},
        {"the whole file sent to a range fails with --no-restart",
         v1.substr(0, source_size / 2), "norange", {"--no-restart"}, source_size, 5,
         "resume-refused", "the server sent the whole file again", {half}, left::part_as_it_was},
        {"a 416 giving a smaller total does not complete a part: it starts over",
         v1, "small416", {}, source_size, 0, "", "starting over, fetching all 1.5 MiB again",
         {past, ""}, left::whole_file},
        {"a 206 to a request for the whole file is refused", "", "unasked206", {}, source_size,
         5, "unrequested-range", "answered a request for the whole file with a part of it", {""},
         left::nothing},
        {"without a length, the listed size is the file", "", "nolength", {}, source_size, 0, "",
         "", {""}, left::whole_file},
        {"without a length, an endless body stops at the listed size, nothing of it kept", "",
         "endless", {}, source_size, 5, "too-long",
         "sent more than the 3145728 bytes the file has; the bytes past its end were not "
         "written; nothing was kept",
         {""}, left::nothing},
        {"a body longer than listed, without a length, is not taken", "", "nolength", {}, 1000,
         5, "too-long", "sent more than the 1000 bytes", {""}, left::nothing},
        {"too little room for the rest is told before the first byte", "", "nolength", {},
         int64_t{1} << 60, 3, "no-space", "it needs 1.0 EiB (1152921504606846976 bytes) more",
         {""}, left::nothing},
        {"a header line of megabytes is named as such", "", "longheader", {}, source_size, 5,
         "header-too-long", "the server sent a header line longer than 102400 bytes", {""},
         left::nothing},
    };
    for (const Case& c : cases) {
        empty_out();
        serve(v1);
        if (!c.part.empty()) leave_part(c.part, v1);
        if (c.modes == "ignoreifrange") serve(v2);  // the file changed since the part began
        s_mock->forget_requests();
        std::vector<std::string> args = {"--json", "get", entry(c.modes, c.listed), "-o",
                                         out_.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.why << ": " << r.out << r.err;
        EXPECT_THAT(r.out + r.err, HasSubstr(c.message)) << c.why;
        if (!c.reason.empty())
            EXPECT_THAT(r.out, HasSubstr("\"reason\":\"" + c.reason + "\"")) << c.why;
        EXPECT_EQ(sent_ranges(), c.ranges) << c.why;
        switch (c.after) {
            case left::whole_file: expect_finished(c.why); break;
            case left::part_as_it_was:
                EXPECT_EQ(sha256(read_file(part_file())), sha256(c.part)) << c.why;
                EXPECT_EQ(read_file(record_file()), record_of(v1)) << c.why;
                EXPECT_FALSE(fs::exists(final_file())) << c.why;
                break;
            case left::nothing: EXPECT_TRUE(fs::is_empty(out_)) << c.why; break;
        }
    }
}

// The target, the part and its record: anything but a regular file of the user's own with one
// name is refused before a byte is fetched, and left exactly as it was.
TEST_F(GetTest, WritesOnlyIntoRegularFilesOfItsOwn) {
    const fs::path elsewhere = work_.path() / "elsewhere";
    struct Case {
        const char* why;
        std::function<fs::path()> plant;  // puts the odd file in place, returns it
        std::vector<std::string> options;
        std::string reason, message;
    };
    auto fifo = [](const fs::path& p) {
        EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
        return p;
    };
    auto link_to_elsewhere = [elsewhere](const fs::path& p) {
        write_file(elsewhere, "not to be touched");
        fs::create_symlink(elsewhere, p);
        return p;
    };
    auto hard_link = [elsewhere](const fs::path& p) {
        write_file(elsewhere, "not to be touched");
        fs::create_hard_link(elsewhere, p);
        return p;
    };
    auto socket_at = [](const fs::path& p) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
        close(fd);
        return p;
    };
    const Case cases[] = {
        {"a FIFO at the target", [&]() { return fifo(final_file()); }, {"--force"},
         "not-regular-file", "is a FIFO: get writes and replaces only regular files"},
        {"a socket at the target", [&]() { return socket_at(final_file()); },
         {"--force"}, "not-regular-file", "is a socket"},
        {"a folder at the target",
         [&]() {
             fs::create_directory(final_file());
             return final_file();
         },
         {"--force"}, "not-regular-file", "is a folder"},
        {"a symbolic link at the target",
         [&]() { return link_to_elsewhere(final_file()); }, {"--force"},
         "not-regular-file", "is a symbolic link"},
        {"a FIFO at the part, which must not hold get up",
         [&]() { return fifo(part_file()); }, {}, "not-regular-file",
         ".part is a FIFO: hvdl uses only a regular file of your own"},
        {"a symbolic link at the part",
         [&]() { return link_to_elsewhere(part_file()); }, {"--force"},
         "not-regular-file", ".part is a symbolic link"},
        {"a hard link at the part", [&]() { return hard_link(part_file()); },
         {"--force"}, "hard-linked", ".part has 2 names (hard links)"},
        {"a folder at the part",
         [&]() {
             fs::create_directory(part_file());
             return part_file();
         },
         {}, "not-regular-file", ".part is a folder"},
        {"a FIFO at the record", [&]() { return fifo(record_file()); }, {"--force"},
         "not-regular-file", ".part.resume is a FIFO"},
        {"a hard link at the record", [&]() { return hard_link(record_file()); },
         {"--force"}, "hard-linked", ".part.resume has 2 names"},
    };
    for (const Case& c : cases) {
        empty_out();
        const fs::path planted = c.plant();
        const fs::file_status before = fs::symlink_status(planted);
        s_mock->forget_requests();
        std::vector<std::string> args = {"--json", "get", entry("range"), "-o", out_.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, 3) << c.why << ": " << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.message)) << c.why;
        EXPECT_THAT(r.out, HasSubstr("\"reason\":\"" + c.reason + "\"")) << c.why;
        EXPECT_TRUE(file_requests().empty()) << c.why;
        EXPECT_EQ(fs::symlink_status(planted).type(), before.type()) << c.why;
        if (fs::exists(elsewhere)) EXPECT_EQ(read_file(elsewhere), "not to be touched") << c.why;
        fs::remove(elsewhere);
    }
    // A device: -o names /dev/null itself.
    run_result device = hvdl({"--json", "get", entry("range"), "-o", "/dev/null", "--force"});
    EXPECT_EQ(device.exit_code, 3) << device.out;
    EXPECT_THAT(device.out, HasSubstr("/dev/null is a device"));
    struct stat st {};
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A hard link at the target is a regular file: --force gives the name the new file, and the
    // other name keeps its own bytes.
    empty_out();
    hard_link(final_file());
    run_result replaced = hvdl({"get", entry("range"), "-o", out_.string(), "--force"});
    EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
    expect_finished("a hard link at the target");
    EXPECT_EQ(read_file(elsewhere), "not to be touched");
}

// A device or another user's file can be planted only by root; as anyone else these are skipped.
TEST_F(GetTest, RefusesAPartOrRecordOfAnotherOwnerOrADevice) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a device node and chown a file";
    struct Case {
        const char* why;
        std::function<fs::path()> plant;
        std::string reason, message;
    };
    auto foreign = [](const fs::path& p, const std::string& text) {
        write_file(p, text);
        EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
        fs::permissions(p, fs::perms(0600));
        return p;
    };
    const Case cases[] = {
        {"a device at the part",
         [&]() {
             EXPECT_EQ(mknod(part_file().c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
             return part_file();
         },
         "not-regular-file", ".part is a device"},
        {"a part of another user",
         [&]() { return foreign(part_file(), source_.substr(0, 1000)); },
         "not-owned", ".part is owned by user 65534"},
        {"a record of another user",
         [&]() { return foreign(record_file(), record_of(source_)); }, "not-owned",
         ".part.resume is owned by user 65534"},
    };
    for (const Case& c : cases) {
        empty_out();
        const fs::path planted = c.plant();
        struct stat before {};
        ASSERT_EQ(lstat(planted.c_str(), &before), 0);
        s_mock->forget_requests();
        run_result r = hvdl({"--json", "get", entry("range"), "-o", out_.string(), "--force"});
        EXPECT_EQ(r.exit_code, 3) << c.why << ": " << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.message)) << c.why;
        EXPECT_THAT(r.out, HasSubstr("\"reason\":\"" + c.reason + "\"")) << c.why;
        EXPECT_TRUE(file_requests().empty()) << c.why;
        struct stat after {};
        ASSERT_EQ(lstat(planted.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.why;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.why;
        EXPECT_EQ(after.st_size, before.st_size) << c.why;
    }
}

// The second of two gets of one file refuses at once, while the first fetches the file whole.
TEST_F(GetTest, RefusesASecondGetOfTheSameFileAtOnce) {
    serve(binary_bytes(1u << 20, 3));  // "slow" takes a few seconds over this
    run_how how;
    how.shell = "\"$@\" & first=$!; until [ -s '" + part_file().string() +
                "' ]; do sleep 0.02; done; \"$@\"; second=$?; wait $first; "
                "echo \"first=$? second=$second\" >&2";
    run_result r = hvdl({"get", entry("slow", 1u << 20), "-o", out_.string()}, how);
    EXPECT_THAT(r.err, HasSubstr("first=0 second=3")) << r.err;
    EXPECT_THAT(r.err, HasSubstr("another hvdl get is fetching into " + part_file().string()));
    expect_finished("two gets at once");
}

// What a killed run left behind goes once it is a day old, is the user's and no run holds it.
TEST_F(GetTest, RemovesTemporaryFilesAKilledRunLeft) {
    const fs::path cache = work_.path() / "cache" / "hvdl";
    fs::create_directories(cache);
    struct Case {
        fs::path file;
        bool old, locked, removed;
    };
    const std::string record_tmp = ".Clip.2024.bin.part.resume-0123456789abcdef.tmp";
    const Case cases[] = {
        {out_ / record_tmp, true, false, true},
        {out_ / ".Other.part.resume-fedcba9876543210.tmp", true, false, true},
        {out_ / ".Other.part.resume-fedcba98765432.tmp", true, false, false},  // not hvdl's name
        {out_ / ".Clip.2024.bin.part.resume-00000000000000aa.tmp", false, false, false},
        {out_ / ".Clip.2024.bin.part.resume-00000000000000bb.tmp", true, true, false},
        {cache / ".listing-account-0123.json-0123456789abcdef.tmp", true, false, true},
        {cache / ".listing-account-0123.json-00000000000000aa.tmp", false, false, false},
        {cache / ".listing-account-0123.json-00000000000000bb.tmp", true, true, false},
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        write_file(c.file, "left behind");
        if (c.old)
            fs::last_write_time(c.file, fs::file_time_type::clock::now() - std::chrono::hours(25));
        if (c.locked) {
            locks.push_back(open(c.file.c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
    }
    EXPECT_EQ(get("range").exit_code, 0);
    EXPECT_EQ(hvdl({"ls", "downloader"}).exit_code, 0);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
    for (int fd : locks) close(fd);
}

// -o - writes the file itself to standard output, and nothing beside it.
TEST_F(GetTest, WritesToStandardOutput) {
    run_result r = hvdl({"get", entry("range"), "-o", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(sha256(r.out), sha256(source_));
    EXPECT_TRUE(fs::is_empty(out_));

    run_result json = hvdl({"--json", "get", entry("range"), "-o", "-"});
    EXPECT_EQ(json.exit_code, 2);
    EXPECT_THAT(json.out, HasSubstr("where --json would write too"));
    EXPECT_TRUE(file_requests().size() == 1u) << "the refused one fetches nothing";
}

TEST_F(GetTest, FinishesWholeWhateverTheServerDoesBetweenRuns) {
    const std::string half = "bytes=" + std::to_string(source_size / 2) + "-";
    // What the test does before a run: nothing, or change the file on the server.
    enum class before { nothing, change_file };
    struct step {
        before action;
        std::string modes;
        int exit_code;
        std::string range;  // the Range the run's request carries
        const char* message;
    };
    struct Case {
        const char* why;
        std::vector<step> steps;
    };
    const Case cases[] = {
        {"a broken connection is resumed where it broke",
         {{before::nothing, "drop", 14, "",
           "the file server closed the connection after 1.5 MiB of 3.0 MiB; kept"},
          {before::nothing, "range", 0, half, "resuming"}}},
        {"a server that ignores the range sends the whole file, which starts over",
         {{before::nothing, "drop", 14, "", "kept"},
          {before::nothing, "norange", 0, half, "sent the whole file again"}}},
        {"a file changed on the server starts over, then resumes as the new file",
         {{before::nothing, "drop", 14, "", "kept"},
          {before::change_file, "drop", 14, half, "the file changed on the server"},
          {before::nothing, "range", 0, half, "resuming"}}},
        {"Last-Modified guards the resume when the server gives no ETag",
         {{before::nothing, "dated-drop", 14, "", "kept"},
          {before::nothing, "dated", 0, half, "resuming"}}},
        {"a server that gives neither is resumed only at an unchanged size, and says so",
         {{before::nothing, "blind-drop", 14, "", "resumes it only if the file's size is unchanged"},
          {before::nothing, "blind", 0, half, "could not be checked against a change on the server"}}},
    };
    for (const Case& c : cases) {
        serve(binary_bytes(source_size, 1));
        fs::remove_all(out_);
        fs::create_directories(out_);
        unsigned version = 1;
        for (const step& s : c.steps) {
            if (s.action == before::change_file) serve(binary_bytes(source_size, ++version));
            s_mock->forget_requests();
            run_result r = get(s.modes);
            EXPECT_EQ(r.exit_code, s.exit_code) << c.why << ": " << r.err;
            EXPECT_THAT(r.err, HasSubstr(s.message)) << c.why;
            std::vector<logged_request> sent = file_requests();
            ASSERT_EQ(sent.size(), 1u) << c.why;
            EXPECT_EQ(sent[0].range, s.range) << c.why;
            // Without a validator there is nothing to guard the range with.
            EXPECT_EQ(sent[0].if_range.empty(),
                      s.range.empty() || s.modes.find("blind") != std::string::npos)
                << c.why;
            if (s.exit_code != 0) EXPECT_TRUE(fs::exists(part_file())) << c.why;
        }
        expect_finished(c.why);
        EXPECT_EQ(hvdl({"--json", "get", entry("range"), "-o", out_.string()}).exit_code, 2)
            << "a finished file is not fetched again";
    }
}

// A file of several spans, which the part hands to the disk while it downloads: the bytes stay
// the file's across a resume that begins inside a span and a part emptied for a fresh start.
TEST_F(GetTest, FinishesAFileOfSeveralSpansWhole) {
    const size_t size = (10u << 20) + 123;
    struct Case {
        const char* why;
        bool change_file;  // before the second run
        const char* message;
    };
    const Case cases[] = {
        {"resumed from the middle of a span", false, "resuming"},
        {"started over in the second run", true, "starting over, fetching all 10.0 MiB again"},
    };
    for (const Case& c : cases) {
        empty_out();
        serve(binary_bytes(size, 1));
        run_result cut = hvdl({"--retry", "0", "get", entry("drop", size), "-o", out_.string()});
        ASSERT_EQ(cut.exit_code, 14) << c.why << ": " << cut.err;
        EXPECT_EQ(fs::file_size(part_file()), size / 2) << c.why;
        if (c.change_file) serve(binary_bytes(size, 2));
        run_result r = hvdl({"--retry", "0", "get", entry("range", size), "-o", out_.string()});
        EXPECT_EQ(r.exit_code, 0) << c.why << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.why;
        expect_finished(c.why);
    }
}

TEST_F(GetTest, TakesThePartAsFarAsItsRecordVouchesForIt) {
    const std::string validator = "\"" + sha256(source_).substr(0, 16) + "\"";
    const std::string record = "hvdl resume record 1\nsize " + std::to_string(source_size) +
                               "\netag " + validator + "\nlast-modified \nend\n";
    struct Case {
        const char* why;
        std::string part, record;
        std::vector<std::string> ranges;  // of each request, in order
        int64_t resumed_from;
    };
    const Case cases[] = {
        {"a whole part answered 416 is complete as it stands",
         source_,
         record,
         {"bytes=" + std::to_string(source_size) + "-"},
         static_cast<int64_t>(source_size)},
        {"a part longer than the file is answered 416 and starts over",
         source_ + "junk",
         record,
         {"bytes=" + std::to_string(source_size + 4) + "-", ""},
         0},
        {"a record cut short, beside the empty part it was written for, reads as none",
         "",
         record.substr(0, record.size() - 4),
         {""},
         0},
        {"a record without a validator is not continued by an answer that has one",
         source_.substr(0, 1000),
         "hvdl resume record 1\nsize " + std::to_string(source_size) +
             "\netag \nlast-modified \nend\n",
         {"bytes=1000-", ""},
         0},
    };
    for (const Case& c : cases) {
        fs::remove_all(out_);
        fs::create_directories(out_);
        write_file(part_file(), c.part);
        if (!c.record.empty()) write_file(record_file(), c.record);
        s_mock->forget_requests();
        run_result r = hvdl({"--json", "get", entry("range"), "-o", out_.string()});
        EXPECT_EQ(r.exit_code, 0) << c.why << ": " << r.err;
        EXPECT_EQ(r.out, R"({"file":")" + final_file().string() + R"(","size":)" +
                             std::to_string(source_size) + R"(,"resumed_from":)" +
                             std::to_string(c.resumed_from) + "}\n")
            << c.why;
        std::vector<std::string> ranges;
        for (const logged_request& sent : file_requests()) ranges.push_back(sent.range);
        EXPECT_EQ(ranges, c.ranges) << c.why;
        expect_finished(c.why);
    }
}

// A .part or .part.resume that hvdl did not write is another file of that name: a finished item
// the service named "Clip.2024.bin.part", another program's download. It is left as it is, and
// only --force fetches the file over it.
TEST_F(GetTest, LeavesAPartItDidNotBeginAlone) {
    const std::string record = "hvdl resume record 1\nsize " + std::to_string(source_size) +
                               "\netag \"0123\"\nlast-modified \nend\n";
    struct Case {
        const char* why;
        std::string part, record;
        const char* message;
    };
    const Case cases[] = {
        {"a part without a record", "another item's whole file", "",
         ".part is not a download hvdl began"},
        {"a part whose record is cut short", "another item's whole file",
         record.substr(0, record.size() - 4), ".part is not a download hvdl began"},
        {"a record that is some other file", "", "another item's whole file",
         ".part.resume is not a record hvdl wrote"},
    };
    for (const Case& c : cases) {
        fs::remove_all(out_);
        fs::create_directories(out_);
        write_file(part_file(), c.part);
        // Set explicitly, so that the later check can tell whether hvdl changed the mode, whatever
        // the umask is.
        fs::permissions(part_file(), fs::perms(0644));
        // Empty text stands for no record file at all, not for an empty one. The part, by
        // contrast, is created even when empty.
        if (!c.record.empty()) write_file(record_file(), c.record);
        s_mock->forget_requests();
        run_result left = get("range");
        EXPECT_EQ(left.exit_code, 2) << c.why << ": " << left.err;
        EXPECT_THAT(left.err, HasSubstr(c.message)) << c.why;
        EXPECT_THAT(left.err, HasSubstr("pass --force to fetch the file over it")) << c.why;
        EXPECT_EQ(read_file(part_file()), c.part) << c.why;
        EXPECT_EQ(fs::status(part_file()).permissions(), fs::perms(0644)) << c.why;
        EXPECT_EQ(read_file(record_file()), c.record) << c.why;
        EXPECT_FALSE(fs::exists(final_file())) << c.why;
        // The refusal has to come before anything is asked of the file server.
        EXPECT_TRUE(file_requests().empty()) << c.why;

        // Runs over the same planted files, so success shows that --force gets past exactly what
        // was just refused.
        run_result forced = hvdl({"get", entry("range"), "-o", out_.string(), "--force"});
        EXPECT_EQ(forced.exit_code, 0) << c.why << ": " << forced.err;
        expect_finished(c.why);
    }
}

TEST_F(GetTest, RefusesAndSaysWhy) {
    struct Case {
        const char* why;
        std::string entry;
        std::vector<std::string> options;
        int exit_code;
        std::string message;
        bool reaches_file_server;
    };
    const Case cases[] = {
        {"a redirect to plain http is not followed, and named",
         entry("tohttp"),
         {},
         14,
         "the file server redirected to http://127.0.0.1:" + std::to_string(s_mock->plain_port()) +
             "/e2e/get/range/clip.bin, and hvdl follows redirects only to https",
         true},
        {"a redirect to data: is named from its Location, which libcurl cannot parse",
         R"({"name":"x","locator":"https://debrid-link.com/e2e/files/to-data.torrent"})",
         {},
         14,
         "the file server redirected to data:application/x-bittorrent;base64,QUFB",
         true},
        {"a server that stops sending is given up after --timeout",
         entry("stall"),
         {"--timeout", "1", "--retry", "0", "-o", out_.string()},
         14,
         "the file server sent nothing for 1 s (see --timeout); nothing was kept",
         true},
        {"an HTTP error is the file server's",
         entry("range", source_size, file_name, "none.bin"),
         {},
         5,
         "the file server answered HTTP 404",
         true},
        {"a size other than the listing's is not taken",
         entry("range", 1000),
         {},
         5,
         "but the listing gives 1000",
         true},
        {"a link that is no http or https URL is not fetched",
         R"({"name":"x","locator":"file:///etc/passwd","folder":false,"size":1})",
         {},
         4,
         "not handing on the link",
         false},
        {"-o into a folder that does not exist",
         entry("range"),
         {"-o", "/nonexistent/x/"},
         2,
         "no such folder",
         false},
    };
    for (const Case& c : cases) {
        fs::remove_all(out_);
        fs::create_directories(out_);
        s_mock->forget_requests();
        std::vector<std::string> args = {"get", c.entry};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (c.options.empty()) args.insert(args.end(), {"-o", out_.string()});
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.why << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.why;
        EXPECT_EQ(file_requests().empty(), !c.reaches_file_server) << c.why;
        EXPECT_TRUE(fs::is_empty(out_)) << c.why << ": nothing worth keeping is left behind";
    }
    run_result demo = hvdl({"--demo", "get", "1"});
    EXPECT_EQ(demo.exit_code, 2);
    EXPECT_THAT(demo.err, HasSubstr("--demo cannot get them"));
}

TEST_F(GetTest, ReplacesAnExistingFileOnlyWhenForced) {
    // Planted before the first run, and still there for the forced run because the first must
    // leave it alone.
    write_file(final_file(), "the user's own file");
    run_result kept = get("range");
    EXPECT_EQ(kept.exit_code, 2);
    EXPECT_THAT(kept.err, HasSubstr("already exists; pass --force"));
    EXPECT_EQ(read_file(final_file()), "the user's own file");
    EXPECT_TRUE(file_requests().empty()) << "nothing is fetched for a file that stays";

    run_result forced = hvdl({"get", entry("range"), "-o", out_.string(), "--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(forced.out, final_file().string() + "\n");
    expect_finished("--force");
}

TEST_F(GetTest, NamesTheFileSafelyAndWritesWhereToldTo) {
    // The service's name is made safe in the folder given (written with a slash at its end here);
    // -o with a file name is taken as is.
    run_result into_folder = hvdl({"get", entry("range", source_size, "../-.Evil\\u202e/Name.bin"),
                                   "-o", out_.string() + "/"});
    EXPECT_EQ(into_folder.exit_code, 0) << into_folder.err;
    // The leading dots and U+202E, which reverses the display order of text, are gone, and each
    // slash has become an underscore, so the name cannot lead out of the folder.
    EXPECT_EQ(into_folder.out, (out_ / "_-.Evil_Name.bin").string() + "\n");

    run_result as_named = hvdl({"get", entry("range"), "-o", (out_ / "chosen.bin").string()});
    EXPECT_EQ(as_named.exit_code, 0) << as_named.err;
    EXPECT_EQ(sha256(read_file(out_ / "chosen.bin")), sha256(source_));
}

TEST_F(GetTest, GetsAListedFileByNumberAndByEpisode) {
    // The series torrent lists its episodes at 1024 bytes, served from the media folder.
    write_file(s_mock->media_dir() / "clip.mkv", binary_bytes(1024, 7));
    // Number 2 in the next command refers to the listing this run keeps in the test's own cache
    // folder, so it has to succeed first.
    ASSERT_EQ(hvdl({"ls", "ssb-203"}).exit_code, 0);
    run_result by_number = hvdl({"get", "2", "-o", out_.string()});
    EXPECT_EQ(by_number.exit_code, 0) << by_number.err;
    // Both episodes are served with the same bytes, so it is the file name that shows which one
    // was picked.
    EXPECT_EQ(read_file(out_ / "Sample.Show.S01E02.mkv"), binary_bytes(1024, 7));

    run_result by_episode = hvdl({"get", "ssb-203", "--episode", "1x01", "-o", out_.string()});
    EXPECT_EQ(by_episode.exit_code, 0) << by_episode.err;
    EXPECT_EQ(read_file(out_ / "Sample.Show.S01E01.mkv"), binary_bytes(1024, 7));
    // One fetch per get; the API calls behind ls and the episode lookup are not counted.
    EXPECT_EQ(file_requests().size(), 2u);
}

TEST_F(GetTest, KeepsThePartWhenTheDiskFillsOrASignalStopsIt) {
    struct Case {
        const char* why;
        std::string shell;  // how hvdl is run ("$@" is its command line)
        std::string modes;
        int exit_code;
        std::string message;
    };
    const std::string part = part_file().string();
    // Bash counts ulimit -f in units of 1024 bytes, so 1000 gives the 1000.0 KiB in the message.
    // An ignored signal stays ignored across exec, so write() fails instead of the signal killing
    // hvdl. The second command polls for up to 30 s (600 times 0.05 s) until the part has bytes,
    // and wait passes on hvdl's status: 143 is 128 plus 15, SIGTERM's number.
    const Case cases[] = {
        // A file size limit makes write() fail as a full disk does (SIGXFSZ ignored). It falls
        // inside a piece of the body, so that the disk takes only some of that piece, and the
        // message counts those bytes too.
        {"a full disk", "ulimit -f 1000; trap '' XFSZ; exec \"$@\"", "range", 3,
         "File too large; kept " + part + " (1000.0 KiB of 3.0 MiB)"},
        {"SIGTERM once the part has grown",
         "\"$@\" & pid=$!; for i in $(seq 600); do [ -s '" + part +
             "' ] && break; sleep 0.05; done; kill -TERM $pid; wait $pid",
         "slow", 143, "interrupted by SIGTERM; kept"},
    };
    for (const Case& c : cases) {
        fs::remove_all(out_);
        fs::create_directories(out_);
        run_how how;
        how.shell = c.shell;
        run_result stopped = hvdl({"get", entry(c.modes), "-o", out_.string()}, how);
        EXPECT_EQ(stopped.exit_code, c.exit_code) << c.why << ": " << stopped.err;
        EXPECT_THAT(stopped.err, HasSubstr(c.message)) << c.why;
        EXPECT_THAT(stopped.err, HasSubstr("run the same hvdl get again to resume")) << c.why;
        // An empty part would make the resume below prove nothing.
        EXPECT_GT(fs::file_size(part_file()), 0u) << c.why;

        // Runs without the shell wrapper, so neither the size limit nor the signal applies. The
        // "resuming" message shows that the kept bytes were used, and the final hash that they
        // were right.
        run_result resumed = get("range");
        EXPECT_EQ(resumed.exit_code, 0) << c.why << ": " << resumed.err;
        EXPECT_THAT(resumed.err, HasSubstr("resuming")) << c.why;
        expect_finished(c.why);
    }
}

}  // namespace

namespace {

// A failure that may pass is tried again, each try resuming the part as it stands, until the file
// is whole or --retry runs out; one that would only fail again is not.
TEST_F(GetTest, TriesAgainWhatMayPass) {
    const std::string half = "bytes=" + std::to_string(source_size / 2) + "-";
    struct Case {
        const char* why;
        std::string modes, served;
        std::vector<std::string> options;
        int exit_code;
        std::vector<std::string> ranges;  // of each request, in order
        std::string message;
        left after;
    };
    const Case cases[] = {
        {"a dropped connection is resumed to a whole file", "drop", "clip.bin", {}, 0,
         {"", half},
         "the file server closed the connection after 1.5 MiB of 3.0 MiB; trying again in 1 s "
         "(retry 1 of 4, see --retry)",
         left::whole_file},
        {"a connection cut on every try fails once --retry runs out, the part kept", "cut",
         "clip.bin", {"--retry", "1"}, 14, {"", half},
         "after 2.2 MiB of 3.0 MiB (after 1 retry, see --retry); kept", left::part_as_it_was},
        {"a busy server's Retry-After is honoured", "unavailable", "clip.bin",
         {"--retry", "2"}, 5, {"", "", ""},
         "answered HTTP 503; trying again in 0 s (retry 2 of 2, see --retry)", left::nothing},
        {"a missing file is not asked for again", "range", "none.bin", {}, 5, {""},
         "the file server answered HTTP 404; nothing was kept", left::nothing},
        {"--retry 0 tries once", "drop", "clip.bin", {"--retry", "0"}, 14, {""},
         "after 1.5 MiB of 3.0 MiB; kept", left::part_as_it_was},
    };
    for (const Case& c : cases) {
        empty_out();
        s_mock->forget_requests();
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--json", "get", entry(c.modes, source_size, file_name, c.served),
                                 "-o", out_.string()});
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.why << ": " << r.err;
        EXPECT_THAT(r.err + r.out, HasSubstr(c.message)) << c.why;
        EXPECT_EQ(sent_ranges(), c.ranges) << c.why;
        switch (c.after) {
            case left::whole_file:
                expect_finished(c.why);
                EXPECT_EQ(r.out, R"({"file":")" + final_file().string() + R"(","size":)" +
                                     std::to_string(source_size) + R"(,"resumed_from":0})" + "\n")
                    << "all of it came in this run";
                break;
            case left::part_as_it_was:
                EXPECT_EQ(read_file(part_file()), source_.substr(0, fs::file_size(part_file())))
                    << c.why;
                break;
            case left::nothing: EXPECT_TRUE(fs::is_empty(out_)) << c.why; break;
        }
    }
}

// What went to standard output stays there: a retry continues it only when a validator tells
// that the rest is of the same file.
TEST_F(GetTest, ContinuesStandardOutputOnlyWithAValidator) {
    run_result checked = hvdl({"get", entry("drop"), "-o", "-"});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_EQ(sha256(checked.out), sha256(source_));
    EXPECT_EQ(sent_ranges(),
              (std::vector<std::string>{"", "bytes=" + std::to_string(source_size / 2) + "-"}));

    s_mock->forget_requests();
    run_result blind = hvdl({"get", entry("blind-drop"), "-o", "-"});
    EXPECT_EQ(blind.exit_code, 14) << blind.err;
    EXPECT_THAT(blind.err, HasSubstr("not tried again: the server gives no ETag or Last-Modified"));
    EXPECT_THAT(blind.err, HasSubstr("1572864 bytes were written to standard output"));
    EXPECT_EQ(blind.out, source_.substr(0, source_size / 2));
    EXPECT_EQ(sent_ranges(), std::vector<std::string>{""});
    EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        out.push_back(text.substr(at, eol - at));
        at = eol == std::string::npos ? text.size() : eol + 1;
    }
    return out;
}

// A torrent's files go into a folder named after it, its own folders kept inside and nothing
// outside; a file the first run could not finish is resumed by the next, which skips the rest.
TEST_F(GetTest, GetsATorrentsFolderAndFinishesItOnTheNextRun) {
    struct pack_file {
        const char* served;
        fs::path lands;
        size_t size;
    };
    const fs::path pack = out_ / "Bulk_Pack";
    const pack_file files[] = {{"pack-1.bin", pack / "One.bin", 300000},
                               {"pack-2.bin", pack / "Extras" / "Two.bin", 400000},
                               {"pack-3.bin", pack / "Three.bin", 500000}};
    for (const pack_file& f : files)
        write_file(s_mock->media_dir() / f.served, binary_bytes(f.size, f.size));
    ASSERT_EQ(hvdl({"ls", "seedbox"}).exit_code, 0);

    // A link where the torrent's folder goes would take its files elsewhere.
    const fs::path elsewhere = work_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, pack);
    run_result linked = hvdl({"--json", "get", "4", "-o", out_.string()});
    EXPECT_EQ(linked.exit_code, 3) << linked.out;
    EXPECT_THAT(linked.out, HasSubstr(R"("reason":"not-a-folder","item":"4")"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(file_requests().empty());
    fs::remove(pack);

    struct Run {
        const char* why;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> ranges;  // of the file requests, in order
        std::string out_has, err_has;
    };
    const std::string json_out =
        std::string("[") + R"({"file":")" + files[0].lands.string() + R"(","size":300000,"resumed_from":300000},)" +
        R"({"file":")" + files[1].lands.string() + R"(","size":400000,"resumed_from":400000},)" +
        R"({"file":")" + files[2].lands.string() + R"(","size":500000,"resumed_from":500000}])" +
        "\n";
    const Run runs[] = {
        {"the first run loses one file's connection halfway",
         {"--retry", "0", "get", "4", "-o", out_.string()}, 14, {"", "", ""},
         "4\t14\t" + files[1].lands.string() +
             "\tthe file server closed the connection after 195.3 KiB of 390.6 KiB; kept",
         "2 fetched, 1 failed"},
        {"the next, naming the torrent by its identifier, resumes that file alone",
         {"get", "ssb-204", "-o", out_.string()}, 0, {"bytes=200000-"},
         "4\t0\t" + files[1].lands.string() + "\tfetched\n", "1 fetched, 2 already complete"},
        {"then nothing is left to fetch", {"--json", "get", "4", "-o", out_.string()}, 0, {},
         json_out, ""},
    };
    for (const Run& r : runs) {
        s_mock->forget_requests();
        run_result got = hvdl(r.args);
        EXPECT_EQ(got.exit_code, r.exit_code) << r.why << ": " << got.err;
        EXPECT_THAT(got.out, HasSubstr(r.out_has)) << r.why;
        EXPECT_THAT(got.err, HasSubstr(r.err_has)) << r.why;
        EXPECT_EQ(sent_ranges(), r.ranges) << r.why;
    }
    EXPECT_EQ(lines_of(hvdl({"get", "ssb-204", "-o", out_.string()}).out).size(), 3u)
        << "one row per file";
    for (const pack_file& f : files)
        EXPECT_EQ(sha256(read_file(f.lands)), sha256(binary_bytes(f.size, f.size))) << f.lands;
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(out_)) {
        EXPECT_EQ(e.path().string().rfind(pack.string(), 0), 0u) << e.path();
        ++entries;
    }
    EXPECT_EQ(entries, 5u) << "the pack's folder, Extras and the three files, nothing else";
}

// Numbers and ranges of the last listing: a number it does not have fails alone, and a command
// line that cannot be honoured fetches nothing.
TEST_F(GetTest, GetsNumbersAndRangesOfTheLastListing) {
    key_ = "e2e-paged";  // links numbered N are served as paged-N.bin, of 1024 + N bytes
    for (int n : {3, 5, 7, 8}) {
        char served[32];
        std::snprintf(served, sizeof served, "paged-%03d.bin", n);
        write_file(s_mock->media_dir() / served, binary_bytes(1024 + n, n));
    }
    ASSERT_EQ(hvdl({"ls", "downloader", "--limit", "8"}).exit_code, 0);
    s_mock->forget_requests();
    run_result r = hvdl({"get", "3", "5", "7-9", "-o", out_.string()});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("hvdl: item 9: the last listing has no item 9"));
    EXPECT_THAT(r.err, HasSubstr("4 fetched, 1 failed"));
    EXPECT_THAT(r.out, HasSubstr("9\t2\t-\tthe last listing has no item 9\n"));
    EXPECT_EQ(file_requests().size(), 4u);
    for (int n : {3, 5, 7, 8}) {
        char name[32];
        std::snprintf(name, sizeof name, "Paged.Link.%03d.mkv", n);
        EXPECT_EQ(read_file(out_ / name), binary_bytes(1024 + n, n)) << name;
    }

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case refused[] = {
        {{"get", "3", "5", "-o", (out_ / "one.bin").string()}, "is no folder: to get several"},
        {{"get", "3-4", "-o", "-"}, "-o - writes one file to standard output"},
        {{"get", "9-7"}, "a range runs from a number of the last listing to a later one"},
        {{"get", "0-2"}, "a range runs from"},
        {{"get", "3", "5", "--episode", "S01E01"}, "--episode takes one folder"},
    };
    for (const Case& c : refused) {
        s_mock->forget_requests();
        run_result no = hvdl(c.args);
        EXPECT_EQ(no.exit_code, 2) << c.args[1] << ": " << no.err;
        EXPECT_THAT(no.err, HasSubstr(c.message)) << c.args[1];
        EXPECT_TRUE(file_requests().empty()) << c.args[1];
    }
}

// A signal that hvdl was started with ignored, as nohup leaves SIGHUP, stays ignored: closing
// the terminal does not end a download running under nohup.
TEST_F(GetTest, ASignalIgnoredFromTheStartStaysIgnored) {
    const size_t size = 320u << 10;  // twenty slow pieces: about a second
    serve(binary_bytes(size, 7));
    run_how how;
    how.shell = "trap '' HUP; \"$@\" & hvdl=$!; sleep 0.3; kill -HUP $hvdl; wait $hvdl";
    run_result r = hvdl({"--retry", "0", "get", entry("slow", size), "-o", out_.string()}, how);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_finished("SIGHUP ignored from the start");
}

}  // namespace
