/*
 * Tells the user how a batch is going, with result lines on standard output and one redrawn
 * progress line on standard error. Targets under way are kept by index with the fraction done; an
 * end, good or bad, removes the entry and raises the count. Both streams may share a terminal, so
 * the progress line is erased before other text is printed and drawn again after a target ends.
 * finish() comes last, to leave no stale line behind.
 */
#include "cli/ConsoleReport.h"

#include "cli/ErrorLine.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace velmora::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}

ConsoleReport::ConsoleReport(const std::vector<render::ConversionTarget>& targets, bool quiet, bool printLines)
    : targets(targets)
    , quiet(quiet)
    , printLines(printLines)
    , showProgress(!quiet && ::isatty(STDERR_FILENO))
{ }

std::string ConsoleReport::formatLength(double seconds)
{
    // Rounding to whole milliseconds before splitting lets a carry reach the minutes: 59.9996 s
    // becomes 60000 ms and prints as 1:00.000. Hours are not split off, so 3600 s prints as
    // 60:00.000.
    const auto ms = static_cast<long long>(std::llround(seconds * 1000.0));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string ConsoleReport::formatLine(const render::TargetReport& report)
{
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(1);
    line << report.target.string() << '\t' << formatLength(report.seconds);
    if (report.integratedLufs)
        line << '\t' << *report.integratedLufs << " LUFS";
    if (report.truePeakDbtp)
        line << '\t' << *report.truePeakDbtp << " dBTP";
    for (const auto& warning : report.warnings)
        line << "\twarning: " << warning.text;
    return line.str();
}

void ConsoleReport::started(std::size_t index)
{
    running[index] = 0;
    drawProgress();
}

void ConsoleReport::progressed(std::size_t index, const render::TargetProgress& progress)
{
    // Each source has an equal share: with 4 sources, source 1 at half its length gives 1/4 +
    // 0.5/4 = 0.375. The min keeps a position past the expected length within that share.
    double fraction = progress.sources ? static_cast<double>(progress.source) / progress.sources : 0;
    if (progress.lengthMs > 0 && progress.sources)
        fraction += std::min(1.0, static_cast<double>(progress.positionMs) / progress.lengthMs) / progress.sources;
    running[index] = fraction;
    if (std::chrono::steady_clock::now() - lastDrawn >= kRedrawInterval)
        drawProgress();
}

void ConsoleReport::written(std::size_t index, const render::TargetReport& report)
{
    running.erase(index);
    ++done;
    clearProgress();
    if (!quiet && printLines) {
        std::fputs((formatLine(report) + "\n").c_str(), stdout);
        // Flushed now, so the line is out before the progress line is drawn on the other stream.
        std::fflush(stdout);
    }
    drawProgress();
}

void ConsoleReport::failed(std::size_t index, const std::string& message, const std::string&)
{
    running.erase(index);
    ++done;
    // problem() erases the progress line itself, and it prints even when quiet is set.
    problem(targets[index].target.string() + " not written: " + message);
    drawProgress();
}

void ConsoleReport::problem(const std::string& message)
{
    clearProgress();
    printErrorLine(message);
}

void ConsoleReport::finish()
{
    clearProgress();
}

void ConsoleReport::clearProgress()
{
    if (progressShown)
        std::fputs("\r\033[K", stderr);
    progressShown = false;
}

void ConsoleReport::drawProgress()
{
    if (!showProgress)
        return;
    lastDrawn = std::chrono::steady_clock::now();
    std::ostringstream line;
    line << "[" << done << "/" << targets.size() << "]";
    for (const auto& [index, fraction] : running)
        line << "  " << targets[index].target.filename().string() << " " << static_cast<int>(fraction * 100) << "%";
    std::string text = line.str();
    // One terminal line: a wrapped line could not be redrawn in place.
    constexpr std::size_t kWidth = 79;
    if (text.size() > kWidth) {
        std::size_t cut = kWidth - 3;
        // The cut starts at byte 76, leaving room for the three dots. If that byte continues a
        // character, stepping back to its lead byte drops the character whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 character
        text = text.substr(0, cut) + "...";
    }
    std::fputs(("\r\033[K" + text).c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

}
