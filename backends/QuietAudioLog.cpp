#include "backends/QuietAudioLog.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <cstring>
#include <mutex>

namespace velmora::backends {

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;
QtMessageHandler previousHandler = nullptr;

void categoryFilter(QLoggingCategory* category)
{
    if (previousFilter)
        previousFilter(category);
    if (std::strncmp(category->categoryName(), "qt.multimedia", 13) == 0) {
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtDebugMsg, false);
    }
}

// The PulseAudio backend reports a missing server through uncategorised
// warnings ("PulseAudioService: pa_context_connect() failed"); only those
// are dropped, everything else goes to the handler that was there before.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg && message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
}

}

void quietAudioLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        previousFilter = QLoggingCategory::installFilter(categoryFilter);
        previousHandler = qInstallMessageHandler(messageHandler);
    });
}

}
