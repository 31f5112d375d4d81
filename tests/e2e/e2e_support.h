// e2e_support.h: running the reference host and the loopback service from a test.
#ifndef HVDL_E2E_SUPPORT_H
#define HVDL_E2E_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A fresh folder under the system's temporary directory, removed with everything in it.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct run_result {
    int exit_code;
    std::string out;
    std::string err;
};

// How hvdl is started, beyond its arguments and environment.
struct run_how {
    // Standard input's contents (else /dev/null).
    std::string stdin_text;
    // When set, runs `bash -c SHELL` with "$@" standing for the hvdl command line, so that the
    // shell can change what hvdl starts with: `"$@" >&-`, `ulimit -f 0; "$@"`...
    std::string shell;
};

// Runs the hvdl binary with `args` and an environment of only PATH plus `env` ("NAME=value");
// `work` receives its output files.
run_result run_hvdl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::filesystem::path& work, const run_how& how = {});

// Starts one hvdl per argument list at once, then waits for all of them.
std::vector<run_result> run_hvdl_together(const std::vector<std::vector<std::string>>& arg_lists,
                                          const std::vector<std::string>& env,
                                          const std::filesystem::path& work);

struct logged_request {
    std::string scheme, method, path, query, content_type, body;
    std::string range, if_range, headers;  // the Range and If-Range headers, then every header
    int64_t inflight = 0;  // the API requests the mock was serving as this one came, itself too
};

// The loopback service: a throwaway CA and server certificate for the service's host, and the
// mock server on 127.0.0.1, started by the constructor and stopped by the destructor.
class mock_service {
public:
    explicit mock_service(const std::filesystem::path& dir);
    ~mock_service();
    mock_service(const mock_service&) = delete;
    mock_service& operator=(const mock_service&) = delete;

    int port() const { return port_; }
    // The listener that speaks plain HTTP (same routes), to catch anything sent unencrypted.
    int plain_port() const { return plain_port_; }
    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    // The folder served under /e2e/media/ (empty until a test puts files there).
    std::filesystem::path media_dir() const { return dir_ / "media"; }
    // Requests received since the last forget_requests(), oldest first (without the notes of
    // clients that hung up mid-file).
    std::vector<logged_request> requests() const;
    void forget_requests() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int plain_port_ = 0;
};

// Runs a program from PATH with `args` (the first is its name), standard input from /dev/null;
// `work` receives its output files.
run_result run_program(const std::vector<std::string>& args, const std::filesystem::path& work);

// A loopback port on which nothing listens.
int closed_port();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256(const std::string& bytes);

// Path of a file shipped with these tests (tests/e2e/files/NAME).
std::filesystem::path fixture_file(const std::string& name);

// The API key of the mock's normal account, and the key as it travels in a query: its space,
// plus and solidus must arrive percent-encoded.
extern const char* const mock_key;
extern const char* const mock_key_encoded;

// A suite of tests against one loopback service, started once for the suite. Each test has a
// clean request log and a home folder of its own (work_), where hvdl keeps its cache.
class service_test : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override { s_mock->forget_requests(); }

    // "debrid-link.com:443:127.0.0.1:PORT", for --connect-to.
    static std::string connect_to(int port);
    // --connect-to and --cacert: hvdl reaches the service at the mock and trusts its CA.
    static std::vector<std::string> via_mock();
    // via_mock() with --key-file naming a file of work_ that holds `key` on its first line.
    std::vector<std::string> as_account(const std::string& key = mock_key) const;
    // `env`, then HOME and XDG_CACHE_HOME inside work_ (the first of two settings of a name
    // counts).
    std::vector<std::string> home_env(std::vector<std::string> env = {}) const;

    static std::unique_ptr<scratch_dir> s_dir;
    static std::unique_ptr<mock_service> s_mock;
    scratch_dir work_;
};

#endif  // HVDL_E2E_SUPPORT_H
