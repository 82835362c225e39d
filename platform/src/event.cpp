/*
 * Numbers typed events from one atomic counter; the first gets 1.
 */
#include <atomic>

#include <zu/event.h>

namespace {

std::atomic<uint32_t> g_eventCount{0};

}  // namespace

IZuEvent::IZuEvent(uint32_t type) : m_type(type), m_serialNumber(++g_eventCount) {}
