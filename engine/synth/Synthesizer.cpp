/*
 * Queues MIDI messages by absolute frame and renders them to stereo through a pool of voices.
 * send() files messages in frame order; render() cuts the request into pieces, and renderPiece()
 * applies what is due, renders up to the next message, put-off note-off or control block edge,
 * then adds the effects. Handlers change a channel's state first and then pass it on to its
 * sounding voices. The frame count, the place in the control block and the waiting events carry
 * over between calls. Voices are touched only once a control block has begun, hence the
 * startBlockIfDue() calls.
 */
#include "engine/synth/Synthesizer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace velmora::synth {

namespace {

// Room set aside up front, so that send() need not allocate until more events or sysex bytes than
// this are waiting; erasing and clearing keep the capacity.
constexpr std::size_t kEventReserve = 8192;
constexpr std::size_t kArenaReserve = 1 << 16;

// Denormal floats flushed to zero while rendering: a filter's decaying
// tail would otherwise crawl through them. Every path runs in the same
// mode, so the bits stay the same.
class FlushDenormals {
public:
#if defined(__x86_64__) || defined(__SSE2__)
    FlushDenormals() : saved_(_mm_getcsr())
    {
        // Bit 15 (0x8000) flushes denormal results to zero and bit 6 (0x0040) reads denormal
        // operands as zero. The register belongs to the thread, so the caller's mode is saved here
        // and put back by the destructor.
        _mm_setcsr(saved_ | 0x8040);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }

private:
    unsigned saved_;
#endif
};

}

// The pool is given bare pointers to the font's frames, so font_ is declared before pool_: it is
// initialised first and destroyed last. The initialisers read font_ because the parameter has
// already been moved from.
Synthesizer::Synthesizer(std::shared_ptr<const SoundFont> font, const Settings& settings)
    : font_(std::move(font))
    , settings_(settings)
    , pool_(font_->shortFrames(), font_->floatFrames(), settings.polyphony, settings.sampleRate, settings.gain,
            settings.simd ? *settings.simd : bestSimdPath())
{
    // Truncated to whole frames: 0.010 s at 44100 Hz gives 441.
    minNoteFrames_ = static_cast<std::int64_t>(settings_.minNoteSeconds * settings_.sampleRate);
    events_.reserve(kEventReserve);
    arena_.reserve(kArenaReserve);
    busCount_ = settings_.stems ? kChannels : 1;
    dry_.assign(static_cast<std::size_t>(busCount_) * 2 * kPieceFrames, 0.0f);
    hasSends_ = static_cast<bool>(settings_.makeReverb) || static_cast<bool>(settings_.makeChorus);
    if (hasSends_) {
        sends_.assign(static_cast<std::size_t>(busCount_) * 4 * kPieceFrames, 0.0f);
        effects_.resize(busCount_);
        for (EffectPair& pair : effects_) {
            if (settings_.makeReverb)
                pair.reverb = settings_.makeReverb();
            if (settings_.makeChorus)
                pair.chorus = settings_.makeChorus();
        }
    }
    // Comes last because it clears the effect units made above; it also gives each channel its
    // first preset, which noteOn() needs to sound anything.
    reset(BankStyle::Gs);
}

void Synthesizer::send(std::int64_t frameOffset, const std::uint8_t* bytes, std::size_t size)
{
    // Event::size has 16 bits, so a longer message is dropped whole rather than cut short.
    if (size == 0 || size > 0xFFFF)
        return;
    // The offset becomes an absolute frame here, which is why an event beyond the next render()
    // simply stays queued. A negative offset counts as 0.
    Event e{rendered_ + std::max<std::int64_t>(frameOffset, 0), 0, static_cast<std::uint16_t>(size), {}};
    if (size <= 3) {
        std::memcpy(e.bytes.data(), bytes, size);
    } else {
        // An offset and not a pointer, since the arena may move as it grows.
        e.arena = static_cast<std::uint32_t>(arena_.size());
        arena_.insert(arena_.end(), bytes, bytes + size);
    }
    // Usually in order: appended. Otherwise after those at the same frame.
    auto at = std::upper_bound(events_.begin() + static_cast<std::ptrdiff_t>(eventHead_), events_.end(), e.frame,
                               [](std::int64_t f, const Event& x) { return f < x.frame; });
    // The search starts at eventHead_, past the events already applied, and upper_bound puts the
    // new one after its equals. With frames 10, 20, 20, 30 waiting, another 20 goes just before
    // the 30.
    events_.insert(at, e);
}

