#include "render/SharedSamples.h"

#include "engine/EngineError.h"
#include "engine/SoundCard.h"
#include "engine/Synth.h"
#include "engine/VelmoraSoundFonts.h"

namespace velmora::render {

SharedSamples::SharedSamples(const std::filesystem::path& soundFont, engine::SynthKind synth)
{
    if (!engine::synthUnavailable(synth).empty())
        return;
    // The file each card will load: the first candidate that loads.
    for (const auto& file : engine::soundFontCandidates(soundFont)) {
        try {
            // Loaded into the pool, where it stays when the synthesizer goes.
            if (synth == engine::SynthKind::Velmora) {
                engine::velmoraSoundFont(file);
            } else {
                engine::Synth fluid;
                fluid.loadSoundFont(file, engine::SampleLoading::OnDemand);
            }
            file_ = file;
            return;
        } catch (const engine::EngineError&) {
            // Each conversion says what is wrong with it.
        }
    }
}

}
