#include <gmock/gmock.h>

#include <ozu/config_store.h>
#include <zu/clock.h>
#include <zu/ini_file.h>
#include <zu/trace.h>

namespace {

/// Every test starts on a silent platform with the real clock, an empty store and no ini file.
class FreshPlatform : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override {
    zu::SetTraceMask(ZU_TRACE_NOTHING);
    zu::SetIniFilePath("");
    set_mock_time(ZU_NO_MOCK_TIME);
    ozuStore::ClearStore();
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshPlatform);
  return RUN_ALL_TESTS();
}
