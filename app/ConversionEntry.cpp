/*
 * Both functions rely on one layout of a line's item data: a string list holding the source, then
 * the target.
 */
#include "app/ConversionEntry.h"

#include "winapi/vcl/SysUtils.h"

#include <QStringList>

namespace velmora::app {

void AddEntry(vcl::TListBox& list, const ConversionEntry& entry)
{
    list.AddItem(entry.text(), QStringList{entry.source, entry.target});
}

ConversionEntry EntryAt(const vcl::TListBox& list, int index)
{
    const QStringList pair = list.ItemData(index).toStringList();
    // A line added without data gives an empty list and ends here.
    if (pair.size() != 2) {
        const QListWidgetItem* line = list.item(index);
        throw vcl::Exception(
            QStringLiteral("The list line \"%1\" names no source and target.").arg(line ? line->text() : QString()));
    }
    return {pair[0], pair[1]};
}

}