void Synthesizer::render(float* interleavedStereo, int frames)
{
    render(interleavedStereo, Stems{}, frames);
}

// The buses hold kPieceFrames frames, so a longer request is rendered in pieces: 2500 frames
// become 1024, 1024 and 452. Output pointers move by 2 * done because the frames are interleaved
// pairs. The stem pointers are used only if the settings asked for stems.
void Synthesizer::render(float* interleavedStereo, const Stems& stems, int frames)
{
    FlushDenormals flush;
    for (int done = 0; done < frames;) {
        int piece = std::min(kPieceFrames, frames - done);
        Stems at{};
        for (int c = 0; c < kChannels; ++c)
            at[c] = stems[c] ? stems[c] + 2 * done : nullptr;
        renderPiece(interleavedStereo + 2 * done, settings_.stems ? &at : nullptr, piece);
        done += piece;
    }
    // Drop what has been applied; the arena empties with the queue.
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(eventHead_));
    eventHead_ = 0;
    // Waiting events hold offsets into the arena, so it can be emptied only when none is left.
    if (events_.empty())
        arena_.clear();
}

// Begins a control block at most once: block_ stays 0 until frames are rendered, and both a call
// between renders (silence(), for one) and the next renderPiece() may come here meanwhile.
void Synthesizer::startBlockIfDue()
{
    if (block_ == 0 && !blockStarted_) {
        pool_.beginBlock();
        blockStarted_ = true;
    }
}

// Returns the largest int64 when nothing is waiting, so the caller can take a minimum without a
// special case. The counter spares the scan of the pool in the usual case of no put-off note-off.
std::int64_t Synthesizer::releaseDue()
{
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    if (deferredReleases_ == 0)
        return next;
    for (int s = 0; s < pool_.capacity(); ++s) {
        Voice& v = pool_.voice(s);
        if (v.releaseAt < 0)
            continue;
        if (v.releaseAt <= now_) {
            v.releaseAt = -1;
            --deferredReleases_;
            // The voice may have been released, cut or freed since its note-off was put off; then
            // only the count goes down.
            if (v.state == Voice::State::On)
                letGo(s);
        } else {
            next = std::min(next, v.releaseAt);
        }
    }
    return next;
}

