// TVolumeControl over a device table the test controls, with real track bars.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "tests/volume/LevelTable.h"
#include "volume/Volumes.h"
#include "winapi/mmsystem/MmSystem.h"

namespace velmora::volume::test {
namespace {

using vcl::TTrackBar;
using vcl::TTrackBarOrientation;

// How a test reaches one kind of device through the component.
struct Kind {
    const char* name;
    LevelKind kind;
    DWORD volumeBit;
    DWORD otherBits;  // bits that must not count as this kind's level control
    std::uint8_t (TVolumeControl::*get)() const;
    void (TVolumeControl::*set)(std::uint8_t);
    void (TVolumeControl::*setBar)(TTrackBar*);
};

// Each row's otherBits holds bits that mean volume for another kind or left-right volume for this
// one. A component that tests the wrong constant therefore picks the wrong device, or none, and
// the tests show it.
const Kind kKinds[] = {
    {"CD", LevelKind::Aux, mmsystem::AUXCAPS_VOLUME, mmsystem::AUXCAPS_LRVOLUME | mmsystem::WAVECAPS_VOLUME,
     &TVolumeControl::CDVolume, &TVolumeControl::SetCDVolume, &TVolumeControl::SetCDTrackBar},
    {"Wave", LevelKind::WaveOut, mmsystem::WAVECAPS_VOLUME,
     mmsystem::WAVECAPS_LRVOLUME | mmsystem::AUXCAPS_VOLUME | mmsystem::AUXCAPS_LRVOLUME, &TVolumeControl::WaveVolume,
     &TVolumeControl::SetWaveVolume, &TVolumeControl::SetWaveTrackBar},
    {"Midi", LevelKind::MidiOut, mmsystem::MIDICAPS_VOLUME, mmsystem::MIDICAPS_LRVOLUME | mmsystem::WAVECAPS_VOLUME,
     &TVolumeControl::MidiVolume, &TVolumeControl::SetMidiVolume, &TVolumeControl::SetMidiTrackBar},
};

// Both channels at maximum: the low word is the left level and the high word the right, 0xFFFF
// each. It reads as 255, but writing 255 gives 0xFF00FF00, so a stray write is visible in the
// level too.
constexpr DWORD kFull = 0xFFFFFFFFu;

// The default bit suits MIDI devices only; a test that builds a wave or aux device passes that
// kind's own bit.
TableDevice withVolume(DWORD level = 0, DWORD bit = mmsystem::MIDICAPS_VOLUME)
{
    return {bit, level};
}

// A table filled before the component looks for its devices; the table
// outlives the component.
struct Rig {
    explicit Rig(const std::vector<std::pair<LevelKind, std::vector<TableDevice>>>& devices) : table(fill(devices)) { }
    // Static because it runs in the constructor's initializer list, before any member exists.
    static LevelTable fill(const std::vector<std::pair<LevelKind, std::vector<TableDevice>>>& devices)
    {
        LevelTable t;
        for (const auto& [kind, list] : devices)
            t.of(kind) = list;
        return t;
    }
    TableDevice& midi() { return table.device(LevelKind::MidiOut, 0); }
    TableDevice& wave() { return table.device(LevelKind::WaveOut, 0); }

