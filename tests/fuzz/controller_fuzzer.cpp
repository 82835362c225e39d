// Any sequence of an engine's operations on both kinds of controller, with any records, demands,
// options and times, through the module's exports alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include <lumo/lumo.h>
#include <zu/clock.h>
#include <zu/trace.h>

#include "support/fake_media_service.h"

namespace lumo {
namespace {

constexpr size_t kServices = 4;

// Turns input bytes into calls on up to four controllers that share one group key and a fixed set
// of services. Step picks one operation at a time, and operations that need a controller do
// nothing while there is none. Nothing enforces a sensible order, so a controller may be fed
// before it is initialised or initialised twice.
class Engine {
 public:
  explicit Engine(FuzzedDataProvider& input) : m_input(input) {
    m_key.nameLength = 4;
    // Copies the four letters without a terminator; nameLength carries the length, and the rest of
    // the key stays zero.
    std::memcpy(m_key.name, "fuzz", 4);
  }

  // A copy would hold the same controller pointers and release each of them a second time.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // This body runs before any member is destroyed, so the controllers let go while the services
  // they may still refer to exist.
  ~Engine() {
    for (IQoSBandwidthController* controller : m_controllers) controller->Release();
  }

  void Step() {
    // Sending and feedback are listed twice and so come up about twice as often as the rest. The
    // choice itself consumes input, which is what brings the loop over the remaining bytes to an
    // end.
    const auto action = m_input.PickValueInArray(
        {&Engine::Create, &Engine::Release, &Engine::Initialize, &Engine::Register,
         &Engine::Unregister, &Engine::PauseOrResume, &Engine::SendData, &Engine::SendData,
         &Engine::Feedback, &Engine::Feedback, &Engine::Tick, &Engine::Query, &Engine::Configure,
         &Engine::SetOption, &Engine::Wait});
    (this->*action)();
  }

 private:
  IQoSBandwidthController* Controller() {
    // With an empty list, size() - 1 would wrap round to a huge index.
    if (m_controllers.empty()) return nullptr;
    return m_controllers[m_input.ConsumeIntegralInRange<size_t>(0, m_controllers.size() - 1)];
  }

  test::FakeMediaService& Service() {
    return m_services[m_input.ConsumeIntegralInRange<size_t>(0, kServices - 1)];
  }

  /// A known service id most of the time, and any number now and then.
  uint32_t ServiceId() {
    return m_input.ConsumeBool() ? Service().id : m_input.ConsumeIntegral<uint32_t>();
  }

  void Create() {
    if (m_controllers.size() == 4) return;
    IQoSBandwidthController* controller = m_input.ConsumeBool()
                                              ? LumoCreateBandwidthController(m_key)
                                              : LumoCreateBandwidthControllerFreshAPI(m_key);
    // Creation may give null. Keeping that out of the list spares the destructor and Controller's
    // callers a second check.
    if (controller != nullptr) m_controllers.push_back(controller);
  }

  void Release() {
    if (m_controllers.empty()) return;
    // The newest controller goes first. Its services stay alive, as they belong to the engine and
    // not to it.
    m_controllers.back()->Release();
    m_controllers.pop_back();
  }

  void Initialize() {
    if (IQoSBandwidthController* controller = Controller()) {
      controller->Initialize(m_input.ConsumeBool(), 0, m_input.ConsumeBool(), m_input.ConsumeBool(),
                             m_input.ConsumeBool());
    }
  }

