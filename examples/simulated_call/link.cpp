/*
 * Models the bottleneck by one number, the time until which it is busy. Send works out from it
 * when a packet will arrive and files the packet under that time; the wait until then is the
 * queue.
 */
#include "simulated_call/link.h"

#include <algorithm>
#include <utility>

namespace sim {

CLink::CLink(const LinkSpec& setup)
    : m_isTcp(setup.transport == Transport::Tcp),
      m_delayUs(setup.delayMs * kUsPerMs),
      m_queueLimitUs(setup.queueMs * kUsPerMs),
      m_loss(setup.loss),
      m_random(setup.seed) {}

uint64_t CLink::QueueUs(uint64_t nowUs) const { return std::max(m_busyUntilUs, nowUs) - nowUs; }

bool CLink::Send(const Packet& packet, uint64_t nowUs) {
  // Drawn before the queue is looked at, so each packet uses up one random number whether the
  // queue is full or not.
  const bool isDropped = DrawsLoss();
  if (!m_isTcp && (isDropped || IsFull(nowUs))) return false;

  // 1,200 bytes at 1,000 kbit/s take 9,600 microseconds.
  const uint64_t durationUs = packet.bytes * kBitsPerByte * kUsPerMs / m_step.kbps;
  m_busyUntilUs = nowUs + QueueUs(nowUs) + durationUs;
  // Only TCP gets here with a dropped packet.
  const uint64_t resendUs = isDropped ? 2 * m_delayUs : 0;
  m_packets.Push(m_busyUntilUs + m_delayUs + resendUs, packet);
  return true;
}

void CLink::SendFeedback(Feedback feedback, uint64_t nowUs) {
  if (!m_step.losesFeedback) m_feedback.Push(nowUs + m_delayUs, std::move(feedback));
}

/// The generator's numbers are the same with every standard library; a distribution's are not.
bool CLink::DrawsLoss() {
  constexpr double kOutcomes = std::mt19937::max() + 1.0;
  return static_cast<double>(m_random()) < m_loss * kOutcomes;
}

}  // namespace sim
