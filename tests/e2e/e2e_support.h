// e2e_support.h: running the reference host and the loopback service from a test.
#ifndef HVDL_E2E_SUPPORT_H
#define HVDL_E2E_SUPPORT_H

#include <sys/types.h>

#include <filesystem>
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
    // Requests received since the last forget_requests(), oldest first.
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

// Path of a file shipped with these tests (tests/e2e/files/NAME).
std::filesystem::path fixture_file(const std::string& name);

#endif  // HVDL_E2E_SUPPORT_H
