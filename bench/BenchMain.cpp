// The benchmark tool. Each subcommand measures one thing and prints
// "<what> key=value ..." lines that scripts/bench.sh gathers into figures:
//   velmora_bench convert [--card-rate HZ] FORMAT OUTDIR MIDI...
//                                                 conversion cost per file
//   velmora_bench save FORMAT MINUTES TARGET      save time and memory
//   velmora_bench join TARGET MIDI...             silence added at joins
//   velmora_bench realtime SECONDS TARGET MIDI    CPU of a real-time window run
//   velmora_bench lengths SECONDS MIDI...         files a second a list of lengths reads
//   velmora_bench cpu COMMAND [ARG...]            a peer command's CPU time
//   velmora_bench shown TITLE COMMAND [ARG...]    start to window shown

#include "bench/ChildCpu.h"
#include "bench/ConvertBench.h"
#include "bench/JoinBench.h"
#include "bench/LengthsBench.h"
#include "bench/RealtimeBench.h"
#include "bench/SaveBench.h"
#include "bench/WindowShown.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: velmora_bench convert [--card-rate HZ] FORMAT OUTDIR MIDI...\n"
               "       velmora_bench save FORMAT MINUTES TARGET\n"
               "       velmora_bench join TARGET MIDI...\n"
               "       velmora_bench realtime SECONDS TARGET MIDI\n"
               "       velmora_bench lengths SECONDS MIDI...\n"
               "       velmora_bench cpu COMMAND [ARG...]\n"
               "       velmora_bench shown TITLE COMMAND [ARG...]\n",
               stderr);
    return 2;
}

int parseFormat(const std::string& text)
{
    const int format = std::stoi(text);
    if (format < 1 || format > 4)
        throw std::runtime_error("The format must be 1 to 4, not " + text);
    return format;
}

std::vector<std::filesystem::path> paths(char** begin, char** end)
{
    return {begin, end};
}

}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    using namespace velmora::bench;
    std::cout.precision(6);
    try {
        if (command == "cpu" && argc >= 3) {
            const auto cost = runChild(std::vector<std::string>(argv + 2, argv + argc));
            std::cout << "child cpu_s=" << cost.cpuSeconds << " wall_s=" << cost.wallSeconds
                      << " maxrss_kib=" << cost.maxRssKib << " status=" << cost.exitStatus << std::endl;
            return cost.exitStatus == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (command == "shown" && argc >= 4) {
            const double seconds =
                secondsUntilWindowShown(std::vector<std::string>(argv + 3, argv + argc), argv[2], 30);
            std::cout << "shown s=" << seconds << std::endl;
            return EXIT_SUCCESS;
        }
        if (command == "convert") {
            // The card renders at the format's own rate unless told otherwise.
            int first = 2;
            int cardRate = 0;
            if (argc > 3 && std::string(argv[2]) == "--card-rate") {
                cardRate = std::stoi(argv[3]);
                first = 4;
            }
            if (argc >= first + 3) {
                QCoreApplication app(argc, argv);
                runConvertBench(parseFormat(argv[first]), cardRate, paths(argv + first + 2, argv + argc),
                                argv[first + 1], std::cout);
                return EXIT_SUCCESS;
            }
        }
        if (command == "save" && argc == 5) {
            QCoreApplication app(argc, argv);
            runSaveBench(parseFormat(argv[2]), std::stod(argv[3]), argv[4], std::cout);
            return EXIT_SUCCESS;
        }
        if (command == "join" && argc >= 4) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            runJoinBench(paths(argv + 3, argv + argc), argv[2], std::cout);
            return EXIT_SUCCESS;
        }
        if (command == "lengths" && argc >= 4) {
            runLengthsBench(paths(argv + 3, argv + argc), std::stod(argv[2]), std::cout);
            return EXIT_SUCCESS;
        }
        if (command == "realtime" && argc == 5) {
            QApplication app(argc, argv);
            runRealtimeBench(argv[4], std::stod(argv[2]), argv[3], std::cout);
            return EXIT_SUCCESS;
        }
    } catch (const std::exception& error) {
        std::cerr << "velmora_bench " << command << ": " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
    return usage();
}
