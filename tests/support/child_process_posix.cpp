#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "test_platform.h"

namespace testplat {

std::string ProgramPath(const std::string &name) { return ExeDir() + "/" + name; }

Child::~Child() {
    if (m_running) Wait();
}

bool Child::Start(const std::vector<std::string> &args, const std::string &outPath,
                  const std::string &errPath) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Opened here, so that the files are empty before Start returns.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = out >= 0 && err >= 0 && none >= 0 ? fork() : -1;
    if (pid == 0) {
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int fd : {out, err, none}) {
        if (fd >= 0) close(fd);
    }
    if (pid < 0) return false;
    m_process = pid;
    m_id = static_cast<unsigned long>(pid);
    m_running = true;
    return true;
}

bool Child::Interrupt() { return m_running && kill(static_cast<pid_t>(m_process), SIGINT) == 0; }

void Child::Kill() {
    if (m_running) kill(static_cast<pid_t>(m_process), SIGKILL);
}

int Child::Wait() {
    if (!m_running) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(m_process), &status, 0);
    } while (r < 0 && errno == EINTR);
    m_running = false;
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool Child::WaitFor(int timeoutMs, int &exitCode) {
    if (!m_running) return false;
    for (int waited = 0;; waited += 20) {
        int status = 0;
        const pid_t r = waitpid(static_cast<pid_t>(m_process), &status, WNOHANG);
        if (r == static_cast<pid_t>(m_process)) {
            m_running = false;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return true;
        }
        if ((r < 0 && errno != EINTR) || waited >= timeoutMs) return false;
        usleep(20000);
    }
}

bool ReadOnlyFoldersHold(std::vector<std::string> &prefix) {
    prefix.clear();
    if (geteuid() != 0) return true;
    if (access("/usr/bin/setpriv", X_OK) != 0) return false;
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    return true;
}

int Run(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath) {
    Child child;
    if (!child.Start(args, outPath, errPath)) return -1;
    return child.Wait();
}

}  // namespace testplat