void Synthesizer::renderPiece(float* mix, const Stems* stems, int frames)
{
    std::fill(dry_.begin(), dry_.end(), 0.0f);
    if (hasSends_)
        std::fill(sends_.begin(), sends_.end(), 0.0f);
    // Finds a channel's rows in the flat buffers; without stems all channels share bus 0. With
    // stems, channel 3 has its dry left row at 3 * 2 * 1024 = 6144 and its right row at 7168, and
    // its sends begin at 12288.
    auto busOf = [this](int channel) {
        int b = settings_.stems ? channel : 0;
        float* d = dry_.data() + static_cast<std::size_t>(b) * 2 * kPieceFrames;
        VoiceBus bus{d, d + kPieceFrames, nullptr, nullptr, nullptr, nullptr};
        if (hasSends_) {
            float* s = sends_.data() + static_cast<std::size_t>(b) * 4 * kPieceFrames;
            bus.reverbLeft = s;
            bus.reverbRight = s + kPieceFrames;
            bus.chorusLeft = s + 2 * kPieceFrames;
            bus.chorusRight = s + 3 * kPieceFrames;
        }
        return bus;
    };
    for (int pos = 0; pos < frames;) {
        now_ = rendered_ + pos;
        startBlockIfDue();
        // Note-offs put off to the shortest note's end fall due at their
        // own frame, as other events do.
        releaseDue();
        // Everything at or before now_ is applied before any frame is rendered, so the next
        // waiting event lies strictly ahead and the step below is at least one frame.
        while (eventHead_ < events_.size() && events_[eventHead_].frame <= now_)
            apply(events_[eventHead_++]);
        // Asked again because the events just applied may have put off further note-offs.
        std::int64_t nextRelease = releaseDue();
        // The step ends at the nearest of four limits: the piece's end, the control block's end,
        // the next event and the next put-off note-off. With block_ at 40 of 64 and an event 10
        // frames ahead, n is 10; the event is then applied at block_ 50, and at most 14 frames
        // finish the block.
        int n = std::min(frames - pos, kControlFrames - block_);
        if (eventHead_ < events_.size())
            n = static_cast<int>(std::min<std::int64_t>(n, events_[eventHead_].frame - now_));
        n = static_cast<int>(std::min<std::int64_t>(n, nextRelease - now_));
        pool_.render(block_, n, busOf, pos);
        block_ += n;
        pos += n;
        // The block position outlives the piece and the call, so the control grid does not depend
        // on how rendering is cut up.
        if (block_ == kControlFrames) {
            block_ = 0;
            blockStarted_ = false;
        }
    }
    rendered_ += frames;
    now_ = rendered_;

    // Effects: each unit's output joins its bus's dry sound.
    if (hasSends_) {
        // Each unit reads its own send rows, reverb the first two and chorus the next two, so
        // neither hears the other's output.
        for (int b = 0; b < busCount_; ++b) {
            float* d = dry_.data() + static_cast<std::size_t>(b) * 2 * kPieceFrames;
            float* s = sends_.data() + static_cast<std::size_t>(b) * 4 * kPieceFrames;
            EffectUnit* units[] = {effects_[b].reverb.get(), effects_[b].chorus.get()};
            for (int u = 0; u < 2; ++u) {
                if (!units[u])
                    continue;
                const float* l = s + 2 * u * kPieceFrames;
                units[u]->process(l, l + kPieceFrames, d, d + kPieceFrames, frames);
            }
        }
    }

    if (!settings_.stems) {
        const float* l = dry_.data();
        const float* r = l + kPieceFrames;
        for (int t = 0; t < frames; ++t) {
            mix[2 * t] = l[t];
            mix[2 * t + 1] = r[t];
        }
        return;
    }
    // The mix is summed from the same rows that are copied to the stems, in channel order. Float
    // addition depends on order, so changing the order could change the mix's last bits.
    for (int t = 0; t < 2 * frames; ++t)
        mix[t] = 0.0f;
    for (int c = 0; c < kChannels; ++c) {
        const float* l = dry_.data() + static_cast<std::size_t>(c) * 2 * kPieceFrames;
        const float* r = l + kPieceFrames;
        float* stem = stems ? (*stems)[c] : nullptr;
        for (int t = 0; t < frames; ++t) {
            mix[2 * t] = mix[2 * t] + l[t];
            mix[2 * t + 1] = mix[2 * t + 1] + r[t];
        }
        if (stem) {
            for (int t = 0; t < frames; ++t) {
                stem[2 * t] = l[t];
                stem[2 * t + 1] = r[t];
            }
        }
    }
}

void Synthesizer::apply(const Event& e)
{
    const std::uint8_t* b = e.size <= 3 ? e.bytes.data() : arena_.data() + e.arena;
    if (b[0] == 0xF0)
        systemExclusive(b, e.size);
    else
        channelMessage(b, e.size);
}

// A message without a channel status byte in front is ignored, so running status is not understood
// here. Missing data bytes count as 0 and their top bits are masked off, which keeps d1 and d2
// within 0 to 127 as array indices.
void Synthesizer::channelMessage(const std::uint8_t* b, std::size_t size)
{
    int status = b[0];
    if (status < 0x80 || status >= 0xF0)
        return;
    int ch = status & 0x0F;
    int d1 = size > 1 ? b[1] & 0x7F : 0;
    int d2 = size > 2 ? b[2] & 0x7F : 0;
    switch (status & 0xF0) {
    case 0x80:
        noteOff(ch, d1);
        break;
    case 0x90:
        // In MIDI a note-on with velocity 0 is a note-off.
        if (d2 == 0)
            noteOff(ch, d1);
        else
            noteOn(ch, d1, d2);
        break;
    case 0xA0:
        channels_[ch].keyPressure[d1] = static_cast<std::uint8_t>(d2);
        updateChannel(ch, d1);
        break;
    case 0xB0:
        controlChange(ch, d1, d2);
        break;
    case 0xC0:
        programChange(ch, d1);
        break;
    case 0xD0:
        channels_[ch].channelPressure = d1;
        updateChannel(ch);
        break;
    case 0xE0:
        // Seven low bits first, then seven high: bytes 0x00 and 0x40 give 8192, the wheel's
        // centre.
        channels_[ch].pitchWheel = d1 | d2 << 7;
        updateChannel(ch);
        break;
    }
}

VoiceInputs Synthesizer::inputsFor(int ch, int key, int velocity) const
{
    const Channel& c = channels_[ch];
    return {c.inputs(key, velocity), c.tuningCents()};
}