    // Must stay declared before control: members are initialized in this order, so control's
    // initializer receives a table that is already filled, and destruction runs the other way
    // round.
    LevelTable table;
    std::unique_ptr<TVolumeControl> control = std::make_unique<TVolumeControl>(nullptr, table);
};

Rig midiRig(DWORD level)
{
    // Returned as a temporary, so the Rig is built directly in the caller's variable. The control
    // was given the address of this table, and a real move would leave it looking at the old one.
    return Rig({{LevelKind::MidiOut, {withVolume(level)}}});
}

// The bar has no parent, so the caller's pointer is its sole owner. Tests declare it after the
// Rig, hence it goes before the component does.
std::unique_ptr<TTrackBar> makeBar(TTrackBarOrientation orientation)
{
    auto bar = std::make_unique<TTrackBar>(nullptr);
    bar->SetOrientation(orientation);
    return bar;
}

// Runs the event loop until the component has polled `witness` again.
bool waitForPoll(const TableDevice& witness)
{
    // Counts from the present number of reads, so earlier ones don't satisfy the wait. The witness
    // needs a bar assigned to its kind, since a device without one is not polled; after five
    // seconds the result is false.
    const int before = witness.reads;
    return QTest::qWaitFor([&] { return witness.reads > before; }, 5000);
}

TEST(VolumeControl, WithoutADeviceWithALevelControlReadsZeroAndWritesNothing)
{
    for (const Kind& k : kKinds) {
        for (const bool oneWithoutTheBit : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (oneWithoutTheBit ? ", device without the bit" : ", no device"));
            std::vector<TableDevice> devices;
            // The device stands at full level, so a component that wrongly accepted it would read
            // 255 instead of 0.
            if (oneWithoutTheBit)
                devices.push_back({k.otherBits, kFull});
            Rig rig({{k.kind, devices}});
            TVolumeControl& control = *rig.control;

            EXPECT_EQ((control.*k.get)(), 0);
            (control.*k.set)(200);
            auto bar = makeBar(TTrackBarOrientation::trVertical);
            (control.*k.setBar)(bar.get());
            EXPECT_EQ(bar->Min(), 0);
            EXPECT_EQ(bar->Max(), 255);
            // A vertical bar shows 255 minus the level, so the 0 read without a usable device puts
            // it at the bottom, position 255.
            EXPECT_EQ(bar->Position(), 255);
            // On a vertical bar this asks for full volume, the second write attempt after the
            // setter's; neither may reach the device.
            bar->SetPosition(0);
            if (oneWithoutTheBit) {
                const TableDevice& d = rig.table.device(k.kind, 0);
                EXPECT_EQ(d.reads, 0);
                EXPECT_EQ(d.writes, 0);
                EXPECT_EQ(d.level, kFull);
            }
        }
    }
}

TEST(VolumeControl, UsesTheFirstDeviceWithTheKindsVolumeBit)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        // Device 0 has only the misleading bits, device 1 just the right one, device 2 both. Index
        // 1 is right only if the search tests the exact bit and stops at the first match.
        Rig rig({{k.kind, {{k.otherBits, 0}, {k.volumeBit, 0}, {k.volumeBit | k.otherBits, 0}}}});
        TVolumeControl& control = *rig.control;

        (control.*k.set)(255);
        EXPECT_EQ(rig.table.device(k.kind, 1).level, 0xFF00FF00u);
        EXPECT_EQ((control.*k.get)(), 255);
        EXPECT_EQ(rig.table.device(k.kind, 0).writes, 0);
        EXPECT_EQ(rig.table.device(k.kind, 2).writes, 0);
        // The other kinds have no device, so they read 0 whatever this one holds.
        for (const Kind& other : kKinds) {
            if (&other != &k) {
                EXPECT_EQ((control.*other.get)(), 0) << other.name;
            }
        }
    }
}

TEST(VolumeControl, ReadsTheMeanOfBothChannelsAsAByte)
{
    struct Row {
        DWORD level;
        int expected;
    };
    // The rows fit the sum of both words divided by 512, rounded down once. For 0x1234ABCD that is
    // 43981 + 4660 = 48641, giving 95; averaging the two high bytes, 171 and 18, would give 94.
    // The last two rows sit on either side of a step: 511 gives 0, 512 gives 1.
    for (const Row row : {Row{0x00000000u, 0}, Row{0x0000FFFFu, 127}, Row{0xFFFF0000u, 127}, Row{0xFFFFFFFFu, 255},
                          Row{0xFF00FF00u, 255}, Row{0x32003200u, 50}, Row{0x1234ABCDu, 95}, Row{0x000001FFu, 0},
                          Row{0x00000200u, 1}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.level);
        Rig rig = midiRig(row.level);
        EXPECT_EQ(rig.control->MidiVolume(), row.expected);
    }
}

TEST(VolumeControl, WritesTheValueTimes256OnBothChannels)
{
    struct Row {
        std::uint8_t value;
        DWORD level;
    };
    for (const Row row : {Row{0, 0x00000000u}, Row{1, 0x01000100u}, Row{127, 0x7F007F00u}, Row{200, 0xC800C800u},
                          Row{255, 0xFF00FF00u}}) {
        SCOPED_TRACE(int(row.value));
        // Starts from unequal channels with low bits set, so a write that touched one channel or
        // kept the old low bytes would show.
        Rig rig = midiRig(0x1234ABCDu);
        rig.control->SetMidiVolume(row.value);
        EXPECT_EQ(rig.midi().level, row.level);
        EXPECT_EQ(rig.midi().writes, 1);
        // Reading back is exact: 200 is stored as 51200 in each word, and twice that divided by
        // 512 is 200 again.
        EXPECT_EQ(rig.control->MidiVolume(), row.value);
    }
}

