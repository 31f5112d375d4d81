#include "e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The pointers lead into the strings of `v`, so `v` must stay alive and unchanged while they are
// used. The closing null marks the end of the list for the spawn call.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (std::string& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Children inherit nothing but PATH, so settings in the developer's environment cannot change a
// result.
std::vector<std::string> base_env() {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
}

// Starts `argv` with stdin from `in` (/dev/null when empty) and the given output files (-1 keeps
// the test's own).
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd, int err_fd,
            const std::string& in = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    // Children start with SIGPIPE's default action, whatever the test runner ignores, so that
    // a test that wants it ignored says so.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipe_signal);
    // The signal set above has no effect without this flag.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    std::vector<char*> a = c_strings(argv), e = c_strings(env);
    // Returns the error number directly instead of setting errno, and looks the program up in PATH
    // when its name has no slash.
    int rc = posix_spawnp(&pid, a[0], &fa, &attr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention: a child ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string json_member(yyjson_val* obj, const char* key) {
    // Null for a missing member and for one that is not a string; both read as the empty text.
    const char* s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s != nullptr ? s : "";
}

}  // namespace

scratch_dir::scratch_dir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "hvdl-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = tmpl;
}

scratch_dir::~scratch_dir() {
    // The overload with an error code does not report failures by throwing, which a destructor
    // must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// One hvdl started with its output in `work`/stdout.TAG and `work`/stderr.TAG.
pid_t start_hvdl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& work, const std::string& tag, const run_how& how) {
    fs::path out = work / ("stdout" + tag), err = work / ("stderr" + tag), in = "/dev/null";
    if (!how.stdin_text.empty()) {
        in = work / ("stdin" + tag);
        write_file(in, how.stdin_text);
    }
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {HVDL_CLI};
    // The word after the script becomes $0, so the script sees the program as $1 and its arguments
    // from $2 on, and can run the whole command as "$@".
    if (!how.shell.empty()) argv = {"bash", "-c", how.shell, "hvdl", HVDL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> full_env = base_env();
    full_env.insert(full_env.end(), env.begin(), env.end());
    pid_t pid = spawn(argv, full_env, out_fd, err_fd, in.string());
    // The child has its own copies; keeping these open would use up descriptors over many runs.
    close(out_fd);
    close(err_fd);
    return pid;
}

run_result finish_hvdl(pid_t pid, const fs::path& work, const std::string& tag) {
    // Waiting comes first, since the output files are complete only once the child has exited.
    int code = wait_exit(pid);
    return {code, read_file(work / ("stdout" + tag)), read_file(work / ("stderr" + tag))};
}

}  // namespace

run_result run_hvdl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const fs::path& work, const run_how& how) {
    return finish_hvdl(start_hvdl(args, env, work, "", how), work, "");
}

std::vector<run_result> run_hvdl_together(const std::vector<std::vector<std::string>>& arg_lists,
                                          const std::vector<std::string>& env,
                                          const fs::path& work) {
    std::vector<pid_t> pids;
    // All are started before the first wait, so that they can overlap. The tags .0, .1 and so on
    // keep their output files apart.
    for (size_t i = 0; i < arg_lists.size(); ++i)
        pids.push_back(start_hvdl(arg_lists[i], env, work, "." + std::to_string(i), {}));
    std::vector<run_result> out;
    // Waits in starting order, so result i belongs to argument list i whichever child ends first.
    for (size_t i = 0; i < pids.size(); ++i)
        out.push_back(finish_hvdl(pids[i], work, "." + std::to_string(i)));
    return out;
}

run_result run_program(const std::vector<std::string>& args, const fs::path& work) {
    fs::path out = work / "program.stdout", err = work / "program.stderr";
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawn(args, base_env(), out_fd, err_fd);
    close(out_fd);
    close(err_fd);
    int code = wait_exit(pid);
    return {code, read_file(out), read_file(err)};
}

