#pragma once

// The formats the front ends offer and what a target's name asks for: the
// codec layer's format table, template files and extension rules, as the
// render core hands them on.

#include "codec/CodecError.h"
#include "codec/OutputFormats.h"
#include "codec/TargetFormat.h"
#include "codec/WaveFormat.h"