TEST(VolumeControl, AssigningABarShowsTheLevelAndLeavesTheDeviceAlone)
{
    struct Row {
        TTrackBarOrientation orientation;
        int position;
    };
    // The level reads 95, which a horizontal bar shows as it is and a vertical bar as 160, because
    // its top is position 0.
    for (const Row row :
         {Row{TTrackBarOrientation::trVertical, 255 - 95}, Row{TTrackBarOrientation::trHorizontal, 95}}) {
        SCOPED_TRACE(row.position);
        Rig rig = midiRig(0x1234ABCDu);
        auto bar = makeBar(row.orientation);
        int formHandlerCalls = 0;
        bar->OnChange = [&](QObject*) { ++formHandlerCalls; };

        rig.control->SetMidiTrackBar(bar.get());
        EXPECT_EQ(rig.control->MidiTrackBar(), bar.get());
        EXPECT_EQ(bar->Position(), row.position);
        EXPECT_EQ(rig.midi().writes, 0);

        // The polls that follow leave the level as it was, to the last bit.
        rig.control->SetInterval(5);
        ASSERT_TRUE(waitForPoll(rig.midi()));
        ASSERT_TRUE(waitForPoll(rig.midi()));
        // Writing back the 95 on show would store 0x5F005F00, losing the difference between the
        // channels, so a poll that finds the bar already right must not write.
        EXPECT_EQ(rig.midi().writes, 0);
        EXPECT_EQ(rig.midi().level, 0x1234ABCDu);

        // The component has taken the change event over.
        const int callsBefore = formHandlerCalls;
        // One step that stays in range and really changes the position. Both rows ask for level
        // 96: the vertical bar goes from 160 to 159, the horizontal one from 95 to 96.
        bar->SetPosition(row.position + (row.position > 100 ? -1 : 1));
        EXPECT_EQ(formHandlerCalls, callsBefore);
        EXPECT_EQ(rig.midi().writes, 1);
    }
}

TEST(VolumeControl, MovingABarSetsTheLevel)
{
    struct Row {
        TTrackBarOrientation orientation;
        int position;
        DWORD level;
    };
    const auto vertical = TTrackBarOrientation::trVertical;
    const auto horizontal = TTrackBarOrientation::trHorizontal;
    // Position 55 tells the directions apart: vertical gives 255 - 55 = 200, or 0xC8 in each high
    // byte, while horizontal gives 55, or 0x37.
    for (const Row row :
         {Row{vertical, 0, 0xFF00FF00u}, Row{vertical, 255, 0x00000000u}, Row{vertical, 55, 0xC800C800u},
          Row{horizontal, 0, 0x00000000u}, Row{horizontal, 255, 0xFF00FF00u}, Row{horizontal, 55, 0x37003700u}}) {
        SCOPED_TRACE(::testing::Message()
                     << (row.orientation == vertical ? "vertical " : "horizontal ") << row.position);
        Rig rig = midiRig(0x80008000u);  // reads 128: the bar starts away from every row
        auto bar = makeBar(row.orientation);
        rig.control->SetMidiTrackBar(bar.get());
        bar->SetPosition(row.position);
        EXPECT_EQ(rig.midi().level, row.level);
        EXPECT_EQ(rig.midi().writes, 1);
    }
}

// Keyboard moves go through the slider as a drag does, and on a vertical bar
// "up" is louder.
TEST(VolumeControl, KeyboardOnAVerticalBarMovesTheLevel)
{
    Rig rig = midiRig(0x80008000u);
    auto bar = makeBar(TTrackBarOrientation::trVertical);
    rig.control->SetMidiTrackBar(bar.get());
    // Home goes to the bar's minimum, position 0, which is level 255 here; End goes to 255, which
    // is silence.
    QTest::keyClick(bar.get(), Qt::Key_Home);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(rig.midi().level, 0xFF00FF00u);
    QTest::keyClick(bar.get(), Qt::Key_End);
    EXPECT_EQ(bar->Position(), 255);
    EXPECT_EQ(rig.midi().level, 0u);
}

