// Programs built beside the tests, run as child processes with their output
// in files: for tests of the console host, which loads the module itself.
#ifndef READER_DRAVIK_CHILD_PROCESS_H
#define READER_DRAVIK_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace testplat {

// The file of a program built beside the tests ("reader-console" gets ".exe"
// on Windows).
std::string ProgramPath(const std::string &name);

// A program running with stdout and stderr going to two files.
class Child {
public:
    Child() = default;
    ~Child();  // waits for a child still running
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // args[0] is the program's path; paths and arguments in UTF-8 (as
    // std::filesystem gives them). False when it could not start.
    bool Start(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath);
    // Ctrl-C as a user gives it (SIGINT; Ctrl-Break on Windows). False when
    // this system cannot send one.
    bool Interrupt();
    // Ends it at once (SIGKILL; TerminateProcess).
    void Kill();
    // Its exit code, once it has ended.
    int Wait();
    // Waits at most timeoutMs; true with its exit code once it has ended.
    bool WaitFor(int timeoutMs, int &exitCode);
    unsigned long Id() const { return m_id; }

private:
    long long m_process = 0;  // pid, or the process handle
    unsigned long m_id = 0;
    bool m_running = false;
};

// Whether a child process can be kept from writing into a read-only folder,
// and the words to put before its command line for it (as root: run it as
// nobody). False where read-only folders do not hold (Wine).
bool ReadOnlyFoldersHold(std::vector<std::string> &prefix);

// Starts a program and waits for it; its exit code, or -1 when it could not start.
int Run(const std::vector<std::string> &args, const std::string &outPath, const std::string &errPath);

}  // namespace testplat

#endif
