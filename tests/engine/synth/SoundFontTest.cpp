#include <gtest/gtest.h>

#include "engine/synth/SoundFont.h"

namespace velmora::synth {
namespace {

TEST(SoundFont, LoadsTimGM)
{
    auto font = SoundFont::load("/usr/share/sounds/sf2/TimGM6mb.sf2");
    EXPECT_GT(font->presets().size(), 100u);
    EXPECT_NE(font->find(0, 0), nullptr);
}

}
}
