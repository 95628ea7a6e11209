/*
 * Judges from the file system alone whether a target is already there; any error counts as not
 * complete.
 */
#include "convert/CompleteTarget.h"

namespace velmora::convert {

bool isCompleteTarget(const std::filesystem::path& target)
{
    std::error_code ec;
    const auto status = std::filesystem::status(target, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    const auto size = std::filesystem::file_size(target, ec);
    return !ec && size > 0;
}

}
