/*
 * Filters a window's events so that dragged local files are accepted and their paths go to a
 * callback. The drag and the drop are judged by the same helper, localFiles.
 */
#include "app/FileDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace velmora::app {

namespace {

QStringList localFiles(const QMimeData* data)
{
    QStringList paths;
    if (data && data->hasUrls()) {
        // A mixed drag keeps its local files and loses its other URLs.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    }
    return paths;
}

}

FileDrops::FileDrops(QWidget* window, std::function<void(const QStringList& paths)> dropped)
    : QObject(window)
    , dropped_(std::move(dropped))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Both drag events derive from QDropEvent, so one cast serves them.
        auto* drag = static_cast<QDropEvent*>(event);
        if (localFiles(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = localFiles(drop->mimeData());
        // With no local file the drop stays unhandled here, and the callback never gets an empty
        // list.
        if (paths.isEmpty())
            return QObject::eventFilter(watched, event);
        drop->acceptProposedAction();
        dropped_(paths);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}
