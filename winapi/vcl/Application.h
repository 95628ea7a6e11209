#pragma once

// The application object: owns the event loop and is the one place where an
// exception that leaves an event handler is reported to the user.

#include <QApplication>

#include <exception>
#include <utility>

namespace velmora::vcl {

// Shows the exception's message in the standard error box, through the
// prompts of the window that `source` belongs to; EAbort shows nothing.
void HandleException(const QObject* source, const std::exception& error);

// Runs one event handler of `source`; an exception ends the handler and is
// reported.
template <class Handler>
void Guarded(const QObject* source, Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        HandleException(source, error);
    }
}

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // Backstop for handlers that were not connected through Guarded().
    bool notify(QObject* receiver, QEvent* event) override;
};

}
