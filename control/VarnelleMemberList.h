#pragma once
// The automation members and events of the control, listed once. The
// dispatch ids, the control's declarations, the dual interface's slots, the
// COM object's forwarders, the member table behind IDispatch and the type
// library, and the event operations are all expanded from these lists, so
// the slot order cannot drift from the table.
//
// DRELVOX_VARNELLE_MEMBERS(PROPERTY, READONLY, METHOD), in slot order:
//   PROPERTY(id, Name, CType, VarType)  get_Name(CType*) and put_Name(CType)
//   READONLY(id, Name, CType, VarType)  get_Name(CType*)
//   METHOD(id, Name, ResultCType, ResultVarType, parameters...)
//     each parameter (CType, VarType, name); VT_EMPTY: no result.
// Property accessors always return S_OK; methods return VARIANT_BOOL 1 or 0
// (never VARIANT_TRUE).
#define DRELVOX_VARNELLE_MEMBERS(PROPERTY, READONLY, METHOD)                                       \
    PROPERTY(1, InputFile, BSTR, VT_BSTR)                                                          \
    PROPERTY(2, OutputFile, BSTR, VT_BSTR)                                                         \
    READONLY(3, LastErrorDesc, BSTR, VT_BSTR)                                                      \
    /* clamped into 10..500 */                                                                     \
    PROPERTY(7, VolumePercent, LONG, VT_I4)                                                        \
    /* ms, stored as given */                                                                      \
    PROPERTY(8, SelectionBegin, LONG, VT_I4)                                                       \
    PROPERTY(9, SelectionEnd, LONG, VT_I4)                                                         \
    /* ms of InputFile; 0 when no decoder fits */                                                  \
    READONLY(10, Duration, LONG, VT_I4)                                                            \
    METHOD(12, PlayStart, VARIANT_BOOL, VT_BOOL)                                                   \
    METHOD(13, CancelConversion, void, VT_EMPTY)                                                   \
    METHOD(14, PlayStop, void, VT_EMPTY)                                                           \
    METHOD(16, ConvertToWav, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (short, VT_I2, wBitsPerSample))                              \
    METHOD(17, ConvertToOgg, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (int, VT_INT, nQuality))                                     \
    METHOD(18, ConvertToMp3, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (LONG, VT_I4, nBitrate), (VARIANT_BOOL, VT_BOOL, bVBR))      \
    METHOD(19, ConvertToWma, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (LONG, VT_I4, nBitrate), (VARIANT_BOOL, VT_BOOL, bVBR))      \
    METHOD(20, ConvertToAac, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (LONG, VT_I4, nQuality))                                     \
    METHOD(21, ConvertToMmf, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (VARIANT_BOOL, VT_BOOL, bADPCM))                             \
    METHOD(22, ConvertToAmr, VARIANT_BOOL, VT_BOOL, (short, VT_I2, nMode),                         \
           (VARIANT_BOOL, VT_BOOL, bDTX))                                                          \
    METHOD(36, ConvertToMp4, VARIANT_BOOL, VT_BOOL, (LONG, VT_I4, nSamplesPerSec),                 \
           (short, VT_I2, nChannels), (LONG, VT_I4, nQuality))                                     \
    PROPERTY(31, PlayLoop, VARIANT_BOOL, VT_BOOL)                                                  \
    METHOD(33, CanDecodeWma, VARIANT_BOOL, VT_BOOL)                                                \
    METHOD(34, CanEncodeWma, VARIANT_BOOL, VT_BOOL)                                                \
    METHOD(35, CanEncodeMmf, VARIANT_BOOL, VT_BOOL)                                                \
    /* Position of the running playback in ms; 0 when nothing plays. */                            \
    METHOD(37, GetPlayPosition, LONG, VT_I4)                                                       \
    /* Ignored below SelectionBegin; otherwise where the next (and, when a */                      \
    /* playback runs, the current) pass plays from. */                                             \
    METHOD(38, SetPlayPosition, void, VT_EMPTY, (LONG, VT_I4, nTimeMSec))

// DRELVOX_VARNELLE_EVENTS(EVENT): EVENT(id, Name) or EVENT(id, Name,
// parameter) for an event with one long parameter.
#define DRELVOX_VARNELLE_EVENTS(EVENT)                                                             \
    EVENT(1, OnConvertBegin)                                                                       \
    EVENT(2, OnConvertEnd)                                                                         \
    EVENT(3, OnConvertProgress, nPercentDone)                                                      \
    EVENT(4, OnPlayBegin)                                                                          \
    EVENT(5, OnPlayEnd)                                                                            \
    EVENT(6, OnPlayPosition, nTimeMSec)

// DRELVOX_EACH_PARAMETER(F, parameters...): F(CType, VarType, name) for each
// parameter of a METHOD row, comma-separated (up to four).
#define DRELVOX_EACH_PARAMETER(F, ...)                                                             \
    DRELVOX_EACH_PARAMETER_N(DRELVOX_PARAMETER_COUNT(__VA_ARGS__), F __VA_OPT__(, ) __VA_ARGS__)
#define DRELVOX_PARAMETER_COUNT(...)                                                               \
    DRELVOX_PARAMETER_PICK(__VA_ARGS__ __VA_OPT__(, ) 4, 3, 2, 1, 0)
#define DRELVOX_PARAMETER_PICK(_1, _2, _3, _4, count, ...) count
#define DRELVOX_EACH_PARAMETER_N(count, ...) DRELVOX_EACH_PARAMETER_JOIN(count)(__VA_ARGS__)
#define DRELVOX_EACH_PARAMETER_JOIN(count) DRELVOX_EACH_PARAMETER_##count
#define DRELVOX_EACH_PARAMETER_0(F)
#define DRELVOX_EACH_PARAMETER_1(F, a) F a
#define DRELVOX_EACH_PARAMETER_2(F, a, b) F a, F b
#define DRELVOX_EACH_PARAMETER_3(F, a, b, c) F a, F b, F c
#define DRELVOX_EACH_PARAMETER_4(F, a, b, c, d) F a, F b, F c, F d

// What a parameter expands to in a declaration, a call, the member table.
#define DRELVOX_PARAMETER_DECLARATION(type, vartype, name) type name
#define DRELVOX_PARAMETER_NAME(type, vartype, name) name
#define DRELVOX_PARAMETER_VARTYPE(type, vartype, name) vartype
#define DRELVOX_PARAMETER_TEXT(type, vartype, name) #name
