/*
 * Two SBlock test doubles that can append "name:call" entries to a caller-owned log: MockSource
 * pushes a fixed vector into one output buffer, and MockSink drains one input into a vector. The
 * caller sets the out or in pointer before the framework resets the blocks. The log must outlive
 * both blocks, since their destructors write to it.
 */
#pragma once
// Minimal blocks for driving the framework in tests.
#include <string>
#include <vector>

#include "framework/BlockSteps.h"

namespace fixtures {

// Writes `samples` to one output as fast as the buffer allows, then ends.
class MockSource : public SBlock {
public:
    explicit MockSource(std::vector<float> samples, std::vector<std::string>* log = nullptr,
                        std::string name = "source")
        : samples(std::move(samples)), log(log), name(std::move(name)) {}
    SBuffer* out = nullptr;
    size_t written = 0;
    int32_t maxStep = 1 << 30; // frames per step at most

    void Reset() override {
        // Without an out buffer the state is left as it was, so the block never reports ResetDone.
        if (!out)
            return;
        steps::PrepareOutputs(out, nullptr);
        state = ResetDone;
        Note("reset");
    }
    void Process() override {
        Note("process");
        if (written >= samples.size()) {
            steps::FinishProducer(*this, out, nullptr);
            return;
        }
        // The step is the smallest of what the buffer wants, maxStep and what remains: with 10
        // samples left, maxStep 4 and room for 100, four are written.
        int32_t n = std::min<int32_t>({steps::FramesWanted(out, nullptr), maxStep,
                                       static_cast<int32_t>(samples.size() - written)});
        if (n < 1)
            return;
        steps::WriteSamples(out, samples.data() + written, n);
        written += static_cast<size_t>(n);
    }
    void Finish() override { Note("finish"); }
    ~MockSource() override { Note("destroy"); }

private:
    void Note(const char* what) {
        if (log)
            log->push_back(name + ":" + what);
    }
    std::vector<float> samples;
    std::vector<std::string>* log;
    std::string name;
};

// Reads everything available each step; sink unless told otherwise.
class MockSink : public SBlock {
public:
    explicit MockSink(std::vector<std::string>* log = nullptr, std::string name = "sink")
        : log(log), name(std::move(name)) {
        sink = true;
    }
    SBuffer* in = nullptr;
    std::vector<float> received;
    int32_t maxStep = 1 << 30;
    // Checked only after a step's samples are appended, so received can pass this count by up to
    // one step.
    size_t stopAfter = static_cast<size_t>(-1); // finish early once this many arrived

    void Reset() override {
        SBuffer* none = nullptr;
        if (!steps::ConnectInputs(this, in, none, false))
            return;
        state = ResetDone;
        Note("reset");
    }
    void Process() override {
        Note("process");
        int32_t n = std::min(steps::FramesAvailable(in, nullptr, this), maxStep);
        // Finishes only when nothing is available and the input reports exhaustion; an empty input
        // that is still open just waits.
        if (n < 1) {
            if (steps::InputsExhausted(in, nullptr))
                state = Finished;
            return;
        }
        steps::Consume(in, this, n, [&](int32_t, float x) { received.push_back(x); });
        if (received.size() >= stopAfter)
            state = Finished;
    }
    void Finish() override { Note("finish"); }
    ~MockSink() override { Note("destroy"); }

private:
    void Note(const char* what) {
        if (log)
            log->push_back(name + ":" + what);
    }
    std::vector<std::string>* log;
    std::string name;
};

} // namespace fixtures
