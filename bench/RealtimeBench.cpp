/*
 * Measures the CPU a conversion takes at real speed, with the window, the card and the system
 * output all running in this process. The prompts get their answers ahead of time, buttons are
 * clicked from code, and an event loop then runs for the asked time. Process and thread CPU are
 * read on both sides of that loop, and the differences are printed.
 */
#include "bench/RealtimeBench.h"

#include "app/Unit1.h"
#include "backends/SystemOutput.h"
#include "bench/AnsweringPrompts.h"
#include "bench/BenchCard.h"
#include "bench/ProcessStats.h"
#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "engine/SynthEngine.h"
#include "render/Card.h"
#include "winapi/mmsystem/LevelDevices.h"
#include "winapi/vcl/SysUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace velmora::bench {

namespace {

// CPU seconds of each thread of this process, by thread name (threads of one
// name summed), from /proc/self/task/*/stat.
std::map<std::string, double> threadCpu()
{
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<std::string, double> result;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        // A thread may end between the listing and this read; it is then left out.
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('(');
        // The last ')' is sought because a thread's name may itself hold brackets or spaces, which
        // would throw off a plain split into fields.
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double ticks = 0;
        // Counting starts at 3 because the text now begins with the state. At 100 ticks a second,
        // a utime of 150 and a stime of 50 add up to 2 s.
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i >= 14)
                ticks += std::stod(field);
        }
        result[name] += ticks / tick;
    }
    return result;
}

}

void runRealtimeBench(const std::filesystem::path& midiFile, double seconds, const std::filesystem::path& target,
                      std::ostream& out)
{
    // The program's own set-up (see app/Project1.cpp), with the engine
    // VELMORA_SYNTH names.
    engine::SoundCardOptions options = render::windowCardOptions(app::TForm1::StartupCardRate());
    options.soundFont = kProgramSoundFont;
    engine::SoundCard card(std::make_unique<engine::RealClock>(), options);
    card.setSystemOutputMaker([](int sampleRate) { return std::make_unique<backends::SystemOutput>(sampleRate); });
    card.requireSoundFont();
    mmsystem::CardLevelDevices levels(card);
    AnsweringPrompts prompts;
    app::Context context{card, levels, prompts, vcl::Now, [](int) {}};

    {
        app::TForm1 form(context);
        form.show();
        // Both answers are queued before the click, so they are ready when the window asks.
        prompts.openAnswers.push_back({QString::fromStdString(midiFile.string())});
        prompts.saveAnswers.push_back(QString::fromStdString(target.string()));
        form.BitBtn3->click();
        QCoreApplication::processEvents();

        // Read after the window is up and the file chosen, so the set-up is not counted in the
        // run.
        const auto threadsBefore = threadCpu();
        CostMeter cost;
        form.BitBtn1->click();
        // The event loop as the program runs it, for the run's length.
        QEventLoop loop;
        // A precise timer, since Qt's default coarse one may be off by 5 percent, which would
        // change the length of the run.
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        // All the readings come before the stop click, so the work of stopping and saving stays
        // out of the figures.
        const double cpu = cost.cpuSeconds();
        const double wallSeconds = cost.wallSeconds();
        const auto threadsAfter = threadCpu();
        form.BitBtn2->click();  // Stop and save

        out << "realtime synth=" << engine::synthKindName(options.synth) << " audio_s=" << wallSeconds
            << " cpu_s=" << cpu << " wall_s=" << wallSeconds << '\n';
        // A thread started during the run has no earlier reading and counts from 0. One that ended
        // during the run is not listed here, though its CPU is still part of the process total.
        for (const auto& [name, after] : threadsAfter) {
            const auto before = threadsBefore.find(name);
            out << "thread name=" << name << " cpu_s=" << after - (before == threadsBefore.end() ? 0.0 : before->second)
                << '\n';
        }
        out.flush();
    }
    // Done once the form is gone and ahead of the error check, so the output is dropped before
    // that throw too.
    card.setSystemOutput(nullptr);
    if (!prompts.errors.isEmpty())
        throw std::runtime_error("The real-time run failed: " + prompts.errors.join("; ").toStdString());
}

}
