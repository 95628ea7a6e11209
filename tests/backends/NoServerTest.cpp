// With no sound server: the system output stays silent and quiet, capture
// and the record input setting fail with messages a user can act on.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "backends/CaptureInput.h"
#include "backends/RecordInput.h"
#include "backends/SystemOutput.h"
#include "engine/EngineError.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

namespace velmora::backends {
namespace {

using engine::test::ManualCard;
using engine::test::RecordingSink;

// The socket lies below a directory that does not exist, so a server running on the machine is not
// reached instead. Call it before building an output or a capture, and in each test, so that each
// can run alone.
void pointAtNoServer()
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/velmora-no-server/native");
}

// Everything the process writes to stderr while alive goes to a file.
class StderrCapture {
public:
    // Redirects descriptor 2 itself, not a C++ stream, so text that a C library writes to stderr
    // is caught too. The flush sends text buffered earlier to the old target, and the duplicate in
    // saved_ is the way back.
    StderrCapture() : path_(velmora::test::scratchDir() / "stderr.txt")
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { restore(); }

    // Restores first: the flush in restore() must still reach the file before it is read, and
    // later test messages go to the real stderr.
    std::string finish()
    {
        restore();
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void restore()
    {
        // -1 means stderr is already back, so the destructor does nothing after finish().
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }

    std::filesystem::path path_;
    int saved_ = -1;
};

TEST(NoSoundServer, SystemOutputStaysSilentAndPrintsNothing)
{
    pointAtNoServer();
    // The inner scope destroys the card and its output before finish(), so whatever their teardown
    // prints counts as well.
    StderrCapture stderrCapture;
    {
        ManualCard m;
        auto output = std::make_unique<SystemOutput>();
        EXPECT_FALSE(output->isOpen());
        m.card->setSystemOutput(std::move(output));
        m.sequencer().load(engine::test::makeSong({engine::test::channelEvent(0, 0x90, 60, 100)}, 500000));
        m.sequencer().play();
        m.clock->advanceBlocks(200);  // more than the output's ring holds
        m.card->setSystemOutput(nullptr);
    }
    EXPECT_EQ(stderrCapture.finish(), "");
}

TEST(NoSoundServer, CaptureHasNoDevice)
{
    pointAtNoServer();
    try {
        CaptureInput capture;
        FAIL() << "a capture device appeared";
    } catch (const engine::EngineError& error) {
        EXPECT_NE(std::string(error.what()).find("No audio capture device"), std::string::npos) << error.what();
    }
}

TEST(RecordInputSetting, SelectsTheMixOrExplainsTheFault)
{
    pointAtNoServer();
    struct Row {
        const char* value;  // nullptr: unset
        const char* fault;  // nullptr: the mix is recorded
    };
    // The first three rows must give the mix, spaces around the word included. "speakers" and the
    // nameless "capture:" fail as text, while the last two are understood and fail for want of a
    // device.
    for (const Row row :
         {Row{nullptr, nullptr}, Row{"mix", nullptr}, Row{" mix ", nullptr},
          Row{"speakers", "VELMORA_AUDIO_INPUT=speakers is not understood"},
          Row{"capture:", "VELMORA_AUDIO_INPUT=capture: is not understood"},
          Row{"capture:Studio", "matches \"Studio\""}, Row{"capture", "No audio capture device found"}}) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        // The environment outlives a row, so each one sets or unsets the variable itself.
        if (row.value)
            qputenv("VELMORA_AUDIO_INPUT", row.value);
        else
            qunsetenv("VELMORA_AUDIO_INPUT");
        ManualCard m;
        if (row.fault) {
            try {
                makeRecordInput(*m.card);
                ADD_FAILURE() << "accepted";
            } catch (const engine::EngineError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find(row.fault), std::string::npos) << message;
                // The fault texts of the last two rows lack the variable's name, so this check is
                // what demands it there.
                EXPECT_NE(message.find("VELMORA_AUDIO_INPUT"), std::string::npos) << message;
            }
            continue;
        }
        const auto input = makeRecordInput(*m.card);
        RecordingSink sink;
        input->attach(&sink);
        m.clock->advanceBlocks(3);
        input->attach(nullptr);
        m.clock->advanceBlocks(2);
        // Three blocks pass while the sink is attached and two after it is detached; a count of
        // five blocks would mean that detaching had no effect.
        EXPECT_EQ(sink.frames(), 3u * engine::kBlockFrames);
    }
}

}
}
