/*
 * Checks a configuration store that helpers share through their call id and group. A helper writes
 * values, and subscribers of the same call, group and key hear of them on another thread. Tests
 * therefore call WaitForDeliveries before they read what a callback has left behind. The last two
 * tests fix what destroying a helper means for a callback that is running or queued.
 */
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <ozu/config_store.h>
#include <zu/threading.h>

namespace ozuStore {
namespace {

constexpr auto kGroup = OzuConfigGroup::Network;

void Write(OzuConfigHelper& store, const std::string& key, const std::string& text) {
  store.SetOzuConfig(key, ConfigData(text), kGroup, false, false);
}

TEST(ConfigStore, KeepsCallsAndGroupsApart) {
  OzuConfigHelper first(1), second(2);
  Write(first, "key", "value");
  SetFeatureToggle(1, OzuFeatureToggleID::EstimatorInitialKbps, ConfigData("900"));

  EXPECT_EQ(first.GetOzuConfig("key", kGroup).ToString(), "value");
  EXPECT_FALSE(first.GetOzuConfig("key", OzuConfigGroup::Metrics).IsValid());
  EXPECT_FALSE(second.GetOzuConfig("key", kGroup).IsValid());
  EXPECT_FALSE(second.HaveFeatureToggle(OzuFeatureToggleID::EstimatorInitialKbps));

  // The helper now looks at call 1: it sees that call's toggle, and its removal below takes the
  // key away from first too.
  second.SetCallId(1);
  EXPECT_EQ(second.GetFeatureToggle(OzuFeatureToggleID::EstimatorInitialKbps).ToUint32(), 900U);
  second.RemoveOzuConfig("key", kGroup);
  EXPECT_FALSE(first.GetOzuConfig("key", kGroup).IsValid());
}

TEST(ConfigStore, TellsASubscriberOfTheStoredValueAndOfEachWriteInOrder) {
  OzuConfigHelper host(1), otherCall(2), subscriber(1);
  Write(host, "key", "stored");
  std::vector<std::string> heard;
  const auto testThread = std::this_thread::get_id();
  subscriber.SubscribeConfig(
      "key",
      [&](const OzuConfigEvent& event) {
        EXPECT_NE(std::this_thread::get_id(), testThread);
        heard.push_back(event.value.ToString());
        // Writing from inside a callback must not deadlock, so no lock that a write needs may be
        // held during delivery.
        Write(subscriber, "echo", heard.back());
      },
      kGroup, nullptr, true);

  Write(host, "key", "first");
  Write(host, "other key", "unheard");
  Write(otherCall, "key", "unheard");
  Write(host, "key", "second");
  WaitForDeliveries();

  EXPECT_THAT(heard, testing::ElementsAre("stored", "first", "second"));
  EXPECT_EQ(host.GetOzuConfig("echo", kGroup).ToString(), "second");
}

TEST(ConfigStore, DestroyingAHelperWaitsForItsCallback) {
  OzuConfigHelper host(1);
  std::optional<OzuConfigHelper> subscriber(1);
  ThreadWaiter entered;
  int running = 0;
  int finished = 0;
  subscriber->SubscribeConfig(
      "key",
      [&](const OzuConfigEvent&) {
        ++running;
        entered.Signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++finished;
      },
      kGroup, nullptr, true);
  Write(host, "key", "first");
  // Makes certain that the callback is running when the helper is destroyed; the sleep then keeps
  // it busy, so finished is 1 only if the destructor waits.
  entered.Wait();

  subscriber.reset();
  EXPECT_EQ(finished, 1);
  Write(host, "key", "second");
  WaitForDeliveries();
  EXPECT_EQ(running, 1);
}

TEST(ConfigStore, ACallbackMayDestroyItsHelperAndThenHearsNothingThatWasQueued) {
  OzuConfigHelper host(1);
  std::optional<OzuConfigHelper> subscriber(1);
  int heard = 0;
  subscriber->SubscribeConfig(
      "key",
      [&](const OzuConfigEvent&) {
        Write(host, "key", "queued");
        // Destroyed on the delivering thread, the helper must not wait for the callback it is in,
        // and the callable must stay alive until it returns. The value queued just before must be
        // dropped.
        subscriber.reset();
        ++heard;
      },
      kGroup, nullptr, true);
  Write(host, "key", "first");
  WaitForDeliveries();
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace ozuStore
