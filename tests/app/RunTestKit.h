#pragma once

// Drives the real window through whole runs: the real sound card on a
// manual clock (rendering as fast as the CPU allows), the real synthesizer,
// encoder and devices, and a user who answers every box.

#include "app/Unit1.h"
#include "tests/app/WindowContext.h"

#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

namespace velmora::app::test {

class RunTestKit : public WindowContext {
public:
    RunTestKit();
    ~RunTestKit();

    std::unique_ptr<TForm1> form;
    std::filesystem::path dir;  // a scratch folder, also the current folder

    // Lets the card render while the window handles its events, until the
    // condition holds; false when it did not within the given sound time.
    bool runUntil(const std::function<bool()>& condition, double maxAudioSeconds = 120);
    // Renders the given sound time with events handled.
    void run(double audioSeconds);
    // Handles what is queued, with the clock standing still.
    void settle();

    // Adds entries as the two dialogs would.
    void add(const QStringList& midiFiles, const QString& target);
    QString target(const std::string& name) const;
    static QString midi(const std::string& relative);
    // How long a run records a file of tests/midi at the window's start-up
    // level in format `formatItem` (the card renders at that format's rate):
    // the song and its tail, in milliseconds.
    static double played(const std::string& relative, int formatItem = 0);

    // A run ends when the recorder's notification has cleared the flag.
    bool runEnded() const;
    void convert();  // clicks "Convert..." and runs to the end of the run

private:
    QTimer pump;
    QString previousDir;
};

// Length in milliseconds of the audio in an MP3 file, decoded gapless.
double decodedMs(const std::filesystem::path& file);

}
