#pragma once

// A device table the volume tests control: per kind a list of devices with
// their support bits and levels, and counts of the reads and writes each
// device saw.

#include <array>
#include <vector>

#include "winapi/mmsystem/LevelDevices.h"

namespace velmora::volume::test {

using mmsystem::DWORD;
using mmsystem::LevelKind;
using mmsystem::UINT;

struct TableDevice {
    DWORD support = 0;
    DWORD level = 0;
    mutable int reads = 0;
    int writes = 0;
};

class LevelTable final : public mmsystem::LevelDevices {
public:
    std::vector<TableDevice>& of(LevelKind kind) { return devices_[static_cast<int>(kind)]; }
    const std::vector<TableDevice>& of(LevelKind kind) const { return devices_[static_cast<int>(kind)]; }
    TableDevice& device(LevelKind kind, UINT id) { return of(kind).at(id); }

    UINT count(LevelKind kind) const override { return static_cast<UINT>(of(kind).size()); }
    mmsystem::LevelDeviceCaps caps(LevelKind kind, UINT id) const override
    {
        return {"Test device", of(kind).at(id).support};
    }
    DWORD level(LevelKind kind, UINT id) const override
    {
        const TableDevice& d = of(kind).at(id);
        ++d.reads;
        return d.level;
    }
    void setLevel(LevelKind kind, UINT id, DWORD level) override
    {
        TableDevice& d = of(kind).at(id);
        ++d.writes;
        d.level = level;
    }

private:
    std::array<std::vector<TableDevice>, 3> devices_;
};

}
