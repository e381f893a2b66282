// A child process of a test: killed and reaped if it still runs when the
// object goes, so that no test leaves a program running behind it.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class ChildProcess {
public:
    // Runs Child in a forked process: it is expected to exec a program; when it
    // returns instead, the process ends with status 127.
    explicit ChildProcess(const std::function<void()>& Child)
    {
        FPid = ::fork();
        if (FPid == 0) {
            Child();
            ::_exit(127);
        }
    }
    ~ChildProcess()
    {
        if (FPid > 0 && !FReaped) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status (128 + the signal for a killed process), or -1 when it
    // has not ended within Limit; it is then still running.
    int Wait(std::chrono::milliseconds Limit)
    {
        const auto end = std::chrono::steady_clock::now() + Limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FReaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    void Kill() const { ::kill(FPid, SIGKILL); }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    bool FReaped = false;
};
