// Starts a program under the current X display, waits for its painted window
// with the given title, saves the window's contents as a PNG and asks the
// window to close. For the documentation's screenshots.
//   grab-window TITLE OUT.png PROGRAM [ARGUMENTS...]
#include "XWindowProbe.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TITLE OUT.png PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    int qtArgc = 1;
    QGuiApplication qt(qtArgc, argv);
    XWindowProbe probe;
    const auto limit = std::chrono::seconds(60);
    const unsigned long window = probe.WaitViewable(argv[1], limit);
    int result = 1;
    if (window && probe.WaitPainted(window, limit)) {
        // Let the first layout passes and repaints settle before the picture is taken.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (QGuiApplication::primaryScreen()->grabWindow(window).save(QString::fromLocal8Bit(argv[2]), "PNG"))
            result = 0;
        probe.RequestClose(window);
    } else {
        std::fprintf(stderr, "grab-window: no painted window '%s'\n", argv[1]);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}
