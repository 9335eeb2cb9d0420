/*
 * Runs posted jobs on a fixed set of threads that share one io_context. The constructor starts the
 * threads, the start operations queue a functor or a copy of a runner, and Shutdown either drains
 * or stops the service before it joins the threads.
 */
#include "engine/work/AsioWorkManager.h"

#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "engine/work/SimpleWorkRunner.h"
#include "engine/work/WorkflowRunner.h"

namespace pmx {

struct AsioWorkManager::Impl {
    boost::asio::io_context service;
    // Without this guard run() would return as soon as the queue was empty, and the threads could
    // end before the first job arrived.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepAlive =
        boost::asio::make_work_guard(service);
    std::vector<std::thread> threads;

    void JoinAll() {
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }

    void Run() {
        for (;;) {
            try {
                // After a job's exception run() may be called again without restarting the
                // io_context; a normal return means it was stopped or has run out of work.
                service.run();
                return;
            } catch (...) {
                // A job's exception must not take its pool thread down; keep serving.
            }
        }
    }
};

AsioWorkManager::AsioWorkManager(std::size_t threadCount, bool finish)
    : AsioWorkManager(threadCount, finish,
                      [](std::function<void()> body) { return std::thread(std::move(body)); }) {}

AsioWorkManager::AsioWorkManager(std::size_t threadCount, bool finish,
                                 const ThreadStarter& startThread)
    : threadCount_(threadCount), finish_(finish), impl_(std::make_unique<Impl>()) {
    // Reserving first means push_back need not allocate, and so cannot fail, while it holds a
    // thread already started.
    impl_->threads.reserve(threadCount);
    try {
        for (std::size_t i = 0; i < threadCount; ++i) {
            impl_->threads.push_back(startThread([impl = impl_.get()] { impl->Run(); }));
        }
    } catch (...) {
        // Joinable threads left to their destructors would end the process.
        impl_->service.stop();
        impl_->JoinAll();
        throw;
    }
}

AsioWorkManager::~AsioWorkManager() { Shutdown(); }

void AsioWorkManager::Shutdown() {
    if (finish_) {
        // With the guard gone, run() returns once no job is queued or running, so jobs posted by
        // jobs still count.
        impl_->keepAlive.reset();
    } else {
        impl_->service.stop();
    }
    impl_->JoinAll();
}

void AsioWorkManager::StartFunctor(std::function<void()> functor) {
    boost::asio::post(impl_->service, std::move(functor));
}

void AsioWorkManager::StartSimpleWorkRunner(const SimpleWorkRunner& runner) {
    boost::asio::post(impl_->service, runner);
}

void AsioWorkManager::StartWorkflowRunner(const WorkflowRunner& runner) {
    boost::asio::post(impl_->service, runner);
}

}  // namespace pmx
