/*
 * Single-writer, multi-reader ring: each reader keeps its own count of samples written but not yet
 * read. Write raises every count and Read lowers one. The largest count bounds what the producer
 * may write.
 */
#include "framework/SBuffer.h"

int32_t RingCapacityFor(int32_t request) {
    // A request of 3000 gives 4096, and 4096 stays 4096.
    if (request <= 0)
        return 2048;
    int32_t capacity = 1;
    while (capacity < request)
        capacity <<= 1;
    return capacity;
}

void SBuffer::Reset() {
    SBufferBase::Reset();
    capacity = RingCapacityFor(capacity);
    data = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(capacity));
    mask = static_cast<uint32_t>(capacity - 1);
}

int32_t SBuffer::GetFree() const {
    auto slowest = readers.find(slowestReader);
    // With no reader registered, the whole ring is free.
    return capacity - (slowest == readers.end() ? 0 : slowest->second);
}

int32_t SBuffer::Write(int32_t n) {
    int32_t start = writePos;
    writePos = Wrap(writePos + n);
    for (auto& entry : readers)
        entry.second += n;
    return start;
}

int32_t SBuffer::GetAvailable(const SBlock* reader) const {
    auto entry = readers.find(reader);
    return entry == readers.end() ? 0 : entry->second;
}

int32_t SBuffer::Read(int32_t n, const SBlock* reader) {
    auto entry = readers.find(reader);
    if (entry == readers.end())
        return Wrap(writePos);
    // A reader's unread samples end at writePos, so they start that many samples behind it.
    int32_t start = Wrap(writePos - entry->second);
    entry->second -= n;
    // Only the slowest reader's read can change which reader is slowest. Ties keep the first key:
    // with counts 100 and 300, the 300 reading 250 leaves the 100 slowest.
    if (reader == slowestReader) {
        const SBlock* slowest = nullptr;
        int32_t largest = 0;
        for (const auto& [candidate, unread] : readers) {
            if (slowest == nullptr || unread > largest) {
                slowest = candidate;
                largest = unread;
            }
        }
        slowestReader = slowest;
    }
    return start;
}

void SBuffer::AddReader(const SBlock* reader) {
    readers[reader] = 0;
    slowestReader = reader;
}
