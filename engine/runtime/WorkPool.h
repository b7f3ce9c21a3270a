// TWorkPool: a few threads that run the jobs handed to them, in the order given: files and
// pieces of files are compressed on them while the caller's thread writes the archive.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TWorkPool
{
public:
    explicit TWorkPool(unsigned Threads);
    ~TWorkPool();
    TWorkPool(const TWorkPool &) = delete;
    TWorkPool &operator=(const TWorkPool &) = delete;

    unsigned Threads() const { return static_cast<unsigned>(FThreads.size()); }

    // Runs Job on a worker; the future gives its result or rethrows what it threw.
    template <typename TJob> auto Run(TJob Job) -> std::future<decltype(Job())>
    {
        auto task = std::make_shared<std::packaged_task<decltype(Job())()>>(std::move(Job));
        std::future<decltype(Job())> result = task->get_future();
        Push([task] { (*task)(); });
        return result;
    }

    // The number of threads compression uses by default: one per core.
    static unsigned DefaultThreads();

private:
    void Push(std::function<void()> Job);
    void Work();

    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FReady;
    std::deque<std::function<void()>> FJobs;
    bool FStopping = false;
};
