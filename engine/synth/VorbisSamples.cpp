/*
 * Decodes a compressed sample held in memory by giving vorbisfile read, seek and tell callbacks
 * over a byte cursor, then collecting the decoded blocks into one vector.
 */
#include "engine/synth/VorbisSamples.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmora::synth {

namespace {

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

std::size_t readMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* m = static_cast<Memory*>(source);
    // Cut to the bytes left, so a read at the end returns 0, which vorbisfile takes as the end of
    // the stream.
    std::size_t n = std::min(size * count, m->size - m->pos);
    std::memcpy(out, m->data + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}

int seekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<Memory*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0
        : whence == SEEK_CUR              ? static_cast<ogg_int64_t>(m->pos)
                                          : static_cast<ogg_int64_t>(m->size);
    ogg_int64_t to = base + offset;
    // Keeping pos within 0 to size stops the subtraction in readMemory() from wrapping; a refused
    // seek leaves pos unchanged.
    if (to < 0 || to > static_cast<ogg_int64_t>(m->size))
        return -1;
    m->pos = static_cast<std::size_t>(to);
    return 0;
}

long tellMemory(void* source)
{
    return static_cast<long>(static_cast<Memory*>(source)->pos);
}

}

std::vector<float> decodeVorbis(const std::uint8_t* data, std::size_t size)
{
    Memory memory{data, size};
    OggVorbis_File file;
    ov_callbacks callbacks{readMemory, seekMemory, nullptr, tellMemory};
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0)
        throw std::runtime_error("not an Ogg Vorbis stream");
    std::vector<float> out;
    // Only a reservation hint: the total is negative when unknown, and the vector then grows as it
    // fills.
    ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total > 0)
        out.reserve(static_cast<std::size_t>(total));
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n == 0)
            break;
        if (n < 0) {
            // OggVorbis_File has no destructor, so it is released by hand before throwing.
            ov_clear(&file);
            throw std::runtime_error("damaged Ogg Vorbis data");
        }
        out.insert(out.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&file);
    return out;
}

}
