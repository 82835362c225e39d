/*
 * Checks what the small containers do when full, when partly filled, and when changed during a
 * walk.
 */
#include <vector>

#include <gmock/gmock.h>

#include "foundations/ring_buffer.h"
#include "foundations/sample_ring.h"
#include "foundations/sink_set.h"

namespace lumo {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

TEST(RingBuffer, DropsItsOldestElementWhenFull) {
  koviv2::RingBuffer<int> ring(3);
  for (int value = 1; value <= 5; ++value) ring.push_back(value);
  EXPECT_THAT(std::vector(ring.begin(), ring.end()), ElementsAre(3, 4, 5));

  ring.pop_front();
  EXPECT_FALSE(ring.full());
  EXPECT_EQ(ring.front(), 4);
  EXPECT_EQ(ring.back(), 5);
}

TEST(SampleRing, CountsUnwrittenSlotsAsZero) {
  CSampleRing ring;
  for (int sample = 1; sample <= 3; ++sample) ring.Push(static_cast<float>(sample));
  // The ring has twelve slots, so 1 + 2 + 3 is divided by 12, giving 0.5. After thirteen samples
  // the 1 has gone and 2 to 13 average 7.5.
  EXPECT_THAT(ring.GetMinAvgMax(), FieldsAre(0, 0.5f, 3));
  for (int sample = 4; sample <= 13; ++sample) ring.Push(static_cast<float>(sample));
  EXPECT_THAT(ring.GetMinAvgMax(), FieldsAre(2, 7.5f, 13));
  EXPECT_EQ(ring.Count(), 12U);

  ring.Clear();
  ring.Resize(3);
  // A size of 0 is ignored, as the three slots printed below show.
  ring.Resize(0);
  ring.Push(1.5f);
  EXPECT_EQ(ring.ToString(), "[0.000000, 0.000000, 1.500000]");
}

TEST(SinkSet, TellsEachRemainingSinkOnceWhileSinksComeAndGo) {
  int sinks[] = {0, 1, 2, 3};
  SinkSet<int> set;
  for (const int index : {2, 0, 1}) EXPECT_TRUE(set.Add(&sinks[index]));
  EXPECT_FALSE(set.Add(&sinks[0]));
  EXPECT_FALSE(set.Add(nullptr));
  EXPECT_FALSE(set.Remove(&sinks[3]));

  std::vector<int> told;
  // Sinks are visited by address, not in the order they were added. Sink 0 removes itself and sink
  // 1 during its call, so sink 1 is skipped and sink 2 still gets its turn.
  set.ForEach([&](int& sink) {
    told.push_back(sink);
    set.Remove(&sink);
    set.Remove(&sinks[1]);
  });
  EXPECT_THAT(told, ElementsAre(0, 2));
}

}  // namespace
}  // namespace lumo
