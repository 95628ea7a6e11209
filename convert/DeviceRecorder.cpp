/*
 * Stops, saves and then sums up one recording made by a wave-audio device.
 */
#include "convert/DeviceRecorder.h"

namespace velmora::convert {

DeviceRecorder::DeviceRecorder(engine::SoundCard& card, const std::filesystem::path& templateFile)
    : device(card, QString::fromStdString(templateFile.string()))
{
}

TargetReport DeviceRecorder::finish(const std::filesystem::path& target)
{
    device.stop();
    device.save(QString::fromStdString(target.string()));
    TargetReport report;
    report.target = target;
    // The double divisor keeps the fraction: a length of 2500 gives 2.5.
    report.seconds = device.length() / 1000.0;
    return report;
}

}
