/*
 * Works out the rate a card renders at for a format, and the window's card options, with the
 * default synth when the environment gives none.
 */
#include "render/Card.h"

#include "engine/SynthEngine.h"

namespace velmora::render {

int cardRateFor(int formatRate)
{
    return engine::nearestSynthRate(engine::conversionCardRate(formatRate));
}

engine::SoundCardOptions windowCardOptions(int sampleRate)
{
    engine::SoundCardOptions options;
    options.sampleRate = sampleRate;
    options.synth = engine::synthFromEnvironment().value_or(engine::kDefaultSynth);
    return options;
}

}
