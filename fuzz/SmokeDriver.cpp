// A short, unguided run of a fuzz harness for builds without libFuzzer (the
// test builds, with gcc): every seed, then mutated seeds for a few seconds.
//   fuzz_smoke_<name> SECONDS SEED_FILE...
// Mutations under a fixed seed (bit flips, overwritten and inserted bytes,
// cuts, spliced pieces of another seed) so that a failure repeats; the
// input that failed is written to smoke-failure.<pid> before the harness
// runs it, for replay with the real harness.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadSeed(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Mutate(Bytes& input, const std::vector<Bytes>& seeds, std::mt19937& random) {
    auto below = [&](size_t n) {
        return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const int edits = 1 + static_cast<int>(below(8));
    for (int e = 0; e < edits; ++e) {
        switch (below(6)) {
        case 0: // flip a bit
            if (!input.empty())
                input[below(input.size())] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1: // an interesting byte
            if (!input.empty()) {
                static const uint8_t values[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe};
                input[below(input.size())] = values[below(sizeof values)];
            }
            break;
        case 2: // cut the tail
            input.resize(below(input.size() + 1));
            break;
        case 3: // insert random bytes
        {
            const size_t at = below(input.size() + 1);
            Bytes more(1 + below(16));
            for (uint8_t& b : more)
                b = static_cast<uint8_t>(below(256));
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
            break;
        }
        case 4: // a large length field
            if (input.size() >= 4) {
                const size_t at = below(input.size() - 3);
                input[at] = input[at + 1] = input[at + 2] = input[at + 3] = 0xff;
            }
            break;
        default: // splice in a piece of another seed
        {
            const Bytes& other = seeds[below(seeds.size())];
            if (other.empty())
                break;
            const size_t from = below(other.size());
            const size_t length = 1 + below(std::min<size_t>(other.size() - from, 512));
            const size_t at = below(input.size() + 1);
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                         other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + length));
        }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS SEED_FILE...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    std::vector<Bytes> seeds;
    for (int i = 2; i < argc; ++i)
        seeds.push_back(ReadSeed(argv[i]));
    if (seeds.empty())
        seeds.emplace_back();
    const std::string failure = "smoke-failure." + std::to_string(getpid());
    auto run = [&](const Bytes& input) {
        {
            std::ofstream keep(failure, std::ios::binary | std::ios::trunc);
            keep.write(reinterpret_cast<const char*>(input.data()),
                       static_cast<std::streamsize>(input.size()));
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    };
    long executions = 0;
    for (const Bytes& seed : seeds) {
        run(seed);
        ++executions;
    }
    std::mt19937 random(20261213);
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        Bytes input = seeds[std::uniform_int_distribution<size_t>(0, seeds.size() - 1)(random)];
        Mutate(input, seeds, random);
        run(input);
        ++executions;
    }
    std::remove(failure.c_str());
    std::printf("%ld executions, no failure\n", executions);
    return 0;
}