// One note may start several voices, one per setup that setUpNote() fills in. They share a note
// id, which keeps a note's exclusive class from cutting its own voices. A channel without a preset
// still lets the old note go but starts nothing.
void Synthesizer::noteOn(int ch, int key, int velocity)
{
    Channel& c = channels_[ch];
    int frame = block_;
    // A key struck again lets its previous note go if it is still held
    // down; one a pedal holds, or whose note-off waits out the shortest
    // note, plays on beside the new one (as FluidSynth measures).
    for (int s = 0; s < pool_.capacity(); ++s) {
        Voice& v = pool_.voice(s);
        if (v.channel == ch && v.key == key && v.state == Voice::State::On && v.releaseAt < 0)
            pool_.release(s, frame);
    }
    if (!c.preset)
        return;
    std::uint64_t id = ++noteCounter_;
    int count = setUpNote(*font_, *c.preset, key, velocity, setups_);
    double fromKey = -1;
    // A source key given by controller 84 wins over the last key played and glides even with
    // portamento off. Zero stands for none, and -1 in fromKey means there is no key to glide from.
    if (c.cc[84] != 0) {
        fromKey = c.cc[84];
        c.cc[84] = 0;  // portamento control: for one note
    } else if (c.portamento() && c.lastKey >= 0) {
        fromKey = c.lastKey;
    }
    double glide = c.portamento() || fromKey >= 0 ? c.portamentoSeconds() : 0;
    VoiceInputs inputs = inputsFor(ch, key, velocity);
    for (int i = 0; i < count; ++i) {
        int exclusive = std::clamp(setups_[i].gens[ExclusiveClass], 0, 127);
        if (exclusive != 0) {
            for (int s = 0; s < pool_.capacity(); ++s) {
                Voice& v = pool_.voice(s);
                if (v.state != Voice::State::Free && v.channel == ch && v.exclusiveClass == exclusive && v.noteId != id)
                    pool_.cut(s, frame);
            }
        }
        // With no slot to be had, the note keeps the voices already started and its remaining
        // zones are dropped.
        int slot = pool_.slotFor(id);
        if (slot < 0)
            break;
        pool_.start(slot, setups_[i], ch, key, velocity, id, inputs, frame, fromKey, glide);
        pool_.voice(slot).startedAt = now_;
        // The slot's former voice may have ended with a note-off still put off; it leaves the
        // count here, or deferredReleases_ would never come back to 0.
        if (pool_.voice(slot).releaseAt >= 0)
            --deferredReleases_;
        pool_.voice(slot).releaseAt = -1;
    }
    c.lastKey = key;
}

// Lets go every voice still on for this key. One younger than the shortest note only gets a due
// frame: started at 1000 with a minimum of 441 frames and let go at 1200, it waits until 1441.
void Synthesizer::noteOff(int ch, int key)
{
    for (int s = 0; s < pool_.capacity(); ++s) {
        Voice& v = pool_.voice(s);
        if (v.state != Voice::State::On || v.channel != ch || v.key != key)
            continue;
        if (now_ - v.startedAt < minNoteFrames_) {
            // A repeated note-off must not count the same voice twice.
            if (v.releaseAt < 0)
                ++deferredReleases_;
            v.releaseAt = v.startedAt + minNoteFrames_;
        } else
            letGo(s);
    }
}

// The note-off of one voice: released, or held by a pedal.
void Synthesizer::letGo(int slot)
{
    Voice& v = pool_.voice(slot);
    if (channels_[v.channel].sustain() || v.sostenuto)
        v.state = Voice::State::Sustained;
    else
        pool_.release(slot, block_);
}

// With respectPedals, voices still on pass to a pedal that holds them and voices already sustained
// are left alone. Without it both kinds are released. Voices already in their release are not
// touched either way.
void Synthesizer::releaseChannel(int ch, bool respectPedals)
{
    const Channel& c = channels_[ch];
    for (int s = 0; s < pool_.capacity(); ++s) {
        Voice& v = pool_.voice(s);
        if (v.channel != ch)
            continue;
        if (v.state == Voice::State::On && respectPedals && (c.sustain() || v.sostenuto))
            v.state = Voice::State::Sustained;
        else if (v.state == Voice::State::On || (v.state == Voice::State::Sustained && !respectPedals))
            pool_.release(s, block_);
    }
}

void Synthesizer::cutChannel(int ch)
{
    for (int s = 0; s < pool_.capacity(); ++s) {
        Voice& v = pool_.voice(s);
        if (v.state != Voice::State::Free && v.channel == ch)
            pool_.free(s);
    }
}

