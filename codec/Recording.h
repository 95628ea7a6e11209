#pragma once

#include "codec/WaveFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::codec {

// One recording in one format. A producer thread feeds interleaved stereo
// float frames at the sound card's rate; a thread of the recording's own
// resamples them to the format's rate, mixes them down to mono where the
// format is mono, and encodes them (MP3, WAV, FLAC, Opus or Vorbis: see
// FileEncoder) into an anonymous spool file as they arrive. Memory stays
// flat and Save costs the same after a minute or an hour: it only finishes
// the stream and puts the container's header, with the tags, in front.
//
// Every file decodes to exactly the recorded number of samples (at the
// format's rate): MP3 files through their Info frame's encoder delay and
// padding, FLAC through its sample count, Ogg files through their granule
// positions. Recording on after a save goes on seamlessly in a WAV file
// and starts a new encoder segment in an MP3 file: the saved file then
// holds the first segment's tail padding and the next segment's priming at
// each such boundary, a gap of near-silence of up to three MP3 frames
// (about 50-70 ms at 24 kHz) per resume. A FLAC, Opus or Vorbis stream ends
// at its first save: frames written after it fail the recording, which
// keeps what was saved.
//
// Threads: write() from one producer thread at a time; save() and the
// queries from the UI thread. The destructor stops the encoder thread and
// discards the spool; the producer must have stopped writing by then.
class Recording {
public:
    // Throws RecordingError if the encoder refuses `format` or no spool file
    // can be created in `spoolDir`.
    Recording(WaveFormat format, int inputRate,
              std::filesystem::path spoolDir = std::filesystem::temp_directory_path());
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Called once, from the encoder thread, when recording fails (the
    // spool's disk is full, a write fails). Set it before the first write().
    // The recording then takes no more frames and keeps every frame it
    // encoded before the fault (what the spool had no room for is kept in
    // memory), so save() still writes all of that.
    void setOnFailure(std::function<void(std::string)> onFailure);

    // Producer thread. Copies the frames into a bounded ring (a few seconds)
    // and returns; when the ring is full it waits for the encoder, so no
    // frame is ever dropped. Allocates nothing. After a failure it returns at
    // once without taking the frames.
    void write(const float* interleavedStereo, std::size_t frames);

    // Frames written so far; after a failure, the frames the recording kept.
    std::int64_t framesWritten() const;
    std::int64_t durationMs() const;
    bool failed() const;
    std::string failureMessage() const;
    const WaveFormat& format() const;
    int inputRate() const;

    // UI thread, with the producer held off (paused): a song starts at the
    // frame recorded next. Its title and copyright (UTF-8) go into the saved
    // file's tags, and each song of a file that joins several becomes a
    // chapter from its start to the next song's start (the last one to the
    // end). Without any song the title is the target's name.
    void startSong(std::string title, std::string copyright);
    // The same for a song that starts at input frame `frame` (counted from
    // the recording's start, songs in order), for a producer that writes
    // the songs later.
    void startSongAt(std::int64_t frame, std::string title, std::string copyright);

    // UI thread, with the producer stopped. Waits until every frame written
    // so far is encoded, finishes the stream and writes `target` atomically
    // (see writeFileAtomically): an MP3 starts with its ID3v2.4 tag, then the
    // Info frame; the other containers carry their tags in their own way.
    // Saving again without new frames writes the
    // same bytes. On failure throws SaveError, leaves an existing target as
    // it was and keeps the recording, so a later save can succeed. A failed
    // recording saves what it kept, with the songs that started before its
    // fault.
    void save(const std::filesystem::path& target);

    // The same bytes save(target) writes, written to `fd` at its position
    // instead: not atomically and not synced, for a reader that only looks
    // at them (a file of no name, say). Throws SaveError.
    void writeTo(int fd, const std::filesystem::path& target);

private:
    struct Contents {
        std::vector<std::uint8_t> head;
        std::uint64_t spoolBytes;
        std::vector<std::uint8_t> tail;
    };
    Contents finishedContents(const std::filesystem::path& target);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}
