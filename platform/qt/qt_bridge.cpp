// Drains the user-interface thread's queue from Qt's event loop. A worker that queues a message while
// the thread sleeps posts one custom event (never more than one outstanding); posted events are also
// delivered inside the nested loops of modal dialogs, so sends are served there too.
#include "platform/qt_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <chrono>

#include "platform/window.h"

namespace platform {
namespace {

// How long one wake-up may serve a continuous stream before Qt gets the thread back for its own events.
constexpr auto kSliceBudget = std::chrono::microseconds(5000);

QEvent::Type BridgeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

constexpr const char* kName = "qvm-queue-bridge";

class QueueBridge : public QObject {
 public:
  explicit QueueBridge(QObject* parent) : QObject(parent) {
    setObjectName(kName);
    queue::SetWakeHandler([this] { Wake(); });
    Wake();  // serve whatever was queued before the bridge existed
  }
  ~QueueBridge() override { queue::SetWakeHandler({}); }

  bool event(QEvent* e) override {
    if (e->type() != BridgeEventType()) return QObject::event(e);
    queued_.store(false, std::memory_order_seq_cst);
    queue::ServeFromEventLoop(kSliceBudget);
    if (auto code = queue::TakeQuitRequest()) QCoreApplication::exit(*code);
    return true;
  }

 private:
  // Called from any thread (under the queue's wake lock, so never after the destructor has run).
  void Wake() {
    if (!queued_.exchange(true, std::memory_order_seq_cst))
      QCoreApplication::postEvent(this, new QEvent(BridgeEventType()));
  }

  std::atomic<bool> queued_{false};
};

}  // namespace

void InstallQtBridge() {
  auto* app = QCoreApplication::instance();
  if (!app || app->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
  new QueueBridge(app);  // owned by the application object
}

}  // namespace platform
