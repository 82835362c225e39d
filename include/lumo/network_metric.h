#pragma once

#include <cstdint>

namespace lumo {

/// How a received packet arrived. Any other value counts as neither received nor recovered.
enum PacketRecvType : int32_t {
  PKT_RECV_NORMAL = 0,        ///< As it was sent.
  PKT_RECV_FEC = 1,           ///< Recovered by FEC.
  PKT_RECV_RTX = 2,           ///< Retransmitted.
  PKT_RECV_FEC_OVER_RTX = 3,  ///< Recovered by FEC from retransmitted packets.
  PKT_RECV_RTX_OVER_FEC = 4,  ///< Retransmitted after FEC had failed.
};

/// The feedback record of one media service. The receiver's feedback generator fills it, and the
/// engine carries it to the sender in an encoding of its own choice.
struct NetworkMetric {
  uint32_t recvRate = 0;        ///< Bytes per second.
  uint32_t qdelay = 0;          ///< Queuing delay, in 0.1 ms.
  float lossRatio = 0;          ///< Of all packets, before recovery; 0 to 1.
  float residualLossRatio = 0;  ///< Of media packets, after FEC and retransmission.
  float mediaLossRatio = 0;     ///< Of media packets, before recovery.

  // Running totals of packets, over all media sources of the receiver.
  uint32_t dupNormal = 0;  ///< Duplicates, by how they arrived.
  uint32_t dupFec = 0;
  uint32_t dupRtx = 0;
  uint32_t dupFecOverRtx = 0;
  uint32_t dupRtxOverFec = 0;
  uint32_t tooLate = 0;
  uint32_t recvdNormal = 0;  ///< First arrivals, by how they arrived.
  uint32_t recovByFec = 0;
  uint32_t recovByRtx = 0;
  uint32_t recovByFecOverRtx = 0;
  uint32_t recovByRtxOverFec = 0;
  uint32_t totalRecorded = 0;

  // Filled on the sending side.
  uint32_t sendRate = 0;  ///< Bytes per second; by the controller.
  uint32_t pktRate = 0;   ///< Packets per second; by the controller.
  uint32_t rtt = 0;       ///< Round-trip time, in 0.1 ms; by the engine.
};
static_assert(sizeof(NetworkMetric) == 80);

/// The measurements behind a result of a monitor or of the evaluator.
struct NetworkMonitorReport {
  uint32_t bandwidth = 0;  ///< The evaluator's input rate in bytes per second; 0 from a monitor.
  uint32_t reserved = 0;   ///< Always 0.
  uint32_t recvRate = 0;   ///< Bytes per second.
  uint32_t qdelay = 0;     ///< Queuing delay, in ms.
  uint32_t rtt = 0;        ///< Round-trip time, in ms.
  uint32_t sendRate = 0;   ///< Bytes per second.
  float lossRate = 0;      ///< 0 to 1.
  uint32_t pktRate = 0;    ///< Packets per second.
  uint32_t timestamp = 0;  ///< The evaluation's tick in ms; 0 from a monitor.
  float smoothedLossRate = 0;  ///< Exponential average of the loss rate.
};
static_assert(sizeof(NetworkMonitorReport) == 40);

}  // namespace lumo
