#pragma once
#include <memory>

#include "framework/SBufferBase.h"

// Planar float ring. The producer keeps writes within GetFree() and each
// consumer keeps reads within its GetAvailable(); the ring does not check.
class SBuffer : public SBufferBase {
  public:
    const SBlock* slowestReader = nullptr;
    uint32_t mask = 0;
    std::unique_ptr<float[]> data;

    explicit SBuffer(int32_t capacityRequest = 4096) { capacity = capacityRequest; }

    int32_t Wrap(int32_t index) const override { return index & static_cast<int32_t>(mask); }
    void Reset() override;

    int32_t GetFree() const;
    int32_t Write(int32_t n);
    int32_t GetAvailable(const SBlock* reader) const;
    int32_t Read(int32_t n, const SBlock* reader);
    void AddReader(const SBlock* reader);
};

// Smallest power of two not below the request; 0 asks for the default 2048.
int32_t RingCapacityFor(int32_t request);
