/*
 * Keeps configuration values and toggles per call in one shared store, which the helpers reach
 * with their call id. A write changes the map and queues a delivery for each matching
 * subscription, all under one mutex. A single service thread takes the deliveries in order and
 * runs the callbacks with the mutex released, so a callback may use the store itself. Destroying a
 * helper ends its subscriptions and waits for a callback of its own that is still running on that
 * thread.
 */
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <ozu/config_store.h>
#include <zu/result.h>

#include "system.h"

namespace ozuStore {
namespace {

template <typename Map, typename Key>
ConfigData ValueIn(const Map& map, const Key& key) {
  // Answers a copy, which stays valid after the caller releases the lock.
  const auto found = map.find(key);
  return found != map.end() ? found->second : ConfigData();
}

/// The values and toggles of all calls, and the thread that tells subscribers of changes.
class Store {
 public:
  static Store& Instance() {
    // Never deleted, since the delivery thread does not end and helpers may be destroyed late in
    // the program's exit.
    static auto* store = new Store;
    return *store;
  }

  ConfigData Read(uint32_t callId, OzuConfigGroup group, const std::string& key) {
    const std::lock_guard lock(m_mutex);
    return ValueIn(m_values, ValueKey{callId, group, key});
  }

  /// A value that is not valid removes the key.
  void Write(uint32_t callId, const OzuConfigEvent& change) {
    const std::lock_guard lock(m_mutex);
    const ValueKey key{callId, change.group, change.key};
    if (change.value.IsValid()) {
      // Writing an equal value again still notifies the subscribers.
      m_values[key] = change.value;
    } else if (m_values.erase(key) == 0) {
      // The key was not there, so nothing changed and nobody is told.
      return;
    }
    for (const auto& [owner, subscription] : m_subscriptions) {
      // Matches the owner's present call id, so subscriptions follow a helper through SetCallId.
      // The owner is still alive here because its destructor unsubscribes under this mutex.
      if (owner->GetCallId() == callId && subscription.group == change.group &&
          subscription.key == change.key) {
        Enqueue({owner, subscription.callback, change});
      }
    }
  }

  uint64_t Subscribe(const OzuConfigHelper* owner, OzuConfigGroup group, const std::string& key,
                     OzuConfigCallback callback, bool deliverStored) {
    // Shared between the subscription and its queued deliveries, so neither has to copy the
    // callback.
    const auto shared = std::make_shared<OzuConfigCallback>(std::move(callback));
    const std::lock_guard lock(m_mutex);
    m_subscriptions.emplace(owner, Subscription{group, key, shared});
    const ConfigData stored = ValueIn(m_values, ValueKey{owner->GetCallId(), group, key});
    // Queued under the lock that registered the subscription, so no later write can get ahead of
    // the stored value.
    if (deliverStored && stored.IsValid()) Enqueue({owner, shared, {key, group, stored}});
    return ++m_lastSubscriptionId;
  }

  // On return no callback of this owner is queued or running, except the one that made this call,
  // if any.
  void UnsubscribeAll(const OzuConfigHelper* owner) {
    // Declared before the lock, because a callback's destructor is the subscriber's code too.
    std::vector<Subscriptions::node_type> ended;
    std::unique_lock lock(m_mutex);
    // Repeats after each wait, because the callback that was running may have subscribed again.
    while (true) {
      while (auto node = m_subscriptions.extract(owner)) ended.push_back(std::move(node));
      // `ended` still holds these callbacks, so none is destroyed under the lock.
      std::erase_if(m_queue, [&](const Delivery& delivery) { return delivery.owner == owner; });
      // Dropping deliveries may have emptied the queue, which WaitForDeliveries waits for.
      m_progress.notify_all();
      // On the delivery thread the running callback is the caller itself, and waiting for it would
      // never end.
      if (m_deliveringTo != owner || std::this_thread::get_id() == m_thread) return;
      m_progress.wait(lock);
    }
  }

  ConfigData ReadToggle(uint32_t callId, OzuFeatureToggleID id) {
    const std::lock_guard lock(m_mutex);
    return ValueIn(m_toggles, std::pair(callId, id));
  }

  void WriteToggle(uint32_t callId, OzuFeatureToggleID id, const ConfigData& value) {
    const std::lock_guard lock(m_mutex);
    m_toggles[{callId, id}] = value;
  }

  void WaitForDeliveries() {
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough, as a delivery leaves it before its callback runs. For the same
    // reason a callback must not call this.
    m_progress.wait(lock, [this] { return m_queue.empty() && m_deliveringTo == nullptr; });
  }

