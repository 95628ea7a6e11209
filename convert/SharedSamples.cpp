#include "convert/SharedSamples.h"

#include "platform/engine/EngineError.h"
#include "platform/engine/SoundCard.h"
#include "platform/engine/Synth.h"

namespace velmora::convert {

namespace {

// The file a card would load: the one given, else the first default there.
std::filesystem::path fileToLoad(const std::filesystem::path& soundFont)
{
    if (!soundFont.empty())
        return soundFont;
    for (const auto& candidate : engine::soundFontSearchPath()) {
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec))
            return candidate;
    }
    return {};
}

}

SharedSamples::SharedSamples(const std::filesystem::path& soundFont)
{
    const auto file = fileToLoad(soundFont);
    if (file.empty())
        return;
    try {
        auto synth = std::make_unique<engine::Synth>();
        synth->loadSoundFont(file);
        keeper = std::move(synth);
    } catch (const engine::EngineError&) {
        // Each conversion says what is wrong with it.
    }
}

SharedSamples::~SharedSamples() = default;

}
