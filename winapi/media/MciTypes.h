#pragma once

// Values shared by the media player and its devices.

#include "winapi/vcl/SysUtils.h"

namespace velmora::media {

// What a media player's device raises; the message is the device's text.
class EMCIDeviceError : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// A device's mode, as the player reports it.
enum TMPModes { mpNotReady = 0, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// How a command that asked for a notification ended.
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
constexpr int kButtonCount = btEject + 1;

}
