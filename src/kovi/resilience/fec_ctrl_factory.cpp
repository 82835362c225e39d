/*
 * Maps a controller type to a new controller behind the common interface, and deletes controllers
 * handed back as plain pointers.
 */
#include "foundations/trace.h"
#include "kovi/resilience/audio_hybrid_fec_ctrl.h"
#include "kovi/resilience/dynamic_fec_ctrl.h"
#include "kovi/resilience/fec_ctrl_interface.h"
#include "kovi/resilience/hybrid_fec_ctrl.h"
#include "kovi/resilience/simple_fec_ctrl.h"

FecCtrlPtr CreateKoviFecCtrl(FecCtrlType type) {
  LUMO_TRACE_BARE(Info, "CreateKoviFecCtrl: type: " << type);
  switch (type) {
    case FecCtrlType::NoFec:
      return FecCtrlPtr(new CNoFecCtrl);
    case FecCtrlType::Static:
      return FecCtrlPtr(new CStaticFecCtrl);
    case FecCtrlType::Dynamic:
      return FecCtrlPtr(new CDynamicFecCtrl);
    case FecCtrlType::AudioHybrid:
      return FecCtrlPtr(new CAudioHybridFecCtrl);
    case FecCtrlType::Hybrid:
      return FecCtrlPtr(new HybridFecCtrl);
  }
  // Reached only by a value outside the listed types. Callers must be ready for a null result.
  LUMO_TRACE_BARE(Error, "CreateKoviFecCtrl: Unknown type: " << type);
  return nullptr;
}

// Null is allowed, since delete then does nothing.
void DestroyKoviFecCtrl(IKoviFecCtrl* controller) { delete controller; }
