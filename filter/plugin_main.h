#pragma once
// The module's only export and the one door into it. The host calls it on its own thread, once
// per selector:
//   0 about       nothing (no about box); the data slot and the result stay as they are
//   1 parameters  ensure the parameter record and the host's `parameters` handle
//   2 prepare     the same, and bufferSpace := 0
//   3 start       the same, then the start job
//   4 continue    empty input and output rectangles, which end the host's continue loop
//   5 finish      the record into a new scripting descriptor; nothing without a record
//   other         nothing (the selector is read as unsigned 16-bit, so negatives land here)
// Every selector but 0 switches the host's 32-bit coordinates on when it offers them and writes
// the record's pointer back into the data slot. Any exception becomes the result -1 and leaves
// the slot as the host passed it.

#include <cstdint>

#include "filter/host_api.h"

extern "C" void VELLIO_HOST_CALL PluginMain(std::int16_t selector, void* pluginParamBlock,
                                            std::intptr_t* data, std::int16_t* result);
