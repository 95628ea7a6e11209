#pragma once

namespace velmora::backends {

// Having no sound server is a normal case for this program (a build machine,
// a remote session): Qt Multimedia's warnings about it are turned off so
// nothing is printed. Safe to call more than once; UI thread.
void quietAudioLog();

}
