// SHA-256 as FIPS 180-4's examples give it, fed whole or in pieces of any
// size, and over a file as sha256sum reads it.
#include "base/Sha256.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace velmora::base {
namespace {

TEST(Sha256, GivesTheStandardsDigests)
{
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(sha256Hex(c.text), c.digest);
        // In pieces that straddle the 64-byte blocks.
        for (const std::size_t piece : {1u, 7u, 63u, 65u}) {
            Sha256 hash;
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                hash.add(c.text.data() + at, std::min(piece, c.text.size() - at));
            EXPECT_EQ(hash.hex(), c.digest) << "in pieces of " << piece;
        }
    }
}

TEST(Sha256, OfAFileIsWhatSha256sumSays)
{
    const auto dir = velmora::test::scratchDir();
    const auto file = dir / "bytes.bin";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
            out.put(static_cast<char>(i * 31 + (i >> 11)));
    }
    const std::string command = "sha256sum '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, pipe.get()), 64u);
    EXPECT_EQ(fileSha256Hex(file), digest);
    EXPECT_THROW(fileSha256Hex(dir / "missing.bin"), std::runtime_error);
}

}
}
