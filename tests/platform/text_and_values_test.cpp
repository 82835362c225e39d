/*
 * Checks four small building blocks: a text formatter, a value converter, a reference-counted
 * message block and a settings file reader. The tests are independent, except that the path given
 * to SetIniFilePath is process-wide and readers take it up when they are constructed later.
 */
#include <gtest/gtest.h>

#include <zu/config_data.h>
#include <zu/ini_file.h>
#include <zu/message_block.h>
#include <zu/text_formator.h>

#include "support/temporary_file.h"

namespace {

TEST(TextFormator, AppendsNumbersAndCutsWhatDoesNotFit) {
  char buffer[32];
  CZuTextFormator text(buffer, sizeof buffer);
  text << "n=" << static_cast<unsigned char>(7) << CZuString(" ") << -12 << " " << 0.8f << " "
       << UINT64_MAX;
  // The text takes 31 characters and the terminator, so the last digit of 18446744073709551615 is
  // cut.
  EXPECT_STREQ(text, "n=7 -12 0.8 1844674407370955161");
  EXPECT_EQ(text.tell(), 31U);
}

TEST(ConfigData, ConvertsTextsAndRawBytes) {
  EXPECT_FALSE(ConfigData().IsValid());
  EXPECT_TRUE(ConfigData("").IsValid());
  EXPECT_TRUE(ConfigData("True").ToBool());
  EXPECT_FALSE(ConfigData("false").ToBool());
  EXPECT_EQ(ConfigData("-5").ToInt(), -5);
  EXPECT_EQ(ConfigData("5000000000").ToUint64(), 5'000'000'000U);
  EXPECT_EQ(ConfigData("nonsense").ToUint32(), 0U);
  EXPECT_EQ(ConfigData("62.5").ToFloat(), 62.5f);

  const int32_t raw = -3;
  // With a length of four the bytes are read as the integer itself, not as text.
  EXPECT_EQ(ConfigData(reinterpret_cast<const char*>(&raw), sizeof raw).ToInt(), -3);
}

TEST(MessageBlock, TakesOverTheReferenceThatComesWithANewDataBlock) {
  auto* first = new CZuDataBlock(4);
  first->AddReference();
  auto* second = new CZuDataBlock(8);
  second->AddReference();
  {
    CZuMessageBlock block(first);
    // Takes over the caller's reference to second without adding one, and gives back the block's
    // own reference to first.
    block.Reset_i(second);
    EXPECT_EQ(block.GetTopLevelSpace(), 8U);
    // The returned counts show the block's single reference; the release restores it, since the
    // block gives it back at the end of the scope.
    EXPECT_EQ(second->AddReference(), 2U);
    EXPECT_EQ(second->ReleaseReference(), 1U);

    // The same block again changes no count.
    block.Reset_i(second);
    EXPECT_EQ(second->AddReference(), 2U);
    EXPECT_EQ(second->ReleaseReference(), 1U);
  }
  // The test's own reference was the last one left.
  EXPECT_EQ(first->ReleaseReference(), 0U);
}

TEST(IniFile, ReadsTheHostsFileAndFallsBack) {
  EXPECT_EQ(CZuConfigInitFile().GetIntParam("QoS", "count", 9), 9);

  const lumo::test::TemporaryFile file(
      "[Other]\r\ncount=1\r\n[ QoS ]\r\n; step = 0.9\r\n enable = true\r\ncount=12 # a dozen\r\n"
      "ratio = 0.25");
  zu::SetIniFilePath(file.Path());
  const CZuConfigInitFile ini;
  EXPECT_TRUE(ini.GetBoolParam("QoS", "enable", false));
  EXPECT_EQ(ini.GetIntParam("QoS", "count", 9), 12);
  EXPECT_EQ(ini.GetFloatParam("QoS", "ratio", 1), 0.25f);
  EXPECT_EQ(ini.GetFloatParam("QoS", "step", 0.5f), 0.5f);
}

TEST(IniFile, FindsTheSectionAfterAByteOrderMark) {
  const lumo::test::TemporaryFile file("\xEF\xBB\xBF[QoS]\r\nenable=true\r\n");
  zu::SetIniFilePath(file.Path());
  EXPECT_TRUE(CZuConfigInitFile().GetBoolParam("QoS", "enable", false));
}

}  // namespace
