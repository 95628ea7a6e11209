// velmora-convert: converts MIDI files to audio files from the command line.
#include "base/Sha256.h"
#include "cli/ConsoleReport.h"
#include "cli/ConvertOptions.h"
#include "cli/ErrorLine.h"
#include "cli/HelpText.h"
#include "cli/JsonReport.h"
#include "cli/SoundFontArgument.h"
#include "convert/BatchConversion.h"
#include "convert/CompleteTarget.h"
#include "convert/ConversionList.h"
#include "convert/DatasetList.h"
#include "render/Card.h"
#include "render/FailureKind.h"
#include "render/Formats.h"
#include "render/NoteRows.h"
#include "render/SharedSamples.h"
#include "render/StemChannels.h"
#include "render/StemMidi.h"
#include "render/TargetPlan.h"
#include "render/dataset/DatasetTrack.h"

#include <QCoreApplication>

#include <malloc.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

using namespace velmora;

// The exit status for a target that failed, a bad line in the list, or a list or report that could
// not be used. A bad command line has its own status, so that a script can tell the two apart.
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;

// The targets of this shard that the command line names, with the list's
// problems. A data set's are its tracks' folders.
convert::ConversionList readTargets(const cli::ConvertOptions& options)
{
    if (!options.dataset.empty()) {
        const auto dataset = std::filesystem::absolute(options.dataset).lexically_normal();
        if (!options.listFile.empty())
            return convert::readDatasetList(options.listFile, dataset, options.shard);
        std::vector<convert::DatasetLine> lines;
        for (const auto& source : options.sources)
            lines.push_back({source, 0});
        return convert::datasetTracks(lines, "", std::filesystem::current_path(), dataset, options.shard);
    }
    if (!options.listFile.empty())
        return convert::readConversionList(options.listFile, options.shard);
    render::ConversionTarget target;
    target.listedTarget = options.output;
    target.target = std::filesystem::absolute(options.output).lexically_normal();
    for (const auto& source : options.sources)
        target.sources.push_back(std::filesystem::absolute(source).lexically_normal());
    if (convert::cutIntoShards({target}, options.shard.count).front() != options.shard.index)
        return {};
    return {{target}, {}};
}

// What every track of a data set records: the SoundFont that plays, found
// and hashed once for the run, and the program's version.
render::DatasetRun datasetRun(const render::ConversionSettings& settings)
{
    render::DatasetRun run;
    run.programVersion = VELMORA_VERSION;
    const auto& augmentation = settings.augmentation;
    std::vector<std::filesystem::path> fonts = augmentation.soundFonts;
    if (!augmentation.chooses() || !augmentation.choosesSoundFonts()) {
        // The one every track plays, the default found as each card finds it.
        const render::SharedSamples samples(settings.soundFont, settings.synth.value_or(engine::kDefaultSynth));
        fonts.assign(1, samples.file());
    }
    for (const auto& font : fonts)
        if (!font.empty())
            run.soundFontSha256[std::filesystem::absolute(font).lexically_normal()] = base::fileSha256Hex(font);
    return run;
}

// --dry-run: each target's songs read and checked, nothing rendered.
std::size_t planAll(const std::vector<render::ConversionTarget>& targets, const render::ConversionSettings& settings,
                    convert::BatchObserver& observer)
{
    std::size_t failures = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        try {
            observer.written(i, render::planTarget(targets[i], settings));
        } catch (const std::exception& error) {
            ++failures;
            observer.failed(i, error.what(), render::failureKind(error));
        }
    }
    return failures;
}

}

