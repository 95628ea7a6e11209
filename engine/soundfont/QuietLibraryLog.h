#pragma once

// While a SoundFont loads, the libraries under FluidSynth keep quiet: a file
// that FluidSynth's own loader refuses is offered to libinstpatch, which
// reports through GLib's log ("CRITICAL ... assertion failed") what the
// program reports better itself (EngineError names the file). Messages of
// other threads, and of this one at other times, go where they went before.
// FluidSynth's own log is turned off for good, as the synthesizer does.

namespace velmora::engine {

class QuietLibraryLog {
public:
    QuietLibraryLog();
    ~QuietLibraryLog();
    QuietLibraryLog(const QuietLibraryLog&) = delete;
    QuietLibraryLog& operator=(const QuietLibraryLog&) = delete;
};

}