  // Subscriptions stay, and their callbacks are not told.
  void Clear() {
    const std::lock_guard lock(m_mutex);
    m_values.clear();
    m_toggles.clear();
  }

 private:
  using ValueKey = std::tuple<uint32_t, OzuConfigGroup, std::string>;

  struct Subscription {
    OzuConfigGroup group;
    std::string key;
    std::shared_ptr<OzuConfigCallback> callback;
  };
  using Subscriptions = std::multimap<const OzuConfigHelper*, Subscription>;

  struct Delivery {
    // Only compared, never dereferenced.
    const OzuConfigHelper* owner;
    std::shared_ptr<OzuConfigCallback> callback;
    OzuConfigEvent event;
  };

  // The caller must hold m_mutex.
  void Enqueue(Delivery delivery) {
    // The thread starts with the first delivery. Run begins by taking the mutex, so m_thread is
    // set before any callback runs.
    if (m_thread == std::thread::id()) m_thread = zu::StartServiceThread([this] { Run(); });
    m_queue.push_back(std::move(delivery));
    m_wake.notify_one();
  }

  [[noreturn]] void Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
      m_wake.wait(lock, [this] { return !m_queue.empty(); });
      Delivery delivery = std::move(m_queue.front());
      m_queue.pop_front();
      // Set before unlocking, so that UnsubscribeAll can see the call under way.
      m_deliveringTo = delivery.owner;

      lock.unlock();
      (*delivery.callback)(delivery.event);
      // May destroy the callback, which is the subscriber's code. It therefore happens unlocked,
      // and before m_deliveringTo is cleared, so that UnsubscribeAll waits for it too.
      delivery.callback.reset();
      lock.lock();

      m_deliveringTo = nullptr;
      m_progress.notify_all();
    }
  }

  // Guards all the members below.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Signals that a call has ended or that deliveries were dropped.
  std::condition_variable m_progress;
  std::thread::id m_thread;

  std::map<ValueKey, ConfigData> m_values;
  std::map<std::pair<uint32_t, OzuFeatureToggleID>, ConfigData> m_toggles;
  Subscriptions m_subscriptions;
  uint64_t m_lastSubscriptionId = 0;
  std::deque<Delivery> m_queue;
  const OzuConfigHelper* m_deliveringTo = nullptr;
};

}  // namespace

OzuConfigHelper::OzuConfigHelper(uint32_t callId) : m_callId(callId) {}

OzuConfigHelper::~OzuConfigHelper() { Store::Instance().UnsubscribeAll(this); }

uint32_t OzuConfigHelper::GetCallId() const { return m_callId; }

int32_t OzuConfigHelper::SetCallId(uint32_t callId) {
  m_callId = callId;
  return ZU_OK;
}

ConfigData OzuConfigHelper::GetOzuConfig(const std::string& key, OzuConfigGroup group) const {
  return Store::Instance().Read(m_callId, group, key);
}

int32_t OzuConfigHelper::SetOzuConfig(const std::string& key, const ConfigData& value,
                                      OzuConfigGroup group, bool /*persist*/, bool /*silent*/) {
  // Refused here because Write would take it for a removal.
  if (!value.IsValid()) return ZU_ERROR_FAILURE;
  Store::Instance().Write(m_callId, {key, group, value});
  return ZU_OK;
}

int32_t OzuConfigHelper::RemoveOzuConfig(const std::string& key, OzuConfigGroup group) {
  // Subscribers receive this invalid value as the sign of the removal.
  Store::Instance().Write(m_callId, {key, group, ConfigData()});
  return ZU_OK;
}

uint64_t OzuConfigHelper::SubscribeConfig(const std::string& key, OzuConfigCallback callback,
                                          OzuConfigGroup group, void* /*thread*/,
                                          bool deliverStored) {
  // Real subscription ids start at 1, so 0 can stand for a refusal.
  if (!callback) return 0;
  return Store::Instance().Subscribe(this, group, key, std::move(callback), deliverStored);
}

bool OzuConfigHelper::HaveFeatureToggle(OzuFeatureToggleID id) const {
  return GetFeatureToggle(id).IsValid();
}

ConfigData OzuConfigHelper::GetFeatureToggle(OzuFeatureToggleID id) const {
  return Store::Instance().ReadToggle(m_callId, id);
}

void SetFeatureToggle(uint32_t callId, OzuFeatureToggleID id, const ConfigData& value) {
  Store::Instance().WriteToggle(callId, id, value);
}

void WaitForDeliveries() { Store::Instance().WaitForDeliveries(); }

void ClearStore() { Store::Instance().Clear(); }

}  // namespace ozuStore
