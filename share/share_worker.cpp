/*
 * Two threads step the engine until a shared flag stops them; news from either goes through Wake,
 * where one atomic exchange lets a single call past.
 */
#include "share/share_worker.h"

#include <utility>

#include "share/share_engine.h"

TShareWorker::TShareWorker(ShareEngine& engine, std::function<void()> wake)
    : engine(engine),
      wake(std::move(wake)),
      link([this] {
          while (!stopping.load()) {
              if (this->engine.RunPublishStep(LinkWaitMs)) {
                  Wake();
              }
          }
      }),
      reader([this] {
          while (!stopping.load()) {
              if (this->engine.RunReadStep(ReadBlockMs)) {
                  Wake();
              }
          }
      }) {}

TShareWorker::~TShareWorker() {
    // Set before StopNetwork, so that a step it cuts short finds its loop's condition false.
    stopping.store(true);
    engine.StopNetwork();
    link.join();
    reader.join();
}

void TShareWorker::Wake() {
    if (!wakePending.exchange(true)) {
        wake();
    }
}
