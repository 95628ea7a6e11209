#include "convert/SharedSamples.h"

#include "platform/engine/EngineError.h"
#include "platform/engine/SoundCard.h"
#include "platform/engine/Synth.h"

namespace velmora::convert {

SharedSamples::SharedSamples(const std::filesystem::path& soundFont)
{
    // The file each card will load: the first candidate that loads.
    for (const auto& file : engine::soundFontCandidates(soundFont)) {
        try {
            auto synth = std::make_unique<engine::Synth>();
            synth->loadSoundFont(file);
            keeper = std::move(synth);
            file_ = file;
            return;
        } catch (const engine::EngineError&) {
            // Each conversion says what is wrong with it.
        }
    }
}

SharedSamples::~SharedSamples() = default;

}
