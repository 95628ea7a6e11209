// The template files the build writes beside the program.
#include "platform/codec/WaveFormat.h"

#include <gtest/gtest.h>

namespace velmora::codec {
namespace {

TEST(TemplateFiles, EachReadsBackAsItsFormat)
{
    const std::filesystem::path dir = VELMORA_TEMPLATE_DIR;
    const struct {
        const char* file;
        WaveFormat format;
    } expected[] = {
        { "1.wav", { WaveFormat::Encoding::Mp3, 24000, 2, 56, 0 } },
        { "2.wav", { WaveFormat::Encoding::Mp3, 16000, 2, 56, 0 } },
        { "3.wav", { WaveFormat::Encoding::Mp3, 16000, 2, 32, 0 } },
        { "4.wav", { WaveFormat::Encoding::Mp3, 24000, 1, 32, 0 } },
    };
    // Both formats pass through describe, so a mismatch prints two descriptions instead of raw
    // fields. The expectation does not abort the loop, and the appended file name tells which
    // template was wrong.
    for (const auto& e : expected)
        EXPECT_EQ(describe(readTemplateFormat(dir / e.file)), describe(e.format)) << e.file;
}

}
}
