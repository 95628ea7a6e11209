#include "render/SharedSamples.h"

#include "engine/EngineError.h"
#include "engine/SoundCard.h"
#include "engine/Synth.h"
#include "engine/VelmoraSoundFonts.h"
#include "engine/soundfont/SoundFontPool.h"

namespace velmora::render {

namespace {

// Into the engine's pool, where it stays when the synthesizer goes; held by
// `holder` too for Velmora's own. False when it does not load: each
// conversion says what is wrong with it.
bool loadIntoPool(const std::filesystem::path& file, engine::SynthKind synth,
                  std::shared_ptr<const synth::SoundFont>* holder = nullptr)
{
    try {
        if (synth == engine::SynthKind::Velmora) {
            auto font = engine::velmoraSoundFont(file);
            if (holder)
                *holder = std::move(font);
        } else {
            engine::Synth fluid;
            fluid.loadSoundFont(file, engine::SampleLoading::OnDemand);
        }
        return true;
    } catch (const engine::EngineError&) {
        return false;
    }
}

}

SharedSamples::SharedSamples(const std::filesystem::path& soundFont, engine::SynthKind synth)
{
    if (!engine::synthUnavailable(synth).empty())
        return;
    // The file each card will load: the first candidate that loads.
    for (const auto& file : engine::soundFontCandidates(soundFont)) {
        if (loadIntoPool(file, synth)) {
            file_ = file;
            return;
        }
    }
}

SharedSamples::SharedSamples(const std::vector<std::filesystem::path>& choices, engine::SynthKind synth)
{
    if (!engine::synthUnavailable(synth).empty())
        return;
    if (synth == engine::SynthKind::FluidSynth)
        kept_ = std::make_unique<engine::KeptSoundFonts>(choices);
    for (const auto& file : choices) {
        std::shared_ptr<const synth::SoundFont> font;
        if (!loadIntoPool(file, synth, &font))
            continue;
        if (font)
            velmoraFonts_.push_back(std::move(font));
        if (file_.empty())
            file_ = file;
    }
}

SharedSamples::~SharedSamples() = default;

}
