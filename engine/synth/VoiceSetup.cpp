/*
 * Builds a note's voices by walking the preset's zones and, inside each one that holds the key and
 * velocity, the zones of the instrument it links to. A pair with a playable sample gets summed
 * generator values and a modulator list built in a fixed order: defaults, then merge() for the
 * instrument level, then merge() for the preset level. The order matters because replacement looks
 * only at entries already in the list.
 */
#include "engine/synth/VoiceSetup.h"

#include "engine/synth/Modulators.h"

namespace velmora::synth {

namespace {

// Appends the modulators of a local zone and those of its global zone the
// local one does not replace. With `replace`, one identical to a modulator
// already in the list takes its place (instrument over defaults); without,
// it is added beside it (preset modulators add to the instrument's).
void merge(VoiceSetup& v, const Zone& local, const Zone& global, bool replace)
{
    const Zone* zones[] = {&local, &global};
    for (const Zone* zone : zones) {
        // Where each of this zone's modulators went, for links into it.
        std::array<std::int16_t, kMaxVoiceModulators> placed;
        placed.fill(-1);
        // Only slots below this can be replaced, so two identical modulators within one zone both
        // stay instead of the second overwriting the first.
        int firstOfZone = v.modulatorCount;
        int count = static_cast<int>(zone->modulators.size());
        for (int i = 0; i < count && i < kMaxVoiceModulators; ++i) {
            const Modulator& m = zone->modulators[i];
            if (!usable(m))
                continue;
            if (zone == &global) {
                bool overridden = false;
                for (const Modulator& l : local.modulators)
                    overridden = overridden || l.sameKind(m);
                if (overridden)
                    continue;
            }
            int at = -1;
            if (replace)
                for (int j = 0; j < firstOfZone; ++j)
                    if (v.modulators[j].mod.sameKind(m))
                        at = j;
            if (at < 0) {
                // A full list skips this modulator but keeps looping, since with `replace` a later
                // one may still take over an existing slot.
                if (v.modulatorCount == kMaxVoiceModulators)
                    continue;
                at = v.modulatorCount++;
            }
            v.modulators[at] = {m, -1};
            placed[i] = static_cast<std::int16_t>(at);
        }
        // Links wait for a second pass because one may point to a modulator further on in its
        // zone. Destination 0x8003 means the zone's modulator 3, so linkTo becomes placed[3], its
        // slot in the voice's list, or -1 if it was dropped.
        for (int i = 0; i < count && i < kMaxVoiceModulators; ++i) {
            if (placed[i] < 0)
                continue;
            VoiceModulator& vm = v.modulators[placed[i]];
            if (vm.mod.destination & 0x8000) {
                int target = vm.mod.destination & 0x7FFF;
                vm.linkTo = target < count && target < kMaxVoiceModulators ? placed[target] : -1;
                if (vm.linkTo < 0 || vm.linkTo == placed[i])
                    vm.mod.amount = 0;  // a link to nothing does nothing
            }
        }
    }
}

std::int32_t levelValue(const Zone& local, const Zone& global, int gen, std::int32_t otherwise)
{
    if (local.isSet(gen))
        return local.gens[gen];
    if (global.isSet(gen))
        return global.gens[gen];
    return otherwise;
}

}

bool zoneHolds(const Zone& zone, const Zone& global, int key, int velocity)
{
    // Each range falls back on its own: a zone that sets only keys still takes its velocities from
    // the global zone. Both ends are inclusive.
    const Zone& keys = zone.isSet(KeyRange) || !global.isSet(KeyRange) ? zone : global;
    const Zone& vels = zone.isSet(VelRange) || !global.isSet(VelRange) ? zone : global;
    return key >= keys.keyLo && key <= keys.keyHi && velocity >= vels.velLo && velocity <= vels.velHi;
}

int setUpNote(const SoundFont& font, const Preset& preset, int key, int velocity,
              std::array<VoiceSetup, kMaxNoteVoices>& out)
{
    int n = 0;
    const auto& defaults = defaultModulators();
    for (const Zone& pz : preset.zones) {
        if (!zoneHolds(pz, preset.global, key, velocity))
            continue;
        const Instrument& ins = font.instruments()[pz.link];
        for (const Zone& iz : ins.zones) {
            if (!zoneHolds(iz, ins.global, key, velocity) || n == kMaxNoteVoices)
                continue;
            const Sample& sample = font.sampleHeaders()[iz.link];
            if (sample.rom || sample.end <= sample.start)
                continue;
            VoiceSetup& v = out[n++];
            v.sample = &sample;
            v.sampleIndex = iz.link;
            for (int g = 0; g < GenCount; ++g) {
                // The default enters only at the instrument level and an unset preset value counts
                // as 0: instrument 200 with preset -50 gives 150, and with no preset value stays
                // 200.
                std::int32_t value = levelValue(iz, ins.global, g, kGenInfo[g].defaultValue);
                if (kGenInfo[g].presetLevel)
                    value += levelValue(pz, preset.global, g, 0);
                v.gens[g] = value;
            }
            // The caller's array may hold an earlier note's setups, so the count restarts here;
            // entries past it are stale.
            v.modulatorCount = 0;
            for (const Modulator& m : defaults)
                v.modulators[v.modulatorCount++] = {m, -1};
            merge(v, iz, ins.global, true);
            merge(v, pz, preset.global, false);
        }
    }
    return n;
}

}
