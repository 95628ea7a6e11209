// Test entry: every test binary owns one QApplication (a QCoreApplication
// in a build without the window), so widget and event-queue tests can run
// in any binary. Widgets render off screen at
// their own size, whatever display the caller's session has, and the
// program's own settings from that session (a SoundFont, a capture device)
// reach neither the tests nor the programs they start.
#ifdef VELMORA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
                             "VELMORA_SOUNDFONT", "VELMORA_AUDIO_INPUT", "VELMORA_SYNTH", "VELMORA_FLUIDSYNTH_LIBRARY"})
        qunsetenv(name);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
