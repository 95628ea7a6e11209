#pragma once

#include <stdexcept>

namespace velmora::engine {

// A fault of the sound card; the message is ready to show to a user.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}
