#include "render/Card.h"

#include "engine/Synth.h"

namespace velmora::render {

int cardRateFor(int formatRate)
{
    return engine::Synth::nearestSampleRate(engine::conversionCardRate(formatRate));
}

}
