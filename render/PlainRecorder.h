#pragma once

// Records a target at the level the card plays at, encoded as it comes, as
// the window records.

#include "render/CardRecorder.h"
#include "render/TargetRecorder.h"

namespace velmora::render {

class PlainRecorder final : public TargetRecorder {
public:
    // Throws std::exception when the encoder refuses `format`.
    PlainRecorder(engine::SoundCard& card, const codec::WaveFormat& format) : recorder_(card, format) {}

    void record() override { recorder_.record(); }
    void pause() override { recorder_.pause(); }
    void resume() override { recorder_.resume(); }
    void startSong(const std::string& title, const std::string& copyright) override
    {
        recorder_.startSong(title, copyright);
    }
    TargetReport finish(const std::filesystem::path& target) override;

private:
    CardRecorder recorder_;
};

}
