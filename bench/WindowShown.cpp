/*
 * Times how long a program takes to put up a window with a given title. It first asks the X server
 * to report changes among the root's children, then starts the program and goes through the map
 * events until a title matches. Child owns the started process and Connection the X link, so both
 * are released on a return as well as on a throw. The wait also ends when the program exits, the
 * display closes or the time runs out.
 */
#include "bench/WindowShown.h"

#include "bench/ProcessStats.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace velmora::bench {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// A started program, ended and reaped however the measurement ends.
class Child {
public:
    explicit Child(const std::vector<std::string>& command)
    {
        std::vector<char*> argv;
        for (const auto& arg : command)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // The argument array must end in a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself. Throwing here means the destructor never
        // runs, which matters because a kill with pid 0 would signal this whole process group.
        if (error != 0)
            throw std::runtime_error("Cannot run " + command[0] + ": " + std::strerror(error));
    }
    ~Child()
    {
        // Once reaped, the pid may be given to another process, so it must not be signalled again.
        if (!reaped_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would end and wait for the same process twice.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool ended()
    {
        // With WNOHANG, waitpid returns 0 while the child runs. The result is remembered because a
        // reaped child cannot be waited for again.
        if (!reaped_ && waitpid(pid_, nullptr, WNOHANG) == pid_)
            reaped_ = true;
        return reaped_;
    }

private:
    pid_t pid_ = 0;
    bool reaped_ = false;
};

std::string windowTitle(xcb_connection_t* connection, xcb_window_t window)
{
    // The length counts 4-byte units, so up to 1024 bytes of title are fetched.
    const auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // The window may already be gone; it then reads as having an empty title.
    if (!reply)
        return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value has no closing zero, so its length is passed along.
    return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}

double secondsUntilWindowShown(const std::vector<std::string>& command, const std::string& title, double timeoutSeconds)
{
    const char* display = std::getenv("DISPLAY");
    Connection connection(xcb_connect(nullptr, nullptr));
    // xcb_connect returns an object even on failure, so the error must be asked for, and the
    // object still needs its disconnect.
    if (xcb_connection_has_error(connection.get()))
        throw std::runtime_error(std::string("Cannot open the X display ") + (display ? display : "(DISPLAY unset)"));
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so the server listens before the program starts.
    if (auto* error = xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        throw std::runtime_error("Cannot watch the windows of the X display");
    }

    Stopwatch sinceStart;
    // Declared after the connection, so the program is ended before the display is closed.
    Child child(command);
    pollfd watch{xcb_get_file_descriptor(c), POLLIN, 0};
    while (sinceStart.seconds() < timeoutSeconds) {
        // Emptied before each poll: the title request below may pull further events into xcb's own
        // queue, where the socket would no longer signal them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit marks events sent by another client; without it 0x93 reads as 0x13, a
            // map event.
            const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            std::free(event);
            if (mapped) {
                // Taken before the title is fetched, so that round trip is not counted.
                const double seconds = sinceStart.seconds();
                if (windowTitle(c, window) == title)
                    return seconds;
            }
        }
        if (xcb_connection_has_error(c))
            throw std::runtime_error("The X display closed the connection");
        if (child.ended())
            throw std::runtime_error(command[0] + " ended before showing a window titled " + title);
        // Wakes at once on X traffic, and after 10 ms at the latest to check on the child and the
        // timeout.
        poll(&watch, 1, 10);
    }
    throw std::runtime_error(command[0] + " showed no window titled " + title + " within "
                             + std::to_string(timeoutSeconds) + " s");
}

}
