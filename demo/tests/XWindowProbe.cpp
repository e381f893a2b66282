#include "XWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <thread>

namespace {

std::string titleOf(Display* D, Window W)
{
    XTextProperty property{};
    std::string title;
    if (XGetWMName(D, W, &property) && property.value) {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

bool viewable(Display* D, Window W)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(D, W, &attributes) && attributes.map_state == IsViewable;
}

// The process that owns the window, as its toolkit recorded it; 0 when unknown.
long pidOf(Display* D, Window W)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(D, W, XInternAtom(D, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success
        && data && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

constexpr auto pollInterval = std::chrono::milliseconds(1);

} // namespace

XWindowProbe::XWindowProbe() : FDisplay(XOpenDisplay(nullptr))
{
    if (!FDisplay)
        throw std::runtime_error("cannot open the X display named by DISPLAY");
}

XWindowProbe::~XWindowProbe()
{
    XCloseDisplay(FDisplay);
}

unsigned long XWindowProbe::FindViewable(const std::string& Title) const
{
    return FindViewableOf(0, Title);
}

unsigned long XWindowProbe::FindViewableOf(long Pid, const std::string& Title) const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (titleOf(FDisplay, children[i]) == Title && viewable(FDisplay, children[i])
            && (Pid == 0 || pidOf(FDisplay, children[i]) == Pid))
            found = children[i];
    if (children)
        XFree(children);
    return found;
}

unsigned long XWindowProbe::WaitViewable(const std::string& Title, std::chrono::milliseconds Limit) const
{
    return WaitViewableOf(0, Title, Limit);
}

unsigned long XWindowProbe::WaitViewableOf(long Pid, const std::string& Title, std::chrono::milliseconds Limit) const
{
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < end) {
        if (unsigned long window = FindViewableOf(Pid, Title))
            return window;
        std::this_thread::sleep_for(pollInterval);
    }
    return 0;
}

bool XWindowProbe::WaitPainted(unsigned long W, std::chrono::milliseconds Limit) const
{
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < end) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(FDisplay, W, &attributes) && attributes.width > 0 && attributes.height > 0) {
            XImage* image = XGetImage(FDisplay, W, 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
            if (image) {
                const unsigned long first = XGetPixel(image, 0, 0);
                bool several = false;
                for (int y = 0; y < attributes.height && !several; y += 3)
                    for (int x = 0; x < attributes.width && !several; x += 3)
                        several = XGetPixel(image, x, y) != first;
                XDestroyImage(image);
                if (several)
                    return true;
            }
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

void XWindowProbe::RequestClose(unsigned long W) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = W;
    event.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(FDisplay, W, False, NoEventMask, &event);
    XFlush(FDisplay);
}
