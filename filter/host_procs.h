#pragma once
// Asking the host for a callback the way a careful module does: a callback table is used only
// when it is there and carries the version its layout was declared for, and a slot only when the
// table's count reaches it and the slot is filled. Anything less reads as a null slot, so a host
// that offers less is treated exactly like one that offers nothing.

#include <cstddef>
#include <cstdint>

#include "filter/host_api.h"

// Version and count of each table, and where its first slot lies.
inline bool procsVersionIsKnown(const HandleProcs& t) {
  return t.handleProcsVersion == kHandleProcsVersion;
}
inline bool procsVersionIsKnown(const ReadDescriptorProcs& t) {
  return t.readDescriptorProcsVersion == kReadDescriptorProcsVersion;
}
inline bool procsVersionIsKnown(const WriteDescriptorProcs& t) {
  return t.writeDescriptorProcsVersion == kWriteDescriptorProcsVersion;
}
inline int procsSlotCount(const HandleProcs& t) {
  return t.numHandleProcs;
}
inline int procsSlotCount(const ReadDescriptorProcs& t) {
  return t.numReadDescriptorProcs;
}
inline int procsSlotCount(const WriteDescriptorProcs& t) {
  return t.numWriteDescriptorProcs;
}
inline constexpr std::size_t procsFirstSlot(const HandleProcs*) {
  return offsetof(HandleProcs, newProc);
}
inline constexpr std::size_t procsFirstSlot(const ReadDescriptorProcs*) {
  return offsetof(ReadDescriptorProcs, openReadDescriptorProc);
}
inline constexpr std::size_t procsFirstSlot(const WriteDescriptorProcs*) {
  return offsetof(WriteDescriptorProcs, openWriteDescriptorProc);
}

// The table when the host offers it in the version this module knows; null otherwise.
template <class Procs>
const Procs* knownProcs(const Procs* procs) {
  return procs && procsVersionIsKnown(*procs) ? procs : nullptr;
}

// The callback in `slot` of the table, or null when the table is missing, has another version,
// counts fewer slots than the one asked for, or leaves it empty. Slots are numbered from 1 in
// table order; every slot is one pointer wide.
template <class Procs, class Proc>
Proc hostProc(const Procs* procs, Proc Procs::*slot) {
  if (!knownProcs(procs)) return nullptr;
  const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&(procs->*slot)) -
                                               reinterpret_cast<const char*>(procs));
  const std::size_t number = (offset - procsFirstSlot(procs)) / sizeof(void*) + 1;
  if (procsSlotCount(*procs) < 0 || static_cast<std::size_t>(procsSlotCount(*procs)) < number) {
    return nullptr;
  }
  return procs->*slot;
}

// The record's scripting block when the host offers it in the version this module knows; null
// otherwise, and then the call counts as one the host does not script.
inline PIDescriptorParameters* knownDescriptorParameters(const FilterRecord& host) {
  PIDescriptorParameters* params = host.descriptorParameters;
  return params && params->descriptorParametersVersion == kDescriptorParametersVersion ? params
                                                                                       : nullptr;
}

// Copies of the tables with every slot this module calls resolved through hostProc: a slot the
// host does not offer is null in the copy, so code written against null slots needs no other
// test. Slots the module never calls stay null; the version and count fields stay 0.
inline HandleProcs offeredProcs(const HandleProcs* procs) {
  HandleProcs offered{};
  offered.newProc = hostProc(procs, &HandleProcs::newProc);
  offered.disposeProc = hostProc(procs, &HandleProcs::disposeProc);
  offered.getSizeProc = hostProc(procs, &HandleProcs::getSizeProc);
  offered.lockProc = hostProc(procs, &HandleProcs::lockProc);
  offered.unlockProc = hostProc(procs, &HandleProcs::unlockProc);
  return offered;
}

inline ReadDescriptorProcs offeredProcs(const ReadDescriptorProcs* procs) {
  ReadDescriptorProcs offered{};
  offered.openReadDescriptorProc = hostProc(procs, &ReadDescriptorProcs::openReadDescriptorProc);
  offered.closeReadDescriptorProc = hostProc(procs, &ReadDescriptorProcs::closeReadDescriptorProc);
  offered.getKeyProc = hostProc(procs, &ReadDescriptorProcs::getKeyProc);
  offered.getIntegerProc = hostProc(procs, &ReadDescriptorProcs::getIntegerProc);
  offered.getFloatProc = hostProc(procs, &ReadDescriptorProcs::getFloatProc);
  offered.getUnitFloatProc = hostProc(procs, &ReadDescriptorProcs::getUnitFloatProc);
  offered.getBooleanProc = hostProc(procs, &ReadDescriptorProcs::getBooleanProc);
  offered.getTextProc = hostProc(procs, &ReadDescriptorProcs::getTextProc);
  return offered;
}

inline WriteDescriptorProcs offeredProcs(const WriteDescriptorProcs* procs) {
  WriteDescriptorProcs offered{};
  offered.openWriteDescriptorProc = hostProc(procs, &WriteDescriptorProcs::openWriteDescriptorProc);
  offered.closeWriteDescriptorProc =
      hostProc(procs, &WriteDescriptorProcs::closeWriteDescriptorProc);
  offered.putFloatProc = hostProc(procs, &WriteDescriptorProcs::putFloatProc);
  offered.putBooleanProc = hostProc(procs, &WriteDescriptorProcs::putBooleanProc);
  offered.putTextProc = hostProc(procs, &WriteDescriptorProcs::putTextProc);
  return offered;
}