TEST(VolumeControl, PollMovesTheBarToALevelChangedElsewhereAndWritesItBack)
{
    Rig rig = midiRig(kFull);
    EXPECT_EQ(rig.control->Interval(), 500);
    auto bar = makeBar(TTrackBarOrientation::trVertical);
    rig.control->SetMidiTrackBar(bar.get());
    // Full level puts the vertical bar at 0, so reaching 128 below can only come from a poll.
    ASSERT_EQ(bar->Position(), 0);

    rig.control->SetInterval(5);
    EXPECT_EQ(rig.control->Interval(), 5);
    rig.midi().level = 0x0000FFFFu;  // left full, right silent
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->Position() == 255 - 127; }, 5000));
    // The mean, 127, goes to both channels as 127 times 256, so the left-right balance is lost.
    // The new level reads as 127 again, so the bar already agrees with it and one write is enough.
    EXPECT_EQ(rig.midi().level, 0x7F007F00u);
    EXPECT_EQ(rig.midi().writes, 1);
}

TEST(VolumeControl, ForgetsABarThatIsDeletedOrRemoved)
{
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "removed");
        Rig rig({{LevelKind::Aux, {withVolume(kFull, mmsystem::AUXCAPS_VOLUME)}},
                 {LevelKind::WaveOut, {withVolume(kFull, mmsystem::WAVECAPS_VOLUME)}},
                 {LevelKind::MidiOut, {withVolume(kFull)}}});
        TVolumeControl& control = *rig.control;
        // One bar serves both CD and MIDI, so a single deletion or removal has to clear two
        // assignments while the wave bar stays.
        auto bar = makeBar(TTrackBarOrientation::trVertical);
        auto witness = makeBar(TTrackBarOrientation::trVertical);  // shows that polls happen
        control.SetCDTrackBar(bar.get());
        control.SetMidiTrackBar(bar.get());
        control.SetWaveTrackBar(witness.get());

        if (deleted) {
            // No call tells the component about this; it has to notice the bar's destruction by
            // itself.
            bar.reset();
        } else {
            // The same call with opInsert must leave the assignments alone; only opRemove drops
            // them.
            control.Notification(bar.get(), TVolumeControl::opInsert);
            EXPECT_EQ(control.MidiTrackBar(), bar.get());
            control.Notification(bar.get(), TVolumeControl::opRemove);
        }
        EXPECT_EQ(control.CDTrackBar(), nullptr);
        EXPECT_EQ(control.MidiTrackBar(), nullptr);
        EXPECT_EQ(control.WaveTrackBar(), witness.get());

        TableDevice& aux = rig.table.device(LevelKind::Aux, 0);
        // Assigning the bars has already read the devices, so the counts restart here and show
        // only what the polls do.
        aux.reads = rig.midi().reads = 0;
        // Reads as 64, so a bar that was still followed would move from 0 to 191.
        rig.midi().level = 0x40004000u;
        control.SetInterval(5);
        // Without a poll seen on the wave device, zero reads on the others might just mean that no
        // poll had run yet.
        ASSERT_TRUE(waitForPoll(rig.wave()));
        EXPECT_EQ(rig.midi().reads, 0);
        EXPECT_EQ(aux.reads, 0);
        if (bar) {
            EXPECT_EQ(bar->Position(), 0);
            bar->SetPosition(100);  // its handler still runs, but the bar shows nothing now
        }
        EXPECT_EQ(rig.midi().writes, 0);
        EXPECT_EQ(aux.writes, 0);
        EXPECT_EQ(rig.midi().level, 0x40004000u);
    }
}

TEST(VolumeControl, DestroyingTheComponentHandsItsBarsBack)
{
    Rig rig({{LevelKind::WaveOut, {withVolume(kFull, mmsystem::WAVECAPS_VOLUME)}},
             {LevelKind::MidiOut, {withVolume(kFull)}}});
    auto shown = makeBar(TTrackBarOrientation::trVertical);
    auto replaced = makeBar(TTrackBarOrientation::trVertical);
    rig.control->SetWaveTrackBar(shown.get());
    rig.control->SetMidiTrackBar(replaced.get());
    // The bar is now shown for both wave and MIDI, and the other one is no longer assigned to
    // anything.
    rig.control->SetMidiTrackBar(shown.get());
    // If replacing a bar cleared its handler, moving that bar after the component is gone would
    // prove nothing.
    ASSERT_TRUE(replaced->OnChange);

    // Only the component goes; the bars and the table live on, so the write counts can still be
    // checked.
    rig.control.reset();
    EXPECT_FALSE(shown->OnChange);
    shown->SetPosition(200);
    // A bar it showed earlier keeps a handler that must not reach the
    // destroyed component.
    replaced->SetPosition(200);
    EXPECT_EQ(rig.midi().writes, 0);
    EXPECT_EQ(rig.wave().writes, 0);
}

}
}
