/*
 * Holds a profile as copies of the settings of stream configurations this runtime made; each added
 * stream needs a nonzero number that no other added stream uses.
 */
#include "wmruntime/CWmProfile.h"

#include <new>

CWmProfile* CWmProfile::Create() { return new (std::nothrow) CWmProfile(); }

HRESULT CWmProfile::GetStreamCount(DWORD* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<DWORD>(streams.size());
    return S_OK;
}

HRESULT CWmProfile::AddStream(IWMStreamConfig* config) {
    // Only configurations this runtime made carry a codec format.
    const auto* ours = dynamic_cast<const CWmStreamConfig*>(config);
    if (!ours)
        return E_INVALIDARG;
    const WmStreamSettings& added = ours->Settings();
    if (added.number == 0)
        return E_INVALIDARG;
    for (const WmStreamSettings& stream : streams)
        if (stream.number == added.number)
            return E_INVALIDARG;
    // A copy: later changes to the configuration leave the profile as it stood.
    streams.push_back(added);
    return S_OK;
}
