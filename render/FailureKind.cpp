/*
 * Sorts an exception into one fixed word by its dynamic type: the first cast that matches decides,
 * so a derived type must be tested before its base.
 */
#include "render/FailureKind.h"

#include "codec/CodecError.h"
#include "midi/MidiFile.h"
#include "render/TargetRender.h"

namespace velmora::render {

std::string failureKind(const std::exception& error)
{
    if (dynamic_cast<const midi::NoNotesError*>(&error))
        return "no-notes";
    if (dynamic_cast<const midi::MidiFileError*>(&error))
        return "unreadable";
    if (dynamic_cast<const render::SongTooLongError*>(&error))
        return "too-long";
    if (dynamic_cast<const codec::FormatError*>(&error))
        return "format";
    return "error";
}

}
