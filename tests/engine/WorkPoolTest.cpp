// The work pool when the system will not start all its threads: it works with those it got,
// and otherwise its error reaches the caller with every thread started joined, instead of
// ending the program.
#include "engine/runtime/WorkPool.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum TFailure { fnNoThread, fnNoMemory };

// Starts Allowed threads, then fails as the system would.
TWorkPool::TThreadStarter StarterOf(unsigned Allowed, TFailure Failure, unsigned &Started)
{
    return [Allowed, Failure, &Started](std::function<void()> Body) {
        if (Started == Allowed) {
            if (Failure == fnNoMemory)
                throw std::bad_alloc();
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        ++Started;
        return std::thread(std::move(Body));
    };
}

TEST(WorkPool, WorksWithTheThreadsTheSystemGave)
{
    for (const unsigned allowed : {4u, 3u, 1u}) {
        SCOPED_TRACE(std::to_string(allowed) + " of 4 threads");
        unsigned started = 0;
        TWorkPool pool(4, StarterOf(allowed, fnNoThread, started));
        EXPECT_EQ(pool.Threads(), allowed);
        std::vector<std::future<int>> results;
        for (int i = 0; i < 40; ++i)
            results.push_back(pool.Run([i] {
                if (i == 7)
                    throw std::runtime_error("job 7 failed");
                return i * i;
            }));
        for (int i = 0; i < 40; ++i) {
            if (i == 7)
                EXPECT_THROW(results[i].get(), std::runtime_error);
            else
                EXPECT_EQ(results[i].get(), i * i);
        }
    }
}

TEST(WorkPool, FailureThatLeavesNoPoolReachesTheCaller)
{
    struct TCase
    {
        unsigned Allowed;
        TFailure Failure;
    };
    for (const TCase c : {TCase{0, fnNoThread}, TCase{0, fnNoMemory}, TCase{2, fnNoMemory}}) {
        SCOPED_TRACE(std::to_string(c.Allowed) + " started");
        unsigned started = 0;
        const auto make = [&] { TWorkPool pool(4, StarterOf(c.Allowed, c.Failure, started)); };
        if (c.Failure == fnNoThread)
            EXPECT_THROW(make(), std::system_error);
        else
            EXPECT_THROW(make(), std::bad_alloc);
        EXPECT_EQ(started, c.Allowed);
    }
}

} // namespace
