/*
 * Shows an exception that escapes a Qt event handler in an error prompt over the active window, so
 * the event loop carries on.
 */
#include "platform/vcl/Application.h"

#include "platform/vcl/Prompts.h"

#include <QWidget>

namespace velmora::vcl {

void HandleException(const std::exception& error)
{
    prompts().error(QApplication::activeWindow(), QString::fromStdString(error.what()));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(error);
        // Counts the event as handled, so Qt doesn't offer it further.
        return true;
    }
}

}
