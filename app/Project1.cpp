// The program's entry: the application object, the sound card, the main
// window, the loop.

#include "app/Unit1.h"
#include "platform/backends/RecordInput.h"
#include "platform/backends/SystemOutput.h"
#include "platform/engine/Clock.h"
#include "platform/engine/LevelDevices.h"
#include "platform/engine/SoundCard.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Prompts.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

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
    // background while the window comes up.
    velmora::engine::SoundCard card(std::make_unique<velmora::engine::RealClock>());
    card.setSystemOutput(std::make_unique<velmora::backends::SystemOutput>());
    QString inputError;
    try {
        card.setRecordInput(velmora::backends::makeRecordInput(card));
    } catch (const std::exception& error) {
        // The card's own mix stays the input; the user hears why.
        inputError = QString::fromStdString(error.what());
    }
    velmora::engine::CardLevelDevices levels(card);
    velmora::vcl::QtPrompts prompts;
    velmora::app::Context context{card, levels, prompts, velmora::vcl::Now, velmora::vcl::Halt};

    velmora::app::TForm1 Form1(context);
    Form1.show();
    if (!inputError.isEmpty())
        prompts.error(&Form1, inputError);
    return application.exec();
}
