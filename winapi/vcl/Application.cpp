/*
 * Turns an exception that escapes an event handler into an error box, shown over the active window
 * by the prompts of the receiver's window.
 */
#include "winapi/vcl/Application.h"

#include "winapi/vcl/Form.h"
#include "winapi/vcl/Prompts.h"
#include "winapi/vcl/SysUtils.h"

#include <QWidget>

namespace velmora::vcl {

void HandleException(const QObject* source, const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    PromptsOf(source).error(QApplication::activeWindow(), QString::fromStdString(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{ }

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(receiver, error);
        // The sender is told the event was handled, although its handler ended early.
        return true;
    }
}

}
