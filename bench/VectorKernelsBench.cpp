// Throughput of the hot vector kernels at the generic level against the best
// level this processor supports, with the speed-up printed per kernel.
//
//   build/bench/VectorKernelsBench [--benchmark_filter=...]
#include "engines/base/VectorKernels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// Every kernel is registered with these three lengths as its argument.
constexpr int kSizes[] = { 256, 1024, 4096 };

// These names are used both to register benchmarks and to look them up in printRatios, so the two
// must agree, and an unlisted level prints as "?".
const char* levelName(int level)
{
    switch (level)
    {
        case 0: return "generic";
        case 3: return "SSE2";
        case 4: return "SSE3";
        case 5: return "SSE4.2";
        case 6: return "AVX";
        default: return "?";
    }
}

// Zero-initialised first, then filled with the kernels chosen for that level.
VectorKernelTable tableFor(int level)
{
    VectorKernelTable t {};
    vtlFillKernelsForLevel(level, t);
    return t;
}

// A fixed seed gives every run and level the same data, uniform in [-1, 1).
std::vector<float> randomFloats(size_t n, unsigned start)
{
    std::mt19937 rng(start);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

using Kernel = void (*)(benchmark::State&, const VectorKernelTable&);

void benchMul(benchmark::State& state, const VectorKernelTable& t)
{
    const int n = static_cast<int>(state.range(0));
    auto dst = randomFloats(static_cast<size_t>(n), 1), src = randomFloats(static_cast<size_t>(n), 2);
    for (auto _ : state)
    {
        t.mul(dst.data(), src.data(), n);
        t.mul(dst.data(), src.data(), n); // keeps values bounded (|x| <= 1)
        benchmark::ClobberMemory();
    }
    // The count of items processed includes both multiplies of each iteration.
    state.SetItemsProcessed(2 * state.iterations() * n);
}

void benchAddProduct(benchmark::State& state, const VectorKernelTable& t)
{
    const int n = static_cast<int>(state.range(0));
    auto dst = randomFloats(static_cast<size_t>(n), 1), a = randomFloats(static_cast<size_t>(n), 2),
         b = randomFloats(static_cast<size_t>(n), 3);
    for (auto _ : state)
    {
        t.addProduct(dst.data(), a.data(), b.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void benchMagnitude(benchmark::State& state, const VectorKernelTable& t)
{
    const int n = static_cast<int>(state.range(0));
    // 2n floats are read as n complex values, and n results are written.
    auto src = randomFloats(2 * static_cast<size_t>(n), 1);
    std::vector<float> dst(static_cast<size_t>(n));
    for (auto _ : state)
    {
        t.magnitude(dst.data(), reinterpret_cast<const VtlComplex*>(src.data()), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void benchPhase(benchmark::State& state, const VectorKernelTable& t)
{
    const int n = static_cast<int>(state.range(0));
    auto src = randomFloats(2 * static_cast<size_t>(n), 1);
    std::vector<float> dst(static_cast<size_t>(n));
    for (auto _ : state)
    {
        t.phase(dst.data(), reinterpret_cast<const VtlComplex*>(src.data()), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void benchMaxIndex(benchmark::State& state, const VectorKernelTable& t)
{
    const int n = static_cast<int>(state.range(0));
    auto src = randomFloats(static_cast<size_t>(n), 1);
    // The outputs are passed to DoNotOptimize because this kernel writes nothing through memory
    // that ClobberMemory could keep alive.
    float value = 0;
    int index = 0;
    for (auto _ : state)
    {
        t.maxIndex(src.data(), &value, &index, n);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Collects every run's time so the speed-ups can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Console output is kept, and each successful run's adjusted real time is stored under its
    // full name, e.g. "mul/AVX/1024", while failed runs are left out.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }

    // Looks up names built the same way they were registered, and any pair that is missing,
    // whether filtered out or failed, or that has zero time, is left out, and a value above 1x
    // means the optimised level ran faster.
    void printRatios(const std::vector<std::string>& kernels, int best) const
    {
        std::printf("\nSpeed-up of %s over generic (generic time / %s time):\n", levelName(best), levelName(best));
        for (const std::string& k : kernels)
            for (int n : kSizes)
            {
                const std::string suffix = "/" + std::to_string(n);
                const auto g = times.find(k + "/generic" + suffix);
                const auto b = times.find(k + "/" + levelName(best) + suffix);
                if (g != times.end() && b != times.end() && b->second > 0)
                    std::printf("  %-12s n=%-5d %6.2fx\n", k.c_str(), n, g->second / b->second);
            }
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main(int argc, char** argv)
{
    // The best level is taken from the features this processor reports.
    const int best = vtlBestLevelFor(vtlReadCpuFeatures());
    // Static, so the tables outlive everything, including the registered lambdas that hold
    // pointers to them.
    static const VectorKernelTable generic = tableFor(0);
    static const VectorKernelTable optimised = tableFor(best);

    const std::pair<const char*, Kernel> kernels[] = {
        { "mul", &benchMul },
        { "addProduct", &benchAddProduct },
        { "magnitude", &benchMagnitude },
        { "phase", &benchPhase },
        { "maxIndex", &benchMaxIndex },
    };
    std::vector<std::string> names;
    for (const auto& [name, fn] : kernels)
    {
        names.emplace_back(name);
        for (int level : { 0, best })
        {
            const VectorKernelTable* table = level == 0 ? &generic : &optimised;
            // A copy of the function pointer, so the lambda captures a plain value.
            const Kernel k = fn;
            auto* b = benchmark::RegisterBenchmark((std::string(name) + "/" + levelName(level)).c_str(),
                                                  [k, table](benchmark::State& s) { k(s, *table); });
            for (int n : kSizes)
                b->Arg(n);
            // With no better level than generic, registration stops after the generic entry,
            // avoiding a second benchmark under the same name, and no ratios are printed.
            if (best == 0)
                break;
        }
    }

    // Runs after registration so that flags such as --benchmark_filter apply to the benchmarks
    // already registered.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (best != 0)
        reporter.printRatios(names, best);
    benchmark::Shutdown();
    return 0;
}
