#pragma once

// The SoundFont in the window: the status bar names the one the sound card
// plays with; "Choose SoundFont..." in the status bar's context menu, or a
// SoundFont file dropped on the window, loads another in the background.
// A file that cannot be loaded is named in an error box and the previous
// SoundFont stays. No change while a recording runs.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QStatusBar;
class QWidget;

namespace velmora::engine {
class SoundCard;
}

namespace velmora::app {

class SoundFontChoice : public QObject {
public:
    // `recording` tells whether a recording runs now.
    SoundFontChoice(QWidget* window, QStatusBar* statusBar, engine::SoundCard& card, std::function<bool()> recording);
    ~SoundFontChoice() override;

    static bool isSoundFontFile(const QString& path);  // .sf2 or .sf3

    // Loads `path` in place of the SoundFont in use.
    void choose(const QString& path);

    QAction* chooseAction() const { return chooseAction_; }  // "Choose SoundFont..."
    QLabel* label() const { return label_; }                 // "SoundFont: <file name>"

private:
    void askForFile();
    void showInUse();

    QWidget* window_;
    engine::SoundCard& card_;
    std::function<bool()> recording_;
    QLabel* label_;
    QAction* chooseAction_;
    bool loading_ = false;
};

}
