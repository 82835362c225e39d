// The module as an engine meets it when it loads it on demand: loaded, used, unloaded, again.

#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <lumo/lumo.h>

#include "support/fake_media_service.h"
#include "support/short_call.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace lumo {
namespace {

using CreateController = IQoSBandwidthController* (*)(QoSGroupKey&);

/// The exports are C++ functions, so an engine that loads the module finds them by these names.
constexpr const char* kCreateLegacy = "_ZN4lumo29LumoCreateBandwidthControllerERNS_11QoSGroupKeyE";
constexpr const char* kCreateFreshApi =
    "_ZN4lumo37LumoCreateBandwidthControllerFreshAPIERNS_11QoSGroupKeyE";

/// The module, loaded for the lifetime of this object.
class LoadedModule {
 public:
#ifdef _WIN32
  LoadedModule() : m_handle(LoadLibraryA(LUMO_MODULE_PATH)) {}
  ~LoadedModule() {
    if (m_handle != nullptr) FreeLibrary(m_handle);
  }
  CreateController Find(const char* name) const {
    return reinterpret_cast<CreateController>(
        reinterpret_cast<void*>(GetProcAddress(m_handle, name)));
  }
#else
  LoadedModule() : m_handle(dlopen(LUMO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedModule() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  CreateController Find(const char* name) const {
    return reinterpret_cast<CreateController>(dlsym(m_handle, name));
  }
#endif
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool IsLoaded() const { return m_handle != nullptr; }

  /// Whether the process holds the module at all, through this object or any other.
  static bool IsInProcess() {
#ifdef _WIN32
    return GetModuleHandleA(LUMO_MODULE_PATH) != nullptr;
#else
    void* handle = dlopen(LUMO_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
  }

 private:
#ifdef _WIN32
  HMODULE m_handle;
#else
  void* m_handle;
#endif
};

QoSGroupKey KeyNamed(const char* name) {
  QoSGroupKey key{};
  key.nameLength = static_cast<uint32_t>(std::strlen(name));
  std::memcpy(key.name, name, key.nameLength);
  return key;
}

/// A controller of the module's, fed for a second.
IQoSBandwidthController* StartCall(CreateController create, const char* keyName,
                                   test::FakeMediaService& service) {
  QoSGroupKey key = KeyNamed(keyName);
  IQoSBandwidthController* controller = create(key);
  if (controller != nullptr) test::RunShortCall(*controller, service);
  return controller;
}

TEST(LoadedModule, ServesAndUnloadsAgainAndAgain) {
  // Declared before the module, so that they outlive each unloading.
  test::FakeMediaService legacyService({.min = 10'000, .required = 200'000});
  test::FakeMediaService freshService({.min = 10'000, .required = 200'000});

  for (int round = 0; round < 3; ++round) {
    auto module = std::make_unique<LoadedModule>();
    ASSERT_TRUE(module->IsLoaded()) << "round " << round;
    const CreateController createLegacy = module->Find(kCreateLegacy);
    const CreateController createFreshApi = module->Find(kCreateFreshApi);
    ASSERT_NE(createLegacy, nullptr);
    ASSERT_NE(createFreshApi, nullptr);

    const uint32_t legacyNotices = legacyService.noticeCount;
    IQoSBandwidthController* legacy = StartCall(createLegacy, "legacy", legacyService);
    ASSERT_NE(legacy, nullptr);
    EXPECT_GT(legacyService.noticeCount, legacyNotices) << "round " << round;
    legacy->Release();

    // Left alive on purpose: unloading the module ends it, and its listener hears no more.
    ASSERT_NE(StartCall(createFreshApi, "fresh", freshService), nullptr);
    const uint32_t freshNotices = freshService.noticeCount;
    module.reset();
    EXPECT_FALSE(LoadedModule::IsInProcess()) << "round " << round;
    EXPECT_EQ(freshService.noticeCount, freshNotices) << "round " << round;
  }
}

}  // namespace
}  // namespace lumo
