/*
 * Reads and sets the default Windows output's master volume through Core Audio's endpoint volume,
 * scaled to 0..65535. open starts COM on the calling thread once and records whether a default
 * output with an endpoint volume exists. Later reads and writes fail while that is false, and
 * otherwise look the endpoint up again.
 */
#include "playback/winmixer.h"

#include "playback/wincom.h"

#include <windows.h>
// After windows.h, whose types they use:
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cmath>

namespace vododa {

namespace {

// The endpoint volume of the current default output; null when there is none.
bool defaultEndpoint(Com<IAudioEndpointVolume> &volume)
{
    Com<IMMDeviceEnumerator> devices;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void **>(&devices.p))))
        return false;
    Com<IMMDevice> device;
    if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device.p)))
        return false;
    return SUCCEEDED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void **>(&volume.p)));
}

} // namespace

WinMixer::~WinMixer()
{
    if (comStarted_)
        CoUninitialize();
}

int WinMixer::open()
{
    if (!comStarted_) {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Only a successful start is balanced by CoUninitialize in the destructor.
        comStarted_ = SUCCEEDED(hr); // RPC_E_CHANGED_MODE: COM is there, in the other model
    }
    Com<IAudioEndpointVolume> volume;
    opened_ = defaultEndpoint(volume);
    // 0 means a default output with an endpoint volume was found; 1 means none was.
    return opened_ ? 0 : 1;
}

bool WinMixer::findSpeakerControl(qint32 *minVolume, qint32 *maxVolume)
{
    if (!opened_)
        return false;
    *minVolume = 0;
    *maxVolume = maximum;
    return true;
}

bool WinMixer::readVolume(quint32 *value)
{
    Com<IAudioEndpointVolume> volume;
    float level = 0;
    if (!opened_ || !defaultEndpoint(volume) || FAILED(volume->GetMasterVolumeLevelScalar(&level)))
        return false;
    *value = quint32(std::lround(double(level) * maximum));
    return true;
}

bool WinMixer::writeVolume(qint64 value)
{
    // Out-of-range values are refused before any COM call.
    if (!opened_ || value < 0 || value > maximum)
        return false;
    Com<IAudioEndpointVolume> volume;
    // The inverse of readVolume's scaling: 32768 becomes about 0.50001.
    return defaultEndpoint(volume) &&
        SUCCEEDED(volume->SetMasterVolumeLevelScalar(float(double(value) / maximum), nullptr));
}

} // namespace vododa
