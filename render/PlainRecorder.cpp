/*
 * Finishes a target by stopping the recorder, saving the mix and then the stems, so a mix that
 * cannot be saved stops before the stems.
 */
#include "render/PlainRecorder.h"

namespace velmora::render {

TargetReport PlainRecorder::finish(const std::filesystem::path& target)
{
    recorder_.stop();
    recorder_.save(target);
    if (stems_)
        stems_->save(target);
    TargetReport report;
    report.target = target;
    report.seconds = recorder_.durationMs() / 1000.0;
    report.samples = recorder_.frames();
    report.sampleRate = recorder_.format().sampleRate;
    report.channels = recorder_.format().channels;
    return report;
}

}
