#pragma once

// How a typed control travels to its handler. A control is a tag that names the type of its
// payload; controls.h lists them all.
//
//   const bool enable = true;
//   call.SetSessionControl(session, ControlSetter<Call::CtrlEnableRtx>(&enable), &error);

namespace kovi {

/// The base of a tag.
template <typename T>
struct Control {
  using Payload = T;
};

/// Its address tells one control from another at the price of one comparison. It is not constant,
/// so that no linker folds two of them into one.
template <typename Tag>
inline char g_controlIdentity = 0;

class ControlBase {
 public:
  virtual ~ControlBase() = default;

  template <typename Tag>
  bool Is() const {
    return m_identity == &g_controlIdentity<Tag>;
  }

 protected:
  explicit ControlBase(const char* identity) : m_identity(identity) {}

 private:
  const char* m_identity;
};

class ControlSetterBase : public ControlBase {
  using ControlBase::ControlBase;
};

class ControlGetterBase : public ControlBase {
  using ControlBase::ControlBase;
};

/// The payload is the caller's, and must not be null.
template <typename T>
class ControlSetter final : public ControlSetterBase {
 public:
  using Tag = T;
  using Payload = typename T::Payload;

  explicit ControlSetter(const Payload* payload)
      : ControlSetterBase(&g_controlIdentity<T>), m_payload(payload) {}

  const Payload& operator*() const { return *m_payload; }
  const Payload* operator->() const { return m_payload; }

 private:
  const Payload* m_payload;
};

/// The payload is the caller's, and must not be null. A failure leaves it as it was.
template <typename T>
class ControlGetter final : public ControlGetterBase {
 public:
  using Tag = T;
  using Payload = typename T::Payload;

  explicit ControlGetter(Payload* payload)
      : ControlGetterBase(&g_controlIdentity<T>), m_payload(payload) {}

  Payload& operator*() const { return *m_payload; }

 private:
  Payload* m_payload;
};

// A handler's parameter says which control it serves.
template <typename Tag>
using Set = const ControlSetter<Tag>&;
template <typename Tag>
using Get = const ControlGetter<Tag>&;

template <typename Handler>
struct HandledControl;
template <typename Owner, typename Typed, typename... Extra>
struct HandledControl<void (Owner::*)(const Typed&, Extra...)> {
  using Type = Typed;
};
template <typename Owner, typename Typed>
struct HandledControl<void (Owner::*)(const Typed&) const> {
  using Type = Typed;
};

/// Calls the one of the owner's `Handlers` that takes this setter or getter, and passes `extra` on
/// to it. False when there is none.
template <auto... Handlers, typename Owner, typename Base, typename... Extra>
bool Dispatch(Owner& owner, const Base& control, Extra... extra) {
  const auto offer = [&](auto handler) {
    using Typed = typename HandledControl<decltype(handler)>::Type;
    if (!control.template Is<typename Typed::Tag>()) return false;
    (owner.*handler)(static_cast<const Typed&>(control), extra...);
    return true;
  };
  return (offer(Handlers) || ...);
}

}  // namespace kovi
