/*
 * Reads and writes the host's rectangles through whichever fields the current call's record has in
 * use. Each accessor first asks bigDocumentInUse: when it yields a struct only the 32-bit fields
 * are touched, otherwise only the 16-bit fields on the record itself, and without a record nothing
 * is read or written.
 */
#include "filter/call_state.h"

CallState g_callState;

namespace {

// Null unless a record with bigDocumentData sets its 32-bit flag; any non-zero flag, -2 included,
// counts as in use.
BigDocumentStruct* bigDocumentInUse() {
  FilterRecord* record = g_callState.record;
  if (!record || !record->bigDocumentData) return nullptr;
  return record->bigDocumentData->PluginUsing32BitCoordinates != 0 ? record->bigDocumentData
                                                                   : nullptr;
}

// C++20 defines the narrowing as modulo 2^16, which is exactly what the host's 16-bit fields get.
Rect lowBits(const VRect& rect) {
  return {static_cast<std::int16_t>(rect.top), static_cast<std::int16_t>(rect.left),
          static_cast<std::int16_t>(rect.bottom), static_cast<std::int16_t>(rect.right)};
}

}  // namespace

VRect hostFilterRect() {
  if (const BigDocumentStruct* big = bigDocumentInUse()) return big->filterRect32;
  if (!g_callState.record) return {};
  const Rect& r = g_callState.record->filterRect;
  return {r.top, r.left, r.bottom, r.right};
}

void setHostInRect(const VRect& rect) {
  if (BigDocumentStruct* big = bigDocumentInUse()) {
    big->inRect32 = rect;
  } else if (g_callState.record) {
    g_callState.record->inRect = lowBits(rect);
  }
}

void setHostOutRect(const VRect& rect) {
  if (BigDocumentStruct* big = bigDocumentInUse()) {
    big->outRect32 = rect;
  } else if (g_callState.record) {
    g_callState.record->outRect = lowBits(rect);
  }
}