mock_service::mock_service(const fs::path& dir) : dir_(dir) {
    // The certificates have to be finished before the mock starts, because it is given their
    // paths.
    int certs =
        wait_exit(spawn({"bash", HVDL_E2E_DIR "/make_certs.sh", dir.string(), "debrid-link.com"},
                        base_env(), -1, -1));
    if (certs != 0) throw std::runtime_error("make_certs.sh failed (is openssl installed?)");
    fs::create_directories(media_dir());
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn({HVDL_PYTHON, HVDL_E2E_DIR "/mock_service.py", "--cert",
                  (dir / "server.pem").string(), "--key", (dir / "server.key").string(), "--log",
                  (dir / "requests.log").string(), "--media", media_dir().string()},
                 base_env(), fds[1], -1);
    // With this end still open here, a mock that died before printing would leave the read below
    // waiting forever instead of seeing the end of the pipe.
    close(fds[1]);
    // The mock prints its two ports once it listens, then closes its output.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    std::istringstream ports(line);
    ports >> port_ >> plain_port_;
    if (port_ <= 0 || plain_port_ <= 0) {
        // The destructor does not run when the constructor throws, so the child has to be stopped
        // and reaped here.
        kill(pid_, SIGTERM);
        wait_exit(pid_);
        throw std::runtime_error("the mock service did not start");
    }
}

mock_service::~mock_service() {
    kill(pid_, SIGTERM);
    wait_exit(pid_);
}

std::vector<logged_request> mock_service::requests() const {
    std::vector<logged_request> out;
    std::ifstream log(dir_ / "requests.log");
    std::string line;
    while (std::getline(log, line)) {
        yyjson_doc* doc = yyjson_read(line.data(), line.size(), 0);
        yyjson_val* r = yyjson_doc_get_root(doc);
        // The mock's note of a client that hung up mid-file is no request.
        if (json_member(r, "method") == "HANGUP") {
            yyjson_doc_free(doc);
            continue;
        }
        out.push_back({json_member(r, "scheme"), json_member(r, "method"), json_member(r, "path"),
                       json_member(r, "query"), json_member(r, "content_type"),
                       json_member(r, "body"), json_member(r, "range"), json_member(r, "if_range"),
                       json_member(r, "headers"),
                       yyjson_get_sint(yyjson_obj_get(r, "inflight"))});
        yyjson_doc_free(doc);
    }
    return out;
}

void mock_service::forget_requests() const { write_file(dir_ / "requests.log", ""); }

int closed_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname then reports.
    // The socket never listens.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

std::string sha256(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

// A file that cannot be opened reads as the empty text.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

fs::path fixture_file(const std::string& name) { return fs::path(HVDL_E2E_DIR) / "files" / name; }

const char* const mock_key = "e2e Key+/42";
// mock_key as it appears in a URL: the space becomes %20, the plus sign %2B and the slash %2F.
// Change both together.
const char* const mock_key_encoded = "e2e%20Key%2B%2F42";

std::unique_ptr<scratch_dir> service_test::s_dir;
std::unique_ptr<mock_service> service_test::s_mock;

void service_test::SetUpTestSuite() {
    s_dir = std::make_unique<scratch_dir>();
    s_mock = std::make_unique<mock_service>(s_dir->path() / "service");
}

void service_test::TearDownTestSuite() {
    // The mock goes first, because its log and media lie in the folder removed next.
    s_mock.reset();
    s_dir.reset();
}

std::string service_test::connect_to(int port) {
    // Sends connections for the service's name and port 443 to the given loopback port. The name
    // itself stays, so it still matches the one the certificate was made for.
    return "debrid-link.com:443:127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> service_test::via_mock() {
    return {"--connect-to", connect_to(s_mock->port()), "--cacert", s_mock->ca_file().string()};
}

std::vector<std::string> service_test::as_account(const std::string& key) const {
    fs::path file = work_.path() / "key";
    write_file(file, key + "\n");
    // As a user keeps a key file: readable by nobody else, so that hvdl has no warning for it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> args = via_mock();
    args.insert(args.end(), {"--key-file", file.string()});
    return args;
}

std::vector<std::string> service_test::home_env(std::vector<std::string> env) const {
    // Points home and cache into the test's own folder, so runs neither read nor change the user's
    // files.
    env.push_back("HOME=" + work_.path().string());
    env.push_back("XDG_CACHE_HOME=" + (work_.path() / "cache").string());
    return env;
}
