#pragma once

// Files dragged onto the window (its list included) from a file manager:
// the window takes the drag when it carries local files, and hands the
// dropped paths on.

#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

namespace velmora::app {

class FileDrops : public QObject {
public:
    FileDrops(QWidget* window, std::function<void(const QStringList& paths)> dropped);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QStringList& paths)> dropped_;
};

}
