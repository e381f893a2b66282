// The real westgard-review program with its window under an X server: it
// opens the file named on its command line into a window titled after it and
// ends with status 0 when its window is closed, leaving the file as it was.
#include "QcFiles.h"
#include "XWindowProbe.h"

#include "ChildProcess.h"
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
class ReviewProcess : public ChildProcess {
public:
    ReviewProcess(const TempDir& Dir, const std::string& File)
        : ChildProcess([&] {
              ::setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
              ::setenv("QT_QPA_PLATFORM", "xcb", 1);
              ::execl(WESTGARD_REVIEW, WESTGARD_REVIEW, File.c_str(), static_cast<char*>(nullptr));
          })
    {
    }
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
