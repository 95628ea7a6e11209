// velmora-convert: converts MIDI files to MP3 files from the command line.
#include "cli/ConsoleReport.h"
#include "cli/ConvertOptions.h"
#include "convert/BatchConversion.h"
#include "convert/CompleteTarget.h"
#include "convert/ConversionList.h"
#include "platform/codec/OutputFormats.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

using namespace velmora;

constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;

// The targets the command line names, with the list's problems.
convert::ConversionList readTargets(const cli::ConvertOptions& options)
{
    if (!options.listFile.empty())
        return convert::readConversionList(options.listFile);
    convert::ConversionTarget target;
    target.listedTarget = options.output;
    target.target = std::filesystem::absolute(options.output).lexically_normal();
    for (const auto& source : options.sources)
        target.sources.push_back(std::filesystem::absolute(source).lexically_normal());
    return {{target}, {}};
}

}

int main(int argc, char** argv)
{
    // A reader that goes away (`| head`) must not end the conversions that
    // are still writing their targets.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    const auto parsed = cli::parseOptions(QCoreApplication::arguments());
    if (!parsed.error.empty()) {
        std::cerr << "velmora-convert: " << parsed.error << "\nTry 'velmora-convert --help'.\n";
        return kBadCommandLine;
    }
    const cli::ConvertOptions& options = parsed.options;
    if (options.help) {
        std::cout << cli::helpText();
        return 0;
    }
    if (options.version) {
        std::cout << "velmora-convert " << VELMORA_VERSION << "\n";
        return 0;
    }

    convert::ConversionSettings settings;
    settings.format = codec::kOutputFormats.at(static_cast<std::size_t>(options.format - 1)).waveFormat();
    settings.soundFont = options.soundFont;
    settings.level = options.level;
    settings.loudnessLufs = options.loudnessLufs;
    convert::ConversionList list;
    try {
        list = readTargets(options);
    } catch (const std::exception& error) {
        std::cerr << "velmora-convert: " << error.what() << "\n";
        return kFailed;
    }

    std::vector<convert::ConversionTarget> targets;
    std::size_t skipped = 0;
    for (auto& target : list.targets) {
        if (!convert::inShard(target.listedTarget, options.shard))
            continue;
        if (options.skipExisting && convert::isCompleteTarget(target.target)) {
            ++skipped;
            continue;
        }
        targets.push_back(std::move(target));
    }

    cli::ConsoleReport report(targets, options.quiet);
    for (const auto& problem : list.problems)
        report.problem(problem);
    const std::size_t failures = convert::convertAll(targets, settings, options.jobs, report);
    report.finish();
    if (!options.quiet && skipped > 0)
        std::cerr << "velmora-convert: " << skipped << " existing target" << (skipped == 1 ? "" : "s")
                  << " skipped\n";
    return failures == 0 && list.problems.empty() ? 0 : kFailed;
}
