#pragma once

// The small runtime the window's handlers lean on: the exception types,
// text to number, date-time values and path parts.

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace velmora::vcl {

// Base of the exceptions the application object reports to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) { }
    explicit Exception(const std::string& message) : std::runtime_error(message) { }
    QString Message() const { return QString::fromStdString(what()); }
};

// The silent exception: it ends an event handler like any other, but the
// application reports nothing (whatever raised it has told the user).
class EAbort : public Exception {
public:
    EAbort() : Exception(std::string("Operation aborted")) { }
};

// Text that is no integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal (or $/0x hexadecimal) 32-bit integer, blanks allowed in front;
// anything else raises "'<text>' is not a valid integer value".
int StrToInt(const QString& text);

// A date-time value: days since 1899-12-30, the fraction being the time of
// day. Differences of two values are durations in days.
using TDateTime = double;

// The current date and time of the system clock. A window asks its own time
// source (which is this one in the program).
TDateTime Now();

// A duration or time of day as the system's long time format writes it
// (without any time-zone part); 24 hours or more wrap around.
QString TimeToStr(TDateTime value);

// The file-name part of a path: the text after its last "/".
QString ExtractFileName(const QString& path);
// The folder part, up to and including the last "/".
QString ExtractFilePath(const QString& path);

// The running program's executable.
QString ParamStr0();

}

namespace velmora::vcl {

// Ends the program with the exit code: every event loop of the thread is
// left, nested ones (a wait, a modal box) included, and no further event is
// handled; the caller returns normally, the application's exec() returns
// the code and the program ends through its destructors (devices closed,
// threads joined, files flushed).
void Halt(int exitCode);

}

namespace velmora::vcl {

// Waits for the given milliseconds of `now` time while the window goes on
// handling its events (repaints, timers, notifications), so the desktop
// never takes it for hung. The wait ends early once `cut` holds (asked
// whenever the loop wakes, and every 10 ms), and when the program ends.
void WaitResponsive(const std::function<TDateTime()>& now, std::int64_t milliseconds,
                    const std::function<bool()>& cut = {});

}
