#include "render/PlainRecorder.h"

namespace velmora::render {

TargetReport PlainRecorder::finish(const std::filesystem::path& target)
{
    recorder_.stop();
    // The stems first: a target whose name is there is whole, stems and all
    // (--skip-existing leaves it alone).
    TargetReport report;
    if (stems_)
        report.stems = stems_->save(target);
    recorder_.save(target);
    report.target = target;
    report.seconds = recorder_.durationMs() / 1000.0;
    report.samples = recorder_.frames();
    report.sampleRate = recorder_.format().sampleRate;
    report.channels = recorder_.format().channels;
    return report;
}

}
