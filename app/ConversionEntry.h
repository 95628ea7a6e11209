#pragma once

// One entry of the conversion list: the MIDI file to play and the MP3 file
// its sound goes into, as the user chose them. The list shows the line
// `source -> target`; the pair itself stays with the line, so a path is
// never read back out of the text, whatever the path holds (" -> " too).

#include "render/Defaults.h"
#include "winapi/vcl/Controls.h"

#include <QString>

namespace velmora::app {

// The separator between a conversion-list entry's source and target.
inline const QString kEntrySeparator =
    QString::fromUtf8(render::kListSeparator.data(), static_cast<qsizetype>(render::kListSeparator.size()));

struct ConversionEntry {
    QString source;
    QString target;

    QString text() const { return source + kEntrySeparator + target; }
};

// Appends the entry's line with the entry kept beside it.
void AddEntry(vcl::TListBox& list, const ConversionEntry& entry);
// The entry of line `index` as it was added. Raises for a line that holds
// none (added past AddEntry), rather than guessing the paths from its text.
ConversionEntry EntryAt(const vcl::TListBox& list, int index);

}
