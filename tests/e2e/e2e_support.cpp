#include "e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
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

std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (std::string& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> base_env() {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
}

// Starts `argv` with stdin from /dev/null and the given output files (-1 keeps the test's own).
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd, int err_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    pid_t pid = -1;
    std::vector<char*> a = c_strings(argv), e = c_strings(env);
    int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string json_member(yyjson_val* obj, const char* key) {
    const char* s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s != nullptr ? s : "";
}

}  // namespace

scratch_dir::scratch_dir() {
    std::string tmpl = (fs::temp_directory_path() / "hvdl-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = tmpl;
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

run_result run_hvdl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const fs::path& work) {
    fs::path out = work / "stdout", err = work / "stderr";
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {HVDL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> full_env = base_env();
    full_env.insert(full_env.end(), env.begin(), env.end());
    pid_t pid = spawn(argv, full_env, out_fd, err_fd);
    close(out_fd);
    close(err_fd);
    int code = wait_exit(pid);
    return {code, read_file(out), read_file(err)};
}

mock_service::mock_service(const fs::path& dir) : dir_(dir) {
    int certs =
        wait_exit(spawn({"bash", HVDL_E2E_DIR "/make_certs.sh", dir.string(), "debrid-link.com"},
                        base_env(), -1, -1));
    if (certs != 0) throw std::runtime_error("make_certs.sh failed (is openssl installed?)");
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn(
        {HVDL_PYTHON, HVDL_E2E_DIR "/mock_service.py", "--cert", (dir / "server.pem").string(),
         "--key", (dir / "server.key").string(), "--log", (dir / "requests.log").string()},
        base_env(), fds[1], -1);
    close(fds[1]);
    // The mock prints its port once it listens, then closes its output.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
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
        out.push_back({json_member(r, "method"), json_member(r, "path"), json_member(r, "query"),
                       json_member(r, "content_type"), json_member(r, "body")});
        yyjson_doc_free(doc);
    }
    return out;
}

void mock_service::forget_requests() const { write_file(dir_ / "requests.log", ""); }

int closed_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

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
