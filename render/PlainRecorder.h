#pragma once

// Records a target at the level the card plays at, encoded as it comes, as
// the window records.

#include "render/CardRecorder.h"
#include "render/StemRecorder.h"
#include "render/TargetRecorder.h"

#include <memory>

namespace velmora::render {

class PlainRecorder final : public TargetRecorder {
public:
    // Throws std::exception when the encoder refuses `format`. With `stems`,
    // the channel stems are written beside the target too.
    PlainRecorder(engine::SoundCard& card, const codec::WaveFormat& format,
                  std::unique_ptr<StemRecorder> stems = nullptr)
        : stems_(std::move(stems))
        , recorder_(card, format, stems_.get())
    { }

    void record() override { recorder_.record(); }
    void pause() override { recorder_.pause(); }
    void resume() override { recorder_.resume(); }
    void startSong(const std::string& title, const std::string& copyright) override
    {
        recorder_.startSong(title, copyright);
        if (stems_)
            stems_->startSong(title, copyright);
    }
    TargetReport finish(const std::filesystem::path& target) override;

private:
    std::unique_ptr<StemRecorder> stems_;  // outlives the recorder that feeds it
    CardRecorder recorder_;
};

}
