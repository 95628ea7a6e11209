/*
 * Tests one song's event order, length and event fields against fixed bounds.
 */
#pragma once

// Checks every parsed song must pass, whatever the input was.

#include "midi/MidiFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::midi::test {

inline void expectWellFormed(const Song& song)
{
    // The comparison is strict, so events at equal times pass.
    EXPECT_TRUE(std::is_sorted(song.events.begin(), song.events.end(),
                               [](const Event& a, const Event& b) { return a.timeUs < b.timeUs; }));
    EXPECT_GE(song.lengthUs, 0);
    EXPECT_LE(song.lengthUs, kMaxSongLengthUs);
    for (const auto& e : song.events) {
        ASSERT_GE(e.timeUs, 0);
        ASSERT_LE(e.timeUs, song.lengthUs);
        ASSERT_TRUE((e.status >= 0x80 && e.status <= 0xEF) || e.status == 0xF0);
        ASSERT_LE(e.data1, 0x7F);
        ASSERT_LE(e.data2, 0x7F);
        if (e.status == 0xF0) {
            // A failed ASSERT returns from this function, so the next line never indexes past the
            // end of song.sysex.
            ASSERT_LT(e.sysex(), song.sysex.size());
            EXPECT_FALSE(song.sysex[e.sysex()].empty());
        }
    }
}

}
