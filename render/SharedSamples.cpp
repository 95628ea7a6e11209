#include "render/SharedSamples.h"

#include "engine/EngineError.h"
#include "engine/SoundCard.h"
#include "engine/Synth.h"
#include "engine/VelmoraSoundFonts.h"
#include "engine/soundfont/SoundFontPool.h"

namespace velmora::render {

namespace {

// Into FluidSynth's pool, where it stays when the synthesizer goes.
bool loadIntoPool(const std::filesystem::path& file)
{
    try {
        engine::Synth synth;
        synth.loadSoundFont(file, engine::SampleLoading::OnDemand);
        return true;
    } catch (const engine::EngineError&) {
        // Each conversion says what is wrong with it.
        return false;
    }
}

}

SharedSamples::SharedSamples(const std::filesystem::path& soundFont)
{
    // The file each card will load: the first candidate that loads.
    for (const auto& file : engine::soundFontCandidates(soundFont)) {
        if (loadIntoPool(file)) {
            file_ = file;
            return;
        }
    }
}

SharedSamples::SharedSamples(const std::vector<std::filesystem::path>& choices, engine::SynthKind synth)
{
    if (synth == engine::SynthKind::FluidSynth)
        kept_ = std::make_unique<engine::KeptSoundFonts>(choices);
    for (const auto& file : choices) {
        bool loaded = false;
        if (synth == engine::SynthKind::FluidSynth) {
            loaded = loadIntoPool(file);
        } else {
            try {
                velmoraFonts_.push_back(engine::velmoraSoundFont(file));
                loaded = true;
            } catch (const engine::EngineError&) {
                // As above.
            }
        }
        if (loaded && file_.empty())
            file_ = file;
    }
}

SharedSamples::~SharedSamples() = default;

}