// Gives the channel's voices fresh inputs from its current state, including those in their
// release. A negative key means all keys; key pressure names one.
void Synthesizer::updateChannel(int ch, int key)
{
    for (int s = 0; s < pool_.capacity(); ++s) {
        Voice& v = pool_.voice(s);
        if (v.state == Voice::State::Free || v.channel != ch || (key >= 0 && v.key != key))
            continue;
        pool_.update(s, inputsFor(ch, v.key, v.velocity), block_);
    }
}

void Synthesizer::controlChange(int ch, int controller, int value)
{
    Channel& c = channels_[ch];
    switch (controller) {
    case 6:
    case 38:
    case 96:
    case 97:
        c.cc[controller] = static_cast<std::uint8_t>(value);
        if (c.dataEntry(controller, value))
            updateChannel(ch);
        return;
    case 98:
    case 99:
        c.cc[controller] = static_cast<std::uint8_t>(value);
        // Notes which kind of parameter number was chosen last, registered or not, before any data
        // entry arrives.
        c.nonRegistered = true;
        return;
    case 100:
    case 101:
        c.cc[controller] = static_cast<std::uint8_t>(value);
        c.nonRegistered = false;
        c.registered = c.cc[101] << 7 | c.cc[100];
        return;
    case 64: {
        bool wasDown = c.sustain();
        c.cc[64] = static_cast<std::uint8_t>(value);
        // Only the pedal's way up matters. Voices that the sostenuto pedal also holds stay until
        // that one rises.
        if (wasDown && !c.sustain())
            for (int s = 0; s < pool_.capacity(); ++s) {
                Voice& v = pool_.voice(s);
                if (v.channel == ch && v.state == Voice::State::Sustained && !v.sostenuto)
                    pool_.release(s, block_);
            }
        updateChannel(ch);
        return;
    }
    case 66: {
        bool wasDown = c.sostenutoPedal();
        c.cc[66] = static_cast<std::uint8_t>(value);
        for (int s = 0; s < pool_.capacity(); ++s) {
            Voice& v = pool_.voice(s);
            if (v.channel != ch || v.state == Voice::State::Free)
                continue;
            // Pressing the pedal catches only the notes down at that moment; later ones play as
            // usual. When it rises, a caught voice whose key is already up is released unless the
            // sustain pedal takes over, and one whose key is still down merely loses its mark.
            if (!wasDown && c.sostenutoPedal() && v.state == Voice::State::On) {
                v.sostenuto = true;
            } else if (wasDown && !c.sostenutoPedal() && v.sostenuto) {
                v.sostenuto = false;
                if (v.state == Voice::State::Sustained && !c.sustain())
                    pool_.release(s, block_);
            }
        }
        return;
    }
    case 120:
        cutChannel(ch);
        return;
    case 121:
        // The controllers are reset first, so updateChannel() below hands their new values to the
        // voices, while those held by a pedal are released outright.
        c.resetControllers();
        for (int s = 0; s < pool_.capacity(); ++s) {
            Voice& v = pool_.voice(s);
            if (v.channel == ch && v.state == Voice::State::Sustained) {
                v.sostenuto = false;
                pool_.release(s, block_);
            }
        }
        updateChannel(ch);
        return;
    case 123:
    case 124:
    case 125:
    case 126:
    case 127:
        // The mode messages 124 to 127 also mean all notes off in MIDI; that is the part acted on
        // here.
        releaseChannel(ch, true);
        return;
    default:
        c.cc[controller] = static_cast<std::uint8_t>(value);
        // Bank select (0, 32) is read when a preset is chosen, and portamento (5, 37, 65, 84) when
        // a note starts, so sounding voices need no update for them.
        if (controller != 0 && controller != 32 && controller != 5 && controller != 37 && controller != 65
            && controller != 84)
            updateChannel(ch);
        return;
    }
}

// Tries the exact preset, then falls back: drums to program 0 of bank 128, others to bank 0. The
// search there widens one step at a time, lower program first: for program 30 with only 28 and 31
// present, 29 fails and 31 is taken. If nothing fits, the preset is null and noteOn() starts no
// voice. The pointer stays valid because font_ keeps the font alive.
void Synthesizer::choosePreset(int ch)
{
    Channel& c = channels_[ch];
    const SoundFont& f = *font_;
    int bank = c.drum ? 128 : c.bank(bankStyle_);
    const Preset* p = f.find(bank, c.program);
    if (!p && bank == 128) {
        p = f.find(128, 0);
    } else if (!p) {
        p = f.find(0, c.program);
        // The nearest program of bank 0 below, then above.
        for (int d = 1; !p && d < 128; ++d) {
            if (c.program - d >= 0)
                p = f.find(0, c.program - d);
            if (!p && c.program + d < 128)
                p = f.find(0, c.program + d);
        }
    }
    c.preset = p;
}

