/*
 * Writes the run's report as JSON Lines, to a file or to standard output. written(), failed(),
 * skipped() and problem() each settle the status, format and SoundFont, and line() turns them into
 * one object with the same fields in the same order, null or empty where nothing is known.
 * soundFontLoaded() has to come before the targets' lines, because its description is built once
 * and reused. The first write error is kept and silences the lines after it.
 */
#include "cli/JsonReport.h"

#include "base/FileIo.h"
#include "cli/Json.h"
#include "render/FailureKind.h"
#include "render/Formats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace velmora::cli {

namespace {

// UTC, to the second, as ISO 8601.
std::string isoTime(std::filesystem::file_time_type time)
{
    // File times count from an epoch of their own, so they are moved to the system clock first.
    // The cast then fits them to that clock's own tick, the only one to_time_t() takes.
    const auto system = std::chrono::file_clock::to_sys(time);
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}

JsonReport::JsonReport(const std::filesystem::path& file, const std::vector<render::ConversionTarget>& targets,
                       const render::ConversionSettings& settings, bool planned)
    : targets_(targets)
    , settings_(settings)
    , planned_(planned)
    , path_(file.string())
{
    if (file == "-") {
        // ownsFd_ is not set on this path, so the destructor leaves standard output open for the
        // rest of the program.
        fd_ = STDOUT_FILENO;
        return;
    }
    // An older report is emptied here, before any line is written. O_CLOEXEC keeps the descriptor
    // from programs this process may start.
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::runtime_error("--report: cannot create " + file.string() + ": " + std::strerror(errno));
    ownsFd_ = true;
}

JsonReport::~JsonReport()
{
    if (ownsFd_)
        ::close(fd_);
}

// `target` is null for a problem that belongs to no target, and `report` is null for a target that
// has no results. `soundFontJson` must be JSON already, while an empty `reason` or `failure` is
// written as null.
std::string JsonReport::line(const std::string& status, const render::ConversionTarget* target,
                             const codec::WaveFormat& format, const render::TargetReport* report,
                             const std::string& soundFontJson, const std::string& reason,
                             const std::string& failure) const
{
    JsonObject object;
    object.add("status", status);
    if (target) {
        object.add("target", target->target.string());
        std::vector<std::string> sources;
        for (const auto& source : target->sources)
            sources.push_back(source.string());
        object.add("sources", sources);
    } else {
        object.addNull("target");
        object.add("sources", std::vector<std::string>{});
    }
    object.add("codec", codec::codecName(format.encoding));
    // What the report states wins over what the format asked for, and a zero counts as not stated:
    // 48000 in the report replaces a format's 44100, but 0 leaves the 44100.
    object.add("rate", report && report->sampleRate ? report->sampleRate : format.sampleRate);
    object.add("channels", report && report->channels ? report->channels : format.channels);
    object.add("bitrate_kbps", format.bitrateKbps);
    if (report) {
        object.add("samples", report->samples);
        object.add("seconds", report->seconds, 3);
        object.add("integrated_lufs", report->integratedLufs, 2);
        object.add("true_peak_dbtp", report->truePeakDbtp, 2);
        object.add("gain_db", report->gainDb, 2);
    } else {
        // The names are still written, so a reader finds the same fields on a line for a failed or
        // skipped target.
        for (const char* name : {"samples", "seconds", "integrated_lufs", "true_peak_dbtp", "gain_db"})
            object.addNull(name);
    }
    // This is an object or null in JSON form; add() would quote it as a string.
    object.addRaw("soundfont", soundFontJson);
    // A target that was not rendered still belongs to the run's seed.
    if (const auto seed = report ? report->seed : settings_.augmentation.seed)
        object.addRaw("seed", std::to_string(*seed));
    else
        object.addNull("seed");
    if (report && !report->soundFont.empty())
        object.add("track_soundfont", report->soundFont.string());
    else
        object.addNull("track_soundfont");
    // Filled only from a report, but added either way: without one the field is an empty list, not
    // null. The warnings below work alike.
    std::vector<JsonObject> choices;
    if (report) {
        for (const auto& channel : report->stemChoices) {
            JsonObject c;
            c.add("channel", channel.channel).add("soundfont", channel.soundFont.string());
            c.add("gain_db", channel.gainDb, 2);
            choices.push_back(c);
        }
    }
    object.add("stem_choices", choices);
    std::vector<JsonObject> warnings;
    if (report) {
        for (const auto& warning : report->warnings) {
            JsonObject w;
            w.add("kind", warning.kind).add("text", warning.text);
            if (warning.file.empty())
                w.addNull("file");
            else
                w.add("file", warning.file.string());
            if (warning.offset)
                w.add("offset", *warning.offset);
            else
                w.addNull("offset");
            warnings.push_back(w);
        }
    }
    object.add("warnings", warnings);
    if (reason.empty())
        object.addNull("reason");
    else
        object.add("reason", reason);
    if (failure.empty())
        object.addNull("failure");
    else
        object.add("failure", failure);
    return object.text();
}

namespace {

// The SoundFont's `path`, `bytes` and `modified`.
std::string soundFontObject(const std::filesystem::path& soundFont)
{
    JsonObject object;
    // Made absolute so that the path still means something when the report is read from another
    // folder: ../gm.sf2 in a run from /data/sets becomes /data/gm.sf2. The dots are resolved in
    // the text alone, without following symbolic links.
    object.add("path", std::filesystem::absolute(soundFont).lexically_normal().string());
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(soundFont, ec);
    // A file that cannot be examined costs only this field, not the line. Size and time are asked
    // for separately, and each call sets `ec` anew.
    if (ec)
        object.addNull("bytes");
    else
        object.add("bytes", static_cast<std::int64_t>(bytes));
    const auto modified = std::filesystem::last_write_time(soundFont, ec);
    if (ec)
        object.addNull("modified");
    else
        object.add("modified", isoTime(modified));
    return object.text();
}

}

void JsonReport::soundFontLoaded(const std::filesystem::path& soundFont)
{
    // An empty path keeps whatever description was there before.
    if (!soundFont.empty())
        soundFontJson_ = soundFontObject(soundFont);
}

// The SoundFont the target played from, when the seed chose it among
// several; none when its channels played from different ones.
std::string JsonReport::playedSoundFontJson(const render::TargetReport& report) const
{
    // With one SoundFont for the run the stored description is reused; otherwise the file's size
    // and time are read again for each target.
    if (!settings_.augmentation.choosesSoundFonts())
        return soundFontJson_;
    return report.soundFont.empty() ? "null" : soundFontObject(report.soundFont);
}

// A target that did not play: the run's SoundFont, unless the seed would
// have chosen among several.
std::string JsonReport::unplayedSoundFontJson() const
{
    return settings_.augmentation.choosesSoundFonts() ? "null" : soundFontJson_;
}

codec::WaveFormat JsonReport::formatOf(const render::ConversionTarget& target) const
{
    try {
        // A target may have failed for the very reason that no format fits its name. It still
        // needs a line, so the run's own format stands in.
        return settings_.formatFor(target.target);
    } catch (const codec::FormatError&) {
        return settings_.format;
    }
}

void JsonReport::written(std::size_t index, const render::TargetReport& report)
{
    const auto& target = targets_[index];
    // A planned run goes through the same path and differs only in the status, so its lines have
    // the same fields as those of a real one.
    writeLine(
        line(planned_ ? "planned" : "written", &target, formatOf(target), &report, playedSoundFontJson(report), ""));
}

void JsonReport::failed(std::size_t index, const std::string& message, const std::string& kind)
{
    const auto& target = targets_[index];
    writeLine(line("failed", &target, formatOf(target), nullptr, unplayedSoundFontJson(), message, kind));
}

void JsonReport::skipped(const render::ConversionTarget& target)
{
    // No report is passed, so the measurements are null even though the target exists, and the
    // seed shown is the run's.
    writeLine(line("skipped", &target, formatOf(target), nullptr, unplayedSoundFontJson(), ""));
}

void JsonReport::problem(const std::string& message)
{
    // No target is known here, so the line has a null target, no sources and the run's format,
    // with the failure kind fixed to that of a list.
    writeLine(
        line("failed", nullptr, settings_.format, nullptr, unplayedSoundFontJson(), message, render::kListFailure));
}

// One write a line: a run killed between two targets leaves whole lines.
// A line that cannot be written is not retried, and no later one is
// written: the report would have a hole.
void JsonReport::writeLine(const std::string& text)
{
    // error_ is both the message and the mark that the report has stopped.
    if (!error_.empty())
        return;
    const std::string whole = text + "\n";
    // A result other than zero is an error number, which is put into words at once.
    if (const int error = base::writeAll(fd_, whole.data(), whole.size()))
        error_ = "Cannot write the report " + path_ + ": " + std::strerror(error);
}

}
