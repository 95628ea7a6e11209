// The template files the build writes beside the program.
#include "codec/OutputFormats.h"
#include "codec/WaveFormat.h"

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
        {"1.wav", {WaveFormat::Encoding::Mp3, 24000, 2, 56, 0}},
        {"2.wav", {WaveFormat::Encoding::Mp3, 16000, 2, 56, 0}},
        {"3.wav", {WaveFormat::Encoding::Mp3, 16000, 2, 32, 0}},
        {"4.wav", {WaveFormat::Encoding::Mp3, 24000, 1, 32, 0}},
        {"5.wav", {WaveFormat::Encoding::Mp3, 44100, 2, 128, 0}},
        {"6.wav", {WaveFormat::Encoding::Mp3, 48000, 2, 192, 0}},
    };
    ASSERT_EQ(std::size(expected), kOutputFormats.size()) << "one template per offered format";
    for (const auto& e : expected)
        EXPECT_EQ(describe(readTemplateFormat(dir / e.file)), describe(e.format)) << e.file;
    // The converter takes its formats from the table, the window from the
    // templates: both must mean the same format.
    for (std::size_t i = 0; i < kOutputFormats.size(); ++i)
        EXPECT_EQ(readTemplateFormat(dir / templateFileName(static_cast<int>(i + 1))), kOutputFormats[i].waveFormat())
            << templateFileName(static_cast<int>(i + 1));
    EXPECT_FALSE(std::filesystem::exists(dir / templateFileName(kOutputFormats.size() + 1)));
}

}
}
