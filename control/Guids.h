#pragma once
// The identities of the control: generated once, never to change, since
// hosts record them (registries, scripts, saved documents).
#include <string>

#include "platform/ComBase.h"

// {13FE6FF2-C5FB-4659-A57B-6298871735E0}
inline constexpr CLSID CLSID_Varnelle{
    0x13FE6FF2, 0xC5FB, 0x4659, {0xA5, 0x7B, 0x62, 0x98, 0x87, 0x17, 0x35, 0xE0}};
// {E8581CFA-7742-4DBB-AE62-B0720BA1AC07}
inline constexpr IID IID_IVarnelle{
    0xE8581CFA, 0x7742, 0x4DBB, {0xAE, 0x62, 0xB0, 0x72, 0x0B, 0xA1, 0xAC, 0x07}};
// {DE0F2CA9-AEE8-4BE6-A394-2E851C0B64AC}
inline constexpr IID DIID__IVarnelleEvents{
    0xDE0F2CA9, 0xAEE8, 0x4BE6, {0xA3, 0x94, 0x2E, 0x85, 0x1C, 0x0B, 0x64, 0xAC}};
// {138C6A41-A62A-4A7A-A8F7-2BBF4A37A078}
inline constexpr GUID LIBID_DRELVOXLib{
    0x138C6A41, 0xA62A, 0x4A7A, {0xA8, 0xF7, 0x2B, 0xBF, 0x4A, 0x37, 0xA0, 0x78}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as registries hold it.
std::string GuidToString(REFGUID guid);
// Accepts that form, either case; false for anything else.
bool GuidFromString(const std::string& text, GUID* guid);
