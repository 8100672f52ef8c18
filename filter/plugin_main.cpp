#include "filter/plugin_main.h"

#include "filter/call_state.h"
#include "filter/descriptor.h"
#include "filter/host_procs.h"
#include "filter/pane_settings.h"
#include "filter/start.h"

namespace {

// Made once per data slot and never freed: the host keeps it in the slot until its process ends.
void ensureRecord() {
  if (!g_callState.settings) g_callState.settings = new PaneSettings(kDefaultPaneSettings);
}

// The host wants a parameters handle of its own; the record travels in the data slot instead,
// so one byte that is never touched again will do. A null handle is stored as it comes.
void ensureParametersHandle(FilterRecord& host) {
  if (host.parameters) return;
  const NewHandleProc newProc = hostProc(host.handleProcs, &HandleProcs::newProc);
  if (newProc) host.parameters = newProc(1);
}

void dispatch(std::uint16_t selector, FilterRecord& host) {
  if (host.bigDocumentData) host.bigDocumentData->PluginUsing32BitCoordinates = 1;
  switch (selector) {
    case filterSelectorParameters:
      ensureRecord();
      ensureParametersHandle(host);
      break;
    case filterSelectorPrepare:
      ensureRecord();
      ensureParametersHandle(host);
      host.bufferSpace = 0;
      break;
    case filterSelectorStart:
      ensureRecord();
      ensureParametersHandle(host);
      startJob(host, *g_callState.settings);
      break;
    case filterSelectorContinue:
      setHostInRect({});
      setHostOutRect({});
      break;
    case filterSelectorFinish:
      if (g_callState.settings) writeDescriptorParams(host, *g_callState.settings);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" void VELLIO_HOST_CALL PluginMain(std::int16_t selector, void* pluginParamBlock,
                                            std::intptr_t* data, std::int16_t* result) {
  g_callState.record = static_cast<FilterRecord*>(pluginParamBlock);
  g_callState.result = result;
  g_callState.settings = data ? reinterpret_cast<PaneSettings*>(*data) : nullptr;
  if (selector == filterSelectorAbout) return;
  // Every selector reads or writes the host record, and a record made without a slot to keep it
  // in would be lost: a host that passes either as null gets nothing done.
  if (!g_callState.record || !data) return;
  try {
    dispatch(static_cast<std::uint16_t>(selector), *g_callState.record);
  } catch (...) {
    // No exception may reach the host. The slot keeps what the host passed, so a record made
    // during this call is not handed over and the next call tries again.
    if (result) *result = -1;
    return;
  }
  *data = reinterpret_cast<std::intptr_t>(g_callState.settings);
}
