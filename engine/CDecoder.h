#pragma once
#include <string>

#include "engine/FileStream.h"
#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "framework/WaveFormat.h"

// Base of every decoder block: the input file, its PCM format, the outputs.
class CDecoder : public SBlock {
public:
    std::string fileName;
    FileStream file;
    WAVEFORMATEX format{};
    SBuffer* outLeft = nullptr;
    SBuffer* outRight = nullptr; // null for mono

    explicit CDecoder(const char* inputName) : fileName(inputName ? inputName : "") {}

    void Reset() override;

    // Opens fileName for reading; code 1 when that fails, 0 otherwise.
    virtual bool Open();
    virtual int GetProgress() = 0;
    // Whole input in milliseconds; opens the input itself when needed.
    virtual int GetDuration() = 0;

protected:
    // Records the failure code and reports false.
    static bool Fail(int code);
    bool IsStereo() const { return format.nChannels == 2; }
};
