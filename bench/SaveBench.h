#pragma once

#include <filesystem>
#include <ostream>

namespace velmora::bench {

// Records `minutes` of the card's silent mix in template format 1..4 on the
// manual clock, lets the encoder catch up as it does in a real-time run,
// then saves to `target`. Prints
//   save minutes=M save_s=S hwm_before_kib=B hwm_after_kib=A rss_after_kib=R bytes=N
// where "before" is the peak with the SoundFont loaded and nothing recorded.
// Run one length per process, so peaks don't mix. Main thread.
void runSaveBench(int format, double minutes, const std::filesystem::path& target, std::ostream& out);

}
