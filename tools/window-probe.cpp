// Command-line front of XWindowProbe for scripts:
//   window-probe startup TITLE PROGRAM...  starts PROGRAM, prints the
//       milliseconds from its start to its painted window TITLE, closes it,
//       and exits with the program's status
//   window-probe close TITLE               asks the window TITLE to close
#include "XWindowProbe.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto limit = std::chrono::seconds(60);

int startup(const std::string& Title, char** Program)
{
    XWindowProbe probe;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(Program[0], Program);
        ::_exit(127);
    }
    const unsigned long window = probe.WaitViewable(Title, limit);
    if (!window || !probe.WaitPainted(window, limit)) {
        std::fprintf(stderr, "window-probe: no painted window '%s'\n", Title.c_str());
        ::kill(pid, SIGKILL);
    } else {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("%.1f\n", ms);
        std::fflush(stdout);
        probe.RequestClose(window);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "startup") == 0)
        return startup(argv[2], argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
        XWindowProbe probe;
        const unsigned long window = probe.WaitViewable(argv[2], limit);
        if (!window)
            return 1;
        probe.RequestClose(window);
        return 0;
    }
    std::fprintf(stderr, "usage: window-probe startup TITLE PROGRAM... | window-probe close TITLE\n");
    return 2;
}