void Synthesizer::programChange(int ch, int program)
{
    Channel& c = channels_[ch];
    c.program = program;
    // In XG the bank's high byte decides at each program change whether the channel is a drum
    // channel; in the other style the drum flag stays as it was.
    if (bankStyle_ == BankStyle::Xg)
        c.drum = c.cc[0] == 126 || c.cc[0] == 127;
    choosePreset(ch);
}

void Synthesizer::systemExclusive(const std::uint8_t* b, std::size_t size)
{
    // Without the F0 and the closing F7.
    const std::uint8_t* d = b + 1;
    std::size_t n = size - 1;
    if (n > 0 && d[n - 1] == 0xF7)
        --n;
    // GM System On, GM2 System On (universal non-real-time, sub-ID 09).
    if (n >= 4 && d[0] == 0x7E && d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03)) {
        reset(BankStyle::Gs);
        return;
    }
    // Roland GS: model 42, command 12 (data set), address 40 xx xx.
    if (n >= 8 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12) {
        int a1 = d[4], a2 = d[5], a3 = d[6];
        if (a1 == 0x40 && a2 == 0x00 && a3 == 0x7F) {
            reset(BankStyle::Gs);  // GS reset
        } else if (a1 == 0x40 && (a2 & 0xF0) == 0x10 && a3 == 0x15) {
            // A rhythm (drum) channel or not: address block 0 is MIDI
            // channel 10, blocks 1-9 channels 1-9, blocks A-F 11-16.
            // Channel 10 stays a drum channel, as FluidSynth keeps it.
            int block = a2 & 0x0F;
            // Channels here count from 0: block 0 gives 9, block 2 gives 1 and block 10 (A) gives
            // 10.
            int ch = block == 0 ? 9 : block <= 9 ? block - 1 : block;
            if (d[7] != 0 || ch != 9) {
                channels_[ch].drum = d[7] != 0;
                choosePreset(ch);
            }
        }
        return;
    }
    // Yamaha XG System On: 43 1n 4C 00 00 7E 00; all parameters reset 7F.
    if (n >= 7 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C && d[3] == 0 && d[4] == 0
        && (d[5] == 0x7E || d[5] == 0x7F) && d[6] == 0) {
        reset(BankStyle::Xg);
        return;
    }
}

// Frees the voices, gives the channels their starting state for the style and clears the effects'
// tails. Queued events and the frame count are left alone, so a reset that arrives as a sysex does
// not disturb the events behind it.
void Synthesizer::reset(BankStyle style)
{
    startBlockIfDue();
    for (int s = 0; s < pool_.capacity(); ++s)
        pool_.free(s);
    bankStyle_ = style;
    for (int ch = 0; ch < kChannels; ++ch) {
        channels_[ch].reset(ch);
        // programChange() works out the drum flag from this controller in XG, so without 127 here
        // the first program change would turn channel 10 into a melodic one.
        if (style == BankStyle::Xg && ch == 9)
            channels_[ch].cc[0] = 127;
        choosePreset(ch);
    }
    for (EffectPair& pair : effects_) {
        if (pair.reverb)
            pair.reverb->clear();
        if (pair.chorus)
            pair.chorus->clear();
    }
}

void Synthesizer::resetAll()
{
    reset(BankStyle::Gs);
}

// Unlike reset(), leaves programs, controllers and pedals as they are, so playing can go on from
// the same state.
void Synthesizer::silence()
{
    startBlockIfDue();
    for (int s = 0; s < pool_.capacity(); ++s)
        pool_.free(s);
    for (EffectPair& pair : effects_) {
        if (pair.reverb)
            pair.reverb->clear();
        if (pair.chorus)
            pair.chorus->clear();
    }
}

// The pedals are cleared directly in the controllers, and releaseChannel() is told to ignore them.
// A voice waiting out the shortest note is released at once too; its put-off note-off later only
// lowers the count.
void Synthesizer::releaseAll()
{
    startBlockIfDue();
    for (int ch = 0; ch < kChannels; ++ch) {
        channels_[ch].cc[64] = 0;
        channels_[ch].cc[66] = 0;
        for (int s = 0; s < pool_.capacity(); ++s) {
            Voice& v = pool_.voice(s);
            v.sostenuto = false;
        }
        releaseChannel(ch, false);
    }
}

}
