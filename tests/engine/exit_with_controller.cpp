// An engine that ends its process with calls still running: both kinds of controller stay alive,
// with their services registered and fed, while the module goes down with the process. Passing
// means exiting with 0, without a crash or a hang.

#include <cstdint>
#include <cstdio>

#include <lumo/lumo.h>

#include "support/fake_media_service.h"
#include "support/short_call.h"

namespace {

// Static, as an engine's services often are: they are still there while the module is torn down.
lumo::test::FakeMediaService g_legacyService({.min = 10'000, .required = 200'000});
lumo::test::FakeMediaService g_freshService({.min = 10'000, .required = 200'000});

}  // namespace

int main() {
  lumo::LUMOInit();
  lumo::QoSGroupKey legacyKey{.name = "legacy", .nameLength = 6};
  lumo::QoSGroupKey freshKey{.name = "fresh", .nameLength = 5};
  lumo::test::RunShortCall(*lumo::LumoCreateBandwidthController(legacyKey), g_legacyService);
  lumo::test::RunShortCall(*lumo::LumoCreateBandwidthControllerFreshAPI(freshKey), g_freshService);
  if (g_legacyService.noticeCount == 0) {
    std::fputs("the legacy service heard no share\n", stderr);
    return 1;
  }
  return 0;
}
