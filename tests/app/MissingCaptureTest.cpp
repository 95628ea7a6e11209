// A capture device asked for that is not there, on the private PulseAudio
// server: the window records nothing in its place.

#include "backends/RecordInput.h"
#include "engine/EngineError.h"
#include "tests/app/RunTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::app::test {
namespace {

namespace fs = std::filesystem;

TEST(MissingCapture, NoRecordingStartsAndTheMessageNamesTheDeviceAndListsThoseThere)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run through ctest (needs the fixture)";
    RunTestKit kit;
    // Chosen as the program chooses its input at start.
    qputenv("VELMORA_AUDIO_INPUT", "capture:NoSuchMic");
    std::string reason;
    try {
        backends::makeRecordInput(*kit.card);
    } catch (const engine::EngineError& error) {
        reason = error.what();
    }
    qunsetenv("VELMORA_AUDIO_INPUT");
    ASSERT_FALSE(reason.empty()) << "a device that is not there is refused";
    kit.card->setRecordInput(std::make_unique<backends::UnavailableInput>(reason));

    const QString target = kit.target("song.mp3");
    kit.add({kit.midi("real/fluidsynth__1424.mid")}, target);
    // A timed recording, then a list run: neither starts.
    kit.form->Edit1->setText("1");
    kit.form->SpeedButton1->click();
    kit.form->BitBtn1->click();
    ASSERT_EQ(kit.prompts.errors.size(), 2);
    for (const QString& error : kit.prompts.errors) {
        SCOPED_TRACE(error.toStdString());
        EXPECT_TRUE(error.startsWith("Nothing is recorded"));
        EXPECT_TRUE(error.contains("\"NoSuchMic\""));
        EXPECT_TRUE(error.contains("VELMORA_AUDIO_INPUT=capture:NoSuchMic"));
        EXPECT_TRUE(error.contains("Velmora_Capture")) << "the devices there are listed";
    }
    kit.run(3.0);
    kit.form->Timer1Timer();
    EXPECT_EQ(kit.form->MediaPlayer1->Tag, 0);
    EXPECT_NE(kit.form->MediaPlayer1->Mode(), media::mpRecording);
    EXPECT_FALSE(kit.form->MediaPlayer2->HasDevice()) << "no MIDI file played";
    EXPECT_FALSE(kit.form->BitBtn2->isEnabled()) << "nothing to stop or save";
    EXPECT_TRUE(kit.form->SpeedButton1->isEnabled());
    EXPECT_TRUE(kit.form->BitBtn1->isEnabled());
    EXPECT_FALSE(fs::exists(kit.dir / "Output.mp3"));
    EXPECT_FALSE(fs::exists(target.toStdString()));
    EXPECT_TRUE(kit.prompts.informations.isEmpty());

    // Closing then ends the program without a question or a file.
    EXPECT_TRUE(kit.form->close());
    EXPECT_TRUE(kit.prompts.confirmations.isEmpty());
    EXPECT_FALSE(fs::exists(target.toStdString()));
}

}
}
