// The program's entry: the application object, the main window, the loop.

#include "app/Unit1.h"
#include "platform/vcl/Application.h"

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

    velmora::app::TForm1 Form1;
    Form1.show();
    return application.exec();
}
