// Linked into every test program: once its tests have run, a process the
// program started and left running (a child a failed assertion left
// behind, or one a test forgot) is ended and reaped, and the run fails
// naming it. ctest runs each test case in a program of its own, so the
// failure lands on the test that left it. A child left running would hold
// the program's output open, and ctest waits for that to close.
//
// Children are found through /proc (each process's parent); where there is
// no /proc, only children that have already ended are reaped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string decimal (long n)
{
    std::string digits;
    do
        digits.insert (digits.begin(), (char) ('0' + n % 10));
    while ((n /= 10) > 0);
    return digits;
}

struct Child
{
    pid_t pid;
    char state;
    std::string name;
};

// The processes whose parent is this one, from /proc/<pid>/stat.
std::vector<Child> children()
{
    std::vector<Child> found;
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return found;
    const auto self = ::getpid();
    while (const auto* entry = ::readdir (proc))
    {
        char* end = nullptr;
        const long pid = std::strtol (entry->d_name, &end, 10);
        if (pid <= 0 || end == entry->d_name || *end != 0)
            continue;
        std::string line;
        std::getline (std::ifstream ("/proc/" + std::string (entry->d_name) + "/stat"), line);
        // pid (name) state ppid ...; the name may hold parentheses and blanks.
        const auto open = line.find ('('), close = line.rfind (')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size())
            continue;
        const char state = line[close + 2];
        const long parent = std::strtol (line.c_str() + close + 4, nullptr, 10);
        if (parent == self)
            found.push_back ({ (pid_t) pid, state, line.substr (open + 1, close - open - 1) });
    }
    ::closedir (proc);
    return found;
}

class NoProcessLeftBehind : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::string left;
        for (const auto& child : children())
        {
            if (child.state != 'Z' && child.state != 'X')
            {
                left += (left.empty() ? "" : ", ") + child.name + " (" + decimal (child.pid) + ")";
                ::kill (child.pid, SIGKILL);
            }
            while (::waitpid (child.pid, nullptr, 0) < 0 && errno == EINTR) {}
        }
        // Ended children /proc did not show.
        while (::waitpid (-1, nullptr, WNOHANG) > 0) {}
        if (! left.empty())
            ADD_FAILURE() << "the test left processes of its own running (ended now): " << left;
    }
};

[[maybe_unused]] auto* const noProcessLeftBehind = ::testing::AddGlobalTestEnvironment (new NoProcessLeftBehind);
} // namespace
