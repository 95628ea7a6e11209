#include "render/SharedSamples.h"

#include "engine/EngineError.h"
#include "engine/SoundCard.h"
#include "engine/Synth.h"

namespace velmora::render {

SharedSamples::SharedSamples(const std::filesystem::path& soundFont)
{
    // The file each card will load: the first candidate that loads.
    for (const auto& file : engine::soundFontCandidates(soundFont)) {
        try {
            // Loaded into the pool, where it stays when the synthesizer goes.
            engine::Synth synth;
            synth.loadSoundFont(file, engine::SampleLoading::OnDemand);
            file_ = file;
            return;
        } catch (const engine::EngineError&) {
            // Each conversion says what is wrong with it.
        }
    }
}

}