  void Register() {
    IQoSBandwidthController* controller = Controller();
    if (controller == nullptr) return;
    test::FakeMediaService& service = Service();
    // Braces evaluate from left to right, so the fields take their bytes in the order written. The
    // service may already be registered with some controller, whose view of the demand then
    // changes under it.
    service.demand = {.min = m_input.ConsumeIntegral<uint32_t>(),
                      .required = m_input.ConsumeIntegral<uint32_t>(),
                      .mediaRtp = m_input.ConsumeIntegral<uint32_t>(),
                      .subscribed = m_input.ConsumeIntegral<uint32_t>(),
                      .minMedia = m_input.ConsumeIntegral<uint32_t>(),
                      .boost = m_input.ConsumeIntegral<uint32_t>(),
                      .wantsBoost = m_input.ConsumeBool(),
                      .takesShare = m_input.ConsumeBool()};
    const auto fecPolicy = kovi::Call::FecPolicy::Static(m_input.ConsumeIntegral<uint8_t>(),
                                                         m_input.ConsumeIntegral<uint8_t>());
    kovi::Call::RtxPolicy rtxPolicy{};
    // Raw bytes also reach values outside the named enumerators. When the input runs short, the
    // remaining fields keep their zeros.
    m_input.ConsumeData(&rtxPolicy, sizeof(rtxPolicy));
    controller->RegisterService(&service, &service, &service.id, m_input.ConsumeIntegral<uint8_t>(),
                                m_input.ConsumeBool(), m_input.ConsumeIntegral<uint8_t>(),
                                m_input.ConsumeIntegralInRange<uint8_t>(0, 6),
                                m_input.ConsumeIntegral<uint32_t>(),
                                m_input.ConsumeBool() ? &fecPolicy : nullptr, rtxPolicy);
  }

  void Unregister() {
    if (IQoSBandwidthController* controller = Controller())
      controller->UnregisterService(ServiceId());
  }

  void PauseOrResume() {
    IQoSBandwidthController* controller = Controller();
    if (controller == nullptr) return;
    const uint32_t id = ServiceId();
    if (m_input.ConsumeBool()) {
      controller->PauseService(id);
    } else {
      controller->ResumeService(id);
    }
  }

  void SendData() {
    IQoSBandwidthController* controller = Controller();
    if (controller == nullptr) return;
    const uint32_t id = ServiceId();
    const auto length = m_input.ConsumeIntegral<uint16_t>();
    const auto gapMs = m_input.ConsumeIntegral<uint8_t>();
    // The count is read once, so the loop ends even when the input runs dry and each flag comes
    // out false. At most 255 packets at 255 ms move the tick by 65,025 ms. The mock clock does not
    // follow until the next Wait.
    for (auto count = m_input.ConsumeIntegral<uint8_t>(); count != 0; --count) {
      controller->FeedbackDataSent(m_nowMs += gapMs, id, 0, length, m_input.ConsumeBool(),
                                   m_input.ConsumeBool(), m_input.ConsumeBool());
    }
    if (m_input.ConsumeBool()) controller->NotifySendBlock(id);
  }

  void Feedback() {
    IQoSBandwidthController* controller = Controller();
    if (controller == nullptr) return;
    // Zeroed first, because ConsumeData copies no more than what is left of the input.
    NetworkMetric record{};
    m_input.ConsumeData(&record, sizeof(record));
    controller->FeedbackNetworkMetrics(m_nowMs, ServiceId(),
                                       m_input.ConsumeBool() ? &record : nullptr,
                                       m_input.ConsumeIntegral<uint64_t>());
  }

  void Tick() {
    if (IQoSBandwidthController* controller = Controller()) {
      controller->TickKoviForMissingFeedback(m_nowMs);
    }
  }

  void Query() {
    // The group is queried before a controller is looked for, so this also runs on a key that has
    // none.
    AggregateNetworkMetricStats stats{};
    QoSGetNetworkMetrics(stats, m_key);
    NetworkMetricStatsEx statsEx{};
    QoSGetNetworkMetricsEx(m_nowMs, statsEx, m_key);
    if (IQoSBandwidthController* controller = Controller()) {
      uint32_t suggested = 0;
      controller->GetSuggestedInitBandwidth(m_input.ConsumeIntegral<uint32_t>(), suggested);
      controller->IsGlobalFlagSet();
    }
    // Widened before multiplying: in 32 bits, milliseconds times 1000 would overflow from
    // 4,294,968 on.
    if (auto estimator = GetBandwidthEstimatorEx()) estimator->process(uint64_t{m_nowMs} * 1000);
  }

