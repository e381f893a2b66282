// Watches a program's top-level windows on an X display from outside: finds
// them by title, tells when they are shown and painted, and asks them to close
// as a window manager's close box does.
#pragma once

#include <chrono>
#include <string>

typedef struct _XDisplay Display;

class XWindowProbe {
public:
    // Opens the display named by DISPLAY; throws std::runtime_error when there is none.
    XWindowProbe();
    ~XWindowProbe();
    XWindowProbe(const XWindowProbe&) = delete;
    XWindowProbe& operator=(const XWindowProbe&) = delete;

    // The viewable top-level window with exactly this title, or 0.
    unsigned long FindViewable(const std::string& Title) const;
    // Waits until such a window is viewable; 0 when Limit passes first.
    unsigned long WaitViewable(const std::string& Title, std::chrono::milliseconds Limit) const;
    // As WaitViewable, for a window of the process Pid (by its _NET_WM_PID) only.
    unsigned long WaitViewableOf(long Pid, const std::string& Title, std::chrono::milliseconds Limit) const;
    // Waits until the window shows more than one colour; false when Limit passes first.
    bool WaitPainted(unsigned long Window, std::chrono::milliseconds Limit) const;
    // Sends WM_DELETE_WINDOW, the request a close box makes.
    void RequestClose(unsigned long Window) const;

private:
    // The viewable top-level window with this title, of the process Pid unless it is 0.
    unsigned long FindViewableOf(long Pid, const std::string& Title) const;

    Display* FDisplay;
};
