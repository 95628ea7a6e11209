#include "render/SharedSamples.h"

#include "engine/EngineError.h"
#include "engine/SoundCard.h"
#include "engine/Synth.h"
#include "engine/VelmoraSoundFonts.h"

namespace velmora::render {

SharedSamples::SharedSamples(const std::filesystem::path& soundFont, engine::SynthKind kind)
{
    // The file each card will load: the first candidate that loads.
    for (const auto& file : engine::soundFontCandidates(soundFont)) {
        try {
            if (kind == engine::SynthKind::Velmora) {
                held_ = engine::velmoraSoundFont(file);
                file_ = file;
                return;
            }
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
