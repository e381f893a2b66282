// The real westgard-review program with its window under an X server: it
// opens the file named on its command line into a window titled after it and
// ends with status 0 when its window is closed, leaving the file as it was.
#include "QcFiles.h"
#include "XWindowProbe.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto limit = 30s;

// One run of the program on File; killed and reaped if still running at the end.
class ReviewProcess {
public:
    ReviewProcess(const TempDir& Dir, const std::string& File)
    {
        FPid = ::fork();
        if (FPid == 0) {
            ::setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::execl(WESTGARD_REVIEW, WESTGARD_REVIEW, File.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ReviewProcess()
    {
        if (FPid > 0 && !FReaped) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    ReviewProcess(const ReviewProcess&) = delete;
    ReviewProcess& operator=(const ReviewProcess&) = delete;

    // The exit status, or -1 when it has not ended within Limit.
    int Wait(std::chrono::milliseconds Limit)
    {
        const auto end = std::chrono::steady_clock::now() + Limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FReaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

private:
    pid_t FPid = -1;
    bool FReaped = false;
};

std::string ReadFile(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReviewWindowProcessTest, opensTheFileGivenIntoAWindowNamedAfterItAndEndsWithStatusZeroWhenClosed)
{
    TempDir dir;
    std::vector<std::optional<double>> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(136 + (i * 7) % 9);
    const std::string file = dir / "daily.db";
    WriteQcTable(file, values);
    const std::string before = ReadFile(file);

    XWindowProbe probe;
    ReviewProcess review(dir, file);
    const unsigned long window = probe.WaitViewable("daily.db - Westgard Review", limit);
    ASSERT_NE(window, 0ul) << "no window named after the file";
    EXPECT_TRUE(probe.WaitPainted(window, limit));
    probe.RequestClose(window);
    EXPECT_EQ(review.Wait(limit), 0);
    EXPECT_EQ(ReadFile(file), before);
}

} // namespace
