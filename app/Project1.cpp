// The program's entry: the application object, the sound card, the main
// window with the files given on the command line, the loop.

#include "app/Unit1.h"
#include "backends/RecordInput.h"
#include "backends/SystemOutput.h"
#include "render/Card.h"
#include "winapi/mmsystem/LevelDevices.h"
#include "winapi/vcl/Application.h"
#include "winapi/vcl/Prompts.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("velmora: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Run it on a desktop, or under a virtual display: xvfb-run -a velmora\n",
                   stderr);
        return EXIT_FAILURE;
    }

    velmora::vcl::TApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));

    // The sound card runs on the wall clock; its SoundFont loads in the
    // background while the window comes up. The speakers follow its rate,
    // which a run sets to the chosen format's; it starts at the rate of the
    // format the window starts with.
    velmora::engine::SoundCardOptions options;
    try {
        options = velmora::render::windowCardOptions(velmora::app::TForm1::StartupCardRate());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora: %s\n", error.what());
        return EXIT_FAILURE;
    }
    velmora::engine::SoundCard card(std::make_unique<velmora::engine::RealClock>(), options);
    card.setSystemOutputMaker(
        [](int sampleRate) { return std::make_unique<velmora::backends::SystemOutput>(sampleRate); });
    QString inputError;
    try {
        card.setRecordInput(velmora::backends::makeRecordInput(card));
    } catch (const std::exception& error) {
        // Nothing else is recorded in place of the input asked for: every
        // recording on this card refuses to start, naming why.
        card.setRecordInput(std::make_unique<velmora::backends::UnavailableInput>(error.what()));
        inputError = QString::fromStdString(error.what())
            + QStringLiteral("\n\nNo recording in real time will start until the program runs with an input "
                             "that is there.");
    }
    velmora::mmsystem::CardLevelDevices levels(card);
    velmora::vcl::QtPrompts prompts;
    velmora::app::Context context{card, levels, prompts, velmora::vcl::Now, velmora::vcl::Halt};

    velmora::app::TForm1 Form1(context);
    Form1.show();
    if (!inputError.isEmpty())
        prompts.error(&Form1, inputError);
    // The card plays nothing without its engine: said at once, and again by
    // every run that needs the card, with the same words.
    if (const auto missing = velmora::engine::synthUnavailable(options.synth); !missing.empty())
        prompts.error(&Form1, QString::fromStdString(missing));
    // Files given on the command line, as a file manager's "Open with"
    // passes them, are taken once the window is up.
    const QStringList files = application.arguments().mid(1);
    if (!files.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1, files] { Form1.OpenFiles(files); });
    // "Stop and save" and closing leave the loop; the window, the card
    // (its threads, the audio output and input) and the application then
    // go in that order.
    return application.exec();
}
