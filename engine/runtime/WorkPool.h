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
    // Starts a thread that runs Body; throws std::system_error when the system gives none.
    using TThreadStarter = std::function<std::thread(std::function<void()> Body)>;

    // Starts Threads threads with Start. When the system runs out of threads the pool works with
    // those it got; with none at all the std::system_error goes to the caller.
    explicit TWorkPool(unsigned Threads, const TThreadStarter &Start = StartThread);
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
    static std::thread StartThread(std::function<void()> Body);
    void Push(std::function<void()> Job);
    void Work();
    // Lets the threads finish the jobs handed over and joins them.
    void Stop() noexcept;

    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FReady;
    std::deque<std::function<void()>> FJobs;
    bool FStopping = false;
};
