/*
 * Runs a media player on sound time rather than wall time: the card renders as run() advances its
 * clock, and Qt events are handled after each block, so notifications reach the log close to the
 * moment they arose. The free functions supply files to open, among them a one-note song assembled
 * byte by byte.
 */
#include "tests/winapi/media/PlayerKit.h"

#include "engine/AudioFormat.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>

#include <cmath>
#include <fstream>

namespace velmora::media::test {

PlayerKit::PlayerKit(int sampleRate)
{
    engine::test::ManualCard manual(sampleRate);
    clock = manual.clock;
    card = std::move(manual.card);
    player = std::make_unique<TMediaPlayer>(nullptr, *card);
    player->OnNotify = [this] { notified.push_back({player->NotifyValue, player->Mode()}); };
}

PlayerKit::~PlayerKit()
{
    // Members would otherwise go in reverse order, the log before the player, and the player's
    // handler appends to that log.
    player.reset();
}

void PlayerKit::run(double seconds)
{
    // Rounded up to whole blocks, so at least the given time is rendered.
    const auto blocks = static_cast<int>(std::ceil(seconds * card->sampleRate() / engine::kBlockFrames));
    for (int i = 0; i < blocks; ++i) {
        clock->advanceBlocks(1);
        QCoreApplication::processEvents();
    }
    settle();
}

void PlayerKit::settle()
{
    // Handling one event may post another, which a later pass picks up.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void PlayerKit::open(const QString& fileName, TMediaPlayer* on)
{
    TMediaPlayer* target = on ? on : player.get();
    target->FileName = fileName;
    target->Open();
}

QString templateFile(int number)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/%1.wav").arg(number);
}

QString writeOneNoteSong(const std::filesystem::path& folder, int program, int key, double seconds)
{
    // 480 ticks a quarter at the default 120 per minute: 960 ticks a second.
    const auto ticks = static_cast<std::uint32_t>(std::lround(seconds * 960));
    std::vector<std::uint8_t> track{0x00, 0xC0, std::uint8_t(program), 0x00, 0x90, std::uint8_t(key), 100};
    // Variable-length number, seven bits a byte, high bit set on all but the last: two seconds is
    // 1920 ticks, written 0x8F 0x00.
    std::vector<std::uint8_t> delta{std::uint8_t(ticks & 0x7F)};
    for (std::uint32_t v = ticks >> 7; v; v >>= 7)
        delta.insert(delta.begin(), std::uint8_t((v & 0x7F) | 0x80));
    track.insert(track.end(), delta.begin(), delta.end());
    track.insert(track.end(), {0x80, std::uint8_t(key), 64, 0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<std::uint32_t>(track.size());
    file.insert(file.end(),
                {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)});
    file.insert(file.end(), track.begin(), track.end());

    const auto path = folder / "note.mid";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return QString::fromStdString(path.string());
}

QString realMidi(const std::string& name)
{
    return QString::fromStdString(velmora::test::midiFile("real/" + name).string());
}

}
