#include "share/share_worker.h"

#include <utility>

#include "share/share_engine.h"

TShareWorker::TShareWorker(ShareEngine& engine, std::function<void()> wake)
    : engine(engine), wake(std::move(wake)), thread([this] { Run(); }) {}

TShareWorker::~TShareWorker() {
    stopping.store(true);
    engine.StopNetwork();
    thread.join();
}

void TShareWorker::Run() {
    while (!stopping.load()) {
        if (engine.RunNetworkStep(StepWaitMs) && !wakePending.exchange(true)) {
            wake();
        }
    }
}
