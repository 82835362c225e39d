#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "simulated_call/delay_line.h"
#include "simulated_call/feedback.h"
#include "simulated_call/packet.h"
#include "simulated_call/scenario.h"

namespace sim {

/// A bottleneck behind a drop-tail queue, and a way back that has room for anything.
///
/// Over TCP nothing is lost: a full queue blocks the sender, and a packet that the path drops comes
/// a round trip later and holds up those behind it.
class CLink {
 public:
  explicit CLink(const LinkSpec& setup);

  void SetStep(const LinkStep& step) { m_step = step; }

  /// How long a packet that is sent now waits for its turn.
  uint64_t QueueUs(uint64_t nowUs) const;
  bool IsBlocked(uint64_t nowUs) const { return m_isTcp && IsFull(nowUs); }

  /// False for a packet that will never arrive.
  bool Send(const Packet& packet, uint64_t nowUs);
  std::optional<Packet> Receive(uint64_t nowUs) { return m_packets.PopDue(nowUs); }

  void SendFeedback(Feedback feedback, uint64_t nowUs);
  std::optional<Feedback> ReceiveFeedback(uint64_t nowUs) { return m_feedback.PopDue(nowUs); }

 private:
  bool IsFull(uint64_t nowUs) const { return QueueUs(nowUs) > m_queueLimitUs; }
  bool DrawsLoss();

  const bool m_isTcp;
  const uint64_t m_delayUs;
  const uint64_t m_queueLimitUs;
  const double m_loss;
  std::mt19937 m_random;
  LinkStep m_step;
  uint64_t m_busyUntilUs = 0;
  CDelayLine<Packet> m_packets;
  CDelayLine<Feedback> m_feedback;
};

}  // namespace sim