  void Configure() {
    IQoSBandwidthController* controller = Controller();
    if (controller == nullptr) return;
    switch (m_input.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        controller->SetManualBandwidth(m_input.ConsumeIntegral<uint32_t>());
        break;
      case 1:
        controller->SetEmulatorBandwidth(m_input.ConsumeIntegral<uint64_t>());
        break;
      case 2:
        controller->EnableInherentLossDetect(m_input.ConsumeBool());
        break;
      case 3:
        controller->EnableDynamicFecForAudio(m_input.ConsumeBool());
        break;
      case 4:
        controller->EnableProbing(m_input.ConsumeBool());
        break;
      case 5:
        controller->SetCallId(m_input.ConsumeIntegral<uint32_t>());
        break;
      // Takes the remaining choice, 6. The configuration lives on this stack frame, so its pointer
      // is good only for the length of the call.
      default: {
        kovi::LossBurstConfig config{};
        m_input.ConsumeData(&config, sizeof(config));
        controller->SetDredConfig(ServiceId(), m_input.ConsumeBool() ? &config : nullptr);
        break;
      }
    }
  }

  void SetOption() {
    const auto option = static_cast<QoSOption>(m_input.ConsumeIntegralInRange<int32_t>(0, 14));
    std::array<uint8_t, 16> value{};
    // The upper bound equals the size of the array, so the copy stays inside it. The result is the
    // count really copied, which can be smaller than asked for, and both the set and the get use
    // it as their size.
    const size_t size =
        m_input.ConsumeData(value.data(), m_input.ConsumeIntegralInRange<size_t>(0, 16));
    if (m_input.ConsumeBool()) {
      QoSSetOption(option, value.data(), static_cast<uint32_t>(size));
    } else {
      auto capacity = static_cast<uint32_t>(size);
      QoSGetOption(option, value.data(), &capacity);
    }
  }

  /// The engine's tick moves, and the module's clock with it, as the mock clock of the stand-in.
  void Wait() {
    m_nowMs += m_input.ConsumeIntegral<uint16_t>();
    set_mock_time(uint64_t{m_nowMs} * 1000);
  }

  FuzzedDataProvider& m_input;
  QoSGroupKey m_key{};
  std::vector<IQoSBandwidthController*> m_controllers;
  // Fixed storage, never resized, so the addresses handed out by Register stay valid while the
  // engine lives.
  std::array<test::FakeMediaService, kServices> m_services;
  // Matches the clock that the entry point sets, 1000 ms against 1,000,000 µs.
  uint32_t m_nowMs = 1000;
};

/// Options are process-wide, so each input starts from the defaults that the header gives.
void RestoreDefaultOptions() {
  const float maxLossRatio = 1;
  const uint32_t zero = 0;
  const uint8_t fastDrain = 0;
  const char policy[] = "shift-downgrade";
  const BufferBloatMonitorParams bufferBloat{};
  const ProbingControlParams probing{};
  const InherentLossDetectParams inherentLoss{};
  // Any option that SetOption can change needs its default put back here, or one input would alter
  // how the next behaves.
  QoSSetOption(QOS_OPT_MAX_LOSS_RATIO, &maxLossRatio, sizeof(maxLossRatio));
  // The size leaves out the terminating zero, so the option gets just the 15 characters.
  QoSSetOption(QOS_OPT_ADJUSTMENT_POLICY, policy, sizeof(policy) - 1);
  for (const QoSOption option :
       {QOS_OPT_MIN_BANDWIDTH, QOS_OPT_BANDWIDTH, QOS_OPT_INIT_BANDWIDTH, QOS_OPT_MAX_BANDWIDTH}) {
    QoSSetOption(option, &zero, sizeof(zero));
  }
  QoSSetOption(QOS_OPT_KOVI_FAST_DRAIN, &fastDrain, sizeof(fastDrain));
  QoSSetOption(QOS_OPT_KOVI_BUFFER_BLOAT_MONITOR, &bufferBloat, sizeof(bufferBloat));
  QoSSetOption(QOS_OPT_PROBING_CONTROL, &probing, sizeof(probing));
  QoSSetOption(QOS_OPT_INHERENT_LOSS_DETECT_PARAMS, &inherentLoss, sizeof(inherentLoss));
}

}  // namespace
}  // namespace lumo

// Runs one input from a known state. The options and the clock are global and are reset before the
// engine exists, so a finding can be repeated from its input alone. The engine keeps a reference
// to the input and is declared after it, so it is destroyed first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  zu::SetTraceMask(ZU_TRACE_NOTHING);
  lumo::RestoreDefaultOptions();
  set_mock_time(1000 * 1000);
  lumo::Engine engine(input);
  while (input.remaining_bytes() > 0) engine.Step();
  return 0;
}
