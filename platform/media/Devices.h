#pragma once

namespace velmora::engine {
class SoundCard;
}

namespace velmora::media {

// Makes the media players open MIDI files (".mid", ".midi") on the card's
// sequencer and wave files (".wav") on its wave-audio device. The card must
// outlive every device opened.
void InstallDevices(engine::SoundCard& card);

}