int main(int argc, char** argv)
{
    // A reader that goes away (`| head`) must not end the conversions that
    // are still writing their targets.
    std::signal(SIGPIPE, SIG_IGN);
    // Every target allocates and frees buffers of a few MiB (its rings, its
    // copies). Kept by malloc for the next target instead of handed back to
    // the kernel, they are not faulted in and cleared again each time: a
    // list of short pieces spends a tenth less in the kernel. Only the
    // SoundFont's samples are larger.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    QCoreApplication app(argc, argv);
    // Qt has set the locale from the environment, and the numbers of the
    // notes, the report and the lines are written by printf, which must
    // give "1.5" (never "1,5") in every locale.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QString::fromUtf8(cli::kProgramName.data(), cli::kProgramName.size()));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    const auto parsed = cli::parseOptions(QCoreApplication::arguments());
    if (!parsed.error.empty()) {
        cli::printCommandLineError(parsed.error);
        return kBadCommandLine;
    }
    const cli::ConvertOptions& options = parsed.options;
    if (options.help) {
        std::cout << cli::helpText();
        return 0;
    }
    if (options.version) {
        std::cout << cli::kProgramName << " " << VELMORA_VERSION << "\n";
        return 0;
    }

    cli::ConvertOptions resolved = options;
    if (const auto fault = cli::chooseSynth(resolved); !fault.empty()) {
        cli::printCommandLineError(fault);
        return kBadCommandLine;
    }
    // The engine chosen must be there before anything is read or written.
    if (const auto missing = engine::synthUnavailable(*resolved.settings.synth); !missing.empty()) {
        cli::printErrorLine(missing);
        return kBadCommandLine;
    }
    if (const auto fault = cli::soundFontArgumentFault(resolved.settings.soundFont, *resolved.settings.synth);
        !fault.empty()) {
        cli::printCommandLineError(fault);
        return kBadCommandLine;
    }
    if (const auto fault =
            cli::soundFontChoicesFault(resolved.settings.augmentation.soundFonts, *resolved.settings.synth);
        !fault.empty()) {
        cli::printCommandLineError(fault);
        return kBadCommandLine;
    }

    const render::ConversionSettings settings = cli::conversionSettings(resolved);
    if (!options.dataset.empty()) {
        // One tick a frame in the tracks' MIDI, which some rates cannot give.
        try {
            const int rate = settings.formatFor(options.dataset / "track").sampleRate;
            if (!render::frameTicks(rate))
                throw std::runtime_error("--dataset: at " + std::to_string(rate)
                                         + " Hz no MIDI file counts in whole frames; choose another --rate"
                                           " (44100, 48000...)");
        } catch (const std::exception& error) {
            cli::printCommandLineError(error.what());
            return kBadCommandLine;
        }
    }
    convert::ConversionList list;
    try {
        list = readTargets(options);
    } catch (const std::exception& error) {
        cli::printErrorLine(error.what());
        return kFailed;
    }

    std::vector<render::ConversionTarget> targets;
    std::vector<render::ConversionTarget> skipped;
    for (auto& target : list.targets) {
        // A target converted before without its notes or stems is converted
        // again (every target that converts has a note, so a stem). A
        // track's folder is whole once it is there with its metadata.
        if (options.skipExisting && !options.dataset.empty()) {
            if (render::isCompleteTrack(target.target)) {
                // A build killed after its folder was in place left the older one.
                if (!options.dryRun)
                    render::removeTrackLeftovers(target.target);
                skipped.push_back(std::move(target));
            } else
                targets.push_back(std::move(target));
            continue;
        }
        if (options.skipExisting && convert::isCompleteTarget(target.target)
            && (!options.settings.notes || convert::isCompleteTarget(render::notesFile(target.target)))
            && (!options.settings.stems || std::filesystem::is_directory(render::stemsFolder(target.target))))
            skipped.push_back(std::move(target));
        else
            targets.push_back(std::move(target));
    }

    // The report on standard output takes the place of the lines there.
    const bool reportOnStdout = options.report == "-";
    cli::ConsoleReport console(targets, options.quiet, !reportOnStdout);
    std::unique_ptr<cli::JsonReport> json;
    try {
        if (!options.report.empty())
            json = std::make_unique<cli::JsonReport>(options.report, targets, settings, options.dryRun);
    } catch (const std::exception& error) {
        cli::printErrorLine(error.what());
        return kFailed;
    }
    std::vector<convert::BatchObserver*> observers{&console};
    if (json)
        observers.push_back(json.get());
    convert::ObserverList observer(observers);

    std::size_t failures = 0;
    try {
        for (const auto& problem : list.problems) {
            console.problem(problem);
            if (json)
                json->problem(problem);
        }
        for (const auto& target : skipped)
            if (json)
                json->skipped(target);
        convert::TargetConverter convert;
        render::DatasetRun run;
        if (!options.dataset.empty() && !options.dryRun) {
            run = datasetRun(settings);
            convert = [&run](const render::ConversionTarget& track, const render::ConversionSettings& trackSettings,
                             const render::ProgressHandler& progress, const render::IdleCores* cores) {
                return render::buildTrack(track, trackSettings, run, progress, cores);
            };
        }
        failures = options.dryRun ? planAll(targets, settings, observer)
                                  : convert::convertAll(targets, settings, options.jobs, observer, convert);
    } catch (const std::exception& error) {
        console.finish();
        cli::printErrorLine(error.what());
        return kFailed;
    }
    console.finish();
    if (json && !json->error().empty()) {
        cli::printErrorLine(json->error());
        return kFailed;
    }
    if (!options.quiet && !skipped.empty())
        cli::printErrorLine(std::to_string(skipped.size())
                            + (options.dataset.empty() ? " existing target" : " whole track")
                            + (skipped.size() == 1 ? "" : "s") + " skipped");
    return failures == 0 && list.problems.empty() ? 0 : kFailed;
}
