// The parts of the simulated engine on which every scenario's figures rest.

#include <vector>

#include <gmock/gmock.h>

#include "simulated_call/link.h"
#include "simulated_call/loss_recovery.h"
#include "simulated_call/service.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(SimulatedLink, QueuesUpToItsLimitAndThenDropsOrBlocks) {
  for (const Transport transport : {Transport::Udp, Transport::Tcp}) {
    CLink link({.delayMs = 50, .queueMs = 25, .transport = transport});
    link.SetStep({.kbps = 800});
    // At 800 kbit/s a millisecond carries 100 bytes, so this packet takes 10 ms. The first three
    // find 0, 10 and 20 ms queued, within the limit of 25; the fourth finds 30.
    const Packet tenMs{.bytes = 1000};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(link.Send(tenMs, 0));
    EXPECT_EQ(link.IsBlocked(0), transport == Transport::Tcp);
    // UDP drops the fourth packet, while TCP still accepts it although the link reports itself
    // blocked.
    EXPECT_EQ(link.Send(tenMs, 0), transport == Transport::Tcp);

    std::vector<uint64_t> arrivalsMs;
    // Arrivals are 10, 20 and 30 ms of sending plus the delay of 50. The loop ends before 90, when
    // TCP's fourth packet would be due, so both transports give the same list.
    for (uint64_t ms = 0; ms < 90; ++ms) {
      while (link.Receive(ms * kUsPerMs)) arrivalsMs.push_back(ms);
    }
    EXPECT_THAT(arrivalsMs, ElementsAre(60, 70, 80));
  }
}

TEST(SimulatedLink, LosesTheSamePacketsWithEveryStandardLibrary) {
  // From this seed the Mersenne twister gives 0.81, 0.14, 0.91, 0.84, 0.13 and 0.97 of its range.
  CLink link({.loss = 0.5, .seed = 5489});
  link.SetStep({.kbps = 1000});
  // A packet is lost when its draw falls below the loss of 0.5: the 0.14 and the 0.13, the second
  // and the fifth.
  for (const bool arrives : {true, false, true, true, false, true}) {
    EXPECT_EQ(link.Send({.bytes = 100}, 0), arrives);
  }
}

TEST(SimulatedService, SpendsEachPartOfItsShare) {
  CService service({.name = "video", .maxKbps = 2000, .frameMs = 40}, 0);
  // Over 10 seconds the shares allow 1'000'000 bytes of media, 200'000 of repair and 300'000 of
  // retransmission. With a tenth of the media reported lost, retransmission needs only 100'000,
  // and probing fills the 200'000 left over.
  service.SetShare({.mediaBps = 800'000,
                    .fecBps = 160'000,
                    .fecBlockPackets = 8,
                    .fecBlockMs = 70,
                    .rtxBps = 240'000,
                    .rtxDeadlineMs = 400,
                    .isProbing = true});
  std::vector<double> bytes(kPacketKinds);
  for (uint64_t ms = 0; ms < 10'000; ++ms) {
    for (const Packet& packet : service.Tick(ms * kUsPerMs)) {
      bytes[static_cast<size_t>(packet.kind)] += packet.bytes;
      // Only media is reported, so a retransmission is never itself reported lost.
      if (packet.kind == PacketKind::Media && packet.sequence % 10 == 0) {
        service.OnNack(packet.sequence);
      }
    }
  }
  const auto about = [](double expected) { return testing::DoubleNear(expected, 2000); };
  EXPECT_THAT(bytes, ElementsAre(1'000'000, about(200'000), about(100'000), about(200'000)));
}

TEST(SimulatedRecovery, NeedsARepairPacketForEachLossOfABlock) {
  CLossRecovery recovery;
  const auto receive = [&](PacketKind kind, uint32_t sequence, MediaRange repairs) {
    return recovery.OnPacket({.kind = kind, .repairs = repairs, .sequence = sequence}, 0);
  };
  receive(PacketKind::Media, 0, {});
  receive(PacketKind::Media, 2, {});
  // The range is a first sequence and a count, so this block is 0 to 3 with 1 and 3 missing. One
  // repair packet can't restore two losses; the second one can.
  EXPECT_THAT(receive(PacketKind::Fec, 0, {0, 4}), IsEmpty());
  EXPECT_THAT(receive(PacketKind::Fec, 1, {0, 4}), ElementsAre(1, 3));

  // This packet is the first sign that 4 and 5 were sent. Alone it can't restore both, so both are
  // requested, while 1 and 3 no longer are.
  EXPECT_THAT(receive(PacketKind::Fec, 2, {4, 2}), IsEmpty());
  EXPECT_THAT(recovery.TakeRequests(0), ElementsAre(4, 5));
  EXPECT_THAT(receive(PacketKind::Retransmission, 0, {5, 1}), ElementsAre(5));
  // A second copy recovers nothing new, so the packet isn't handed on twice.
  EXPECT_THAT(receive(PacketKind::Retransmission, 1, {5, 1}), IsEmpty());
  // A request isn't repeated after 100 ms but is after 200, and by one second the packet is no
  // longer asked for.
  EXPECT_THAT(recovery.TakeRequests(100 * kUsPerMs), IsEmpty());
  EXPECT_THAT(recovery.TakeRequests(200 * kUsPerMs), ElementsAre(4));
  EXPECT_THAT(recovery.TakeRequests(kUsPerSec), IsEmpty());
}

}  // namespace
}  // namespace sim
