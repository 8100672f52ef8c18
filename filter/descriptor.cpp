#include "filter/descriptor.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "filter/host_procs.h"

namespace {

enum class KeyKind : std::uint8_t { kNumber, kFlag, kText };

struct SettingKey {
  DescriptorKeyID key;
  KeyKind kind;
  double PaneSettings::*number = nullptr;  // kNumber
  bool PaneSettings::*flag = nullptr;      // kFlag
};

constexpr SettingKey number(const char (&key)[5], double PaneSettings::*field) {
  return {fourCharCode(key), KeyKind::kNumber, field, nullptr};
}
constexpr SettingKey flag(const char (&key)[5], bool PaneSettings::*field) {
  return {fourCharCode(key), KeyKind::kFlag, nullptr, field};
}

// Record order, which is also the order the recorded event lists its keys in.
constexpr std::array<SettingKey, 33> kSettingKeys{{
    number("LgtA", &PaneSettings::LgtA),    number("LgtI", &PaneSettings::LgtI),
    number("Rfrc", &PaneSettings::Rfrc),    number("Dpth", &PaneSettings::Dpth),
    number("Dspr", &PaneSettings::Dspr),    number("Frst", &PaneSettings::Frst),
    number("FlRd", &PaneSettings::FlRd),    number("FlGr", &PaneSettings::FlGr),
    number("FlBl", &PaneSettings::FlBl),    number("FlOp", &PaneSettings::FlOp),
    {fourCharCode("Shap"), KeyKind::kText}, flag("Opaq", &PaneSettings::Opaq),
    flag("PnPr", &PaneSettings::PnPr),      number("PnRc", &PaneSettings::PnRc),
    flag("PnDf", &PaneSettings::PnDf),      number("LcRd", &PaneSettings::LcRd),
    number("LcGr", &PaneSettings::LcGr),    number("LcBl", &PaneSettings::LcBl),
    number("LcOp", &PaneSettings::LcOp),    number("Sply", &PaneSettings::Sply),
    number("PnRg", &PaneSettings::PnRg),    number("PnRf", &PaneSettings::PnRf),
    number("PnGn", &PaneSettings::PnGn),    flag("PnGl", &PaneSettings::PnGl),
    flag("DrOn", &PaneSettings::DrOn),      number("DrRd", &PaneSettings::DrRd),
    number("DrGr", &PaneSettings::DrGr),    number("DrBl", &PaneSettings::DrBl),
    number("DrOp", &PaneSettings::DrOp),    number("DrAn", &PaneSettings::DrAn),
    number("DrDs", &PaneSettings::DrDs),    number("DrSz", &PaneSettings::DrSz),
    number("DrSp", &PaneSettings::DrSp),
}};

const SettingKey* findKey(DescriptorKeyID key) {
  for (const SettingKey& entry : kSettingKeys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Closes the read token on every way out of the key loop, the exceptional one included.
struct ReadToken {
  const ReadDescriptorProcs& procs;
  PIReadDescriptor token;
  ReadToken(const ReadDescriptorProcs& readProcs, PIReadDescriptor opened)
      : procs(readProcs), token(opened) {}
  ReadToken(const ReadToken&) = delete;
  ReadToken& operator=(const ReadToken&) = delete;
  ~ReadToken() {
    if (procs.closeReadDescriptorProc) procs.closeReadDescriptorProc(token);
  }
};

// A host handle the module owns until this goes out of scope: unlocked when locked, then
// disposed.
struct OwnedHandle {
  const HandleProcs& procs;
  Handle handle;
  bool locked = false;
  OwnedHandle(const HandleProcs& handleProcs, Handle owned) : procs(handleProcs), handle(owned) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  Ptr lock() {
    locked = procs.lockProc != nullptr;
    return locked ? procs.lockProc(handle, false) : nullptr;
  }
  void unlock() {
    if (locked && procs.unlockProc) procs.unlockProc(handle);
    locked = false;
  }
  ~OwnedHandle() {
    unlock();
    if (procs.disposeProc) procs.disposeProc(handle);
  }
};

// A missing getter counts as a failed one: the field keeps its value.
constexpr OSErr kNoGetter = 1;

OSErr readNumber(const ReadDescriptorProcs& procs, PIReadDescriptor token, DescriptorTypeID type,
                 double& value) {
  value = 0;
  if (type == typeInteger) {
    std::int32_t integer = 0;
    if (!procs.getIntegerProc) return kNoGetter;
    const OSErr err = procs.getIntegerProc(token, &integer);
    value = integer;
    return err;
  }
  if (type == typeUnitFloat) {
    DescriptorUnitID unit = 0;  // dropped: the record keeps plain numbers
    return procs.getUnitFloatProc ? procs.getUnitFloatProc(token, &unit, &value) : kNoGetter;
  }
  return procs.getFloatProc ? procs.getFloatProc(token, &value) : kNoGetter;
}

// The text handle's bytes into text; false (text unchanged) when the host gives no bytes.
bool readText(const ReadDescriptorProcs& procs, const HandleProcs& handleProcs,
              PIReadDescriptor token, std::string& text) {
  Handle handle = nullptr;
  if (!procs.getTextProc || procs.getTextProc(token, &handle) != 0 || !handle) return false;
  // A handle the module cannot size, lock or dispose stays with the host.
  if (!handleProcs.getSizeProc) return false;
  OwnedHandle owned{handleProcs, handle};
  const std::int32_t size = handleProcs.getSizeProc(handle);
  const Ptr bytes = owned.lock();
  // A negative size or a failed lock of a non-empty handle would have us read memory the host
  // never gave: count them as a failed read.
  if (size < 0 || (size > 0 && !bytes)) return false;
  text.assign(bytes, bytes + size);
  return true;
}

void resetKeyFields(PaneSettings& settings) {
  const bool editRequested = settings.editRequested;
  // Swapping with a new string hands the old text's storage back; assigning an empty text would
  // keep its capacity for the life of the record.
  std::string().swap(settings.Shap);
  settings = kDefaultPaneSettings;
  settings.editRequested = editRequested;
}

void putText(const WriteDescriptorProcs& procs, const HandleProcs& handleProcs,
             PIWriteDescriptor token, const std::string& text) {
  // A host handle's size is an int32: a longer text cannot be handed over at all.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
  if (!handleProcs.newProc) return;
  const auto size = static_cast<std::int32_t>(text.size());
  const Handle handle = handleProcs.newProc(size);
  if (!handle) return;
  OwnedHandle owned{handleProcs, handle};
  const Ptr bytes = owned.lock();
  if (size > 0) {
    if (!bytes) return;
    std::memcpy(bytes, text.data(), text.size());
  }
  owned.unlock();
  if (procs.putTextProc) procs.putTextProc(token, fourCharCode("Shap"), handle);
}

}  // namespace

void readDescriptorParams(FilterRecord& host, PaneSettings& settings) {
  PIDescriptorParameters* params = knownDescriptorParameters(host);
  // Without a descriptor the record keeps the previous run's values.
  if (!params || !params->descriptor) return;
  const ReadDescriptorProcs procs = offeredProcs(params->readDescriptorProcs);
  const HandleProcs handleProcs = offeredProcs(host.handleProcs);
  if (!procs.openReadDescriptorProc) return;
  DescriptorKeyID noDemandedKeys[] = {0};
  const PIReadDescriptor token = procs.openReadDescriptorProc(params->descriptor, noDemandedKeys);
  if (!token) return;
  {
    ReadToken reading{procs, token};
    resetKeyFields(settings);
    DescriptorKeyID key = 0;
    DescriptorTypeID type = 0;
    std::int32_t flags = 0;
    while (procs.getKeyProc && procs.getKeyProc(token, &key, &type, &flags)) {
      const SettingKey* entry = findKey(key);
      if (!entry) continue;  // unknown keys, and the edit request, which is only ever written
      switch (entry->kind) {
        case KeyKind::kNumber: {
          double value = 0;
          if (readNumber(procs, token, type, value) == 0) settings.*entry->number = value;
          break;
        }
        case KeyKind::kFlag: {
          Boolean value = 0;
          if (procs.getBooleanProc && procs.getBooleanProc(token, &value) == 0) {
            settings.*entry->flag = value != 0;
          }
          break;
        }
        case KeyKind::kText:
          readText(procs, handleProcs, token, settings.Shap);
          break;
      }
    }
  }
  // The descriptor is the module's once read; one it cannot dispose stays with the host.
  if (!handleProcs.disposeProc) return;
  handleProcs.disposeProc(params->descriptor);
  params->descriptor = nullptr;
}

void writeDescriptorParams(FilterRecord& host, const PaneSettings& settings) {
  PIDescriptorParameters* params = knownDescriptorParameters(host);
  if (!params) return;
  const WriteDescriptorProcs procs = offeredProcs(params->writeDescriptorProcs);
  const HandleProcs handleProcs = offeredProcs(host.handleProcs);
  if (!procs.openWriteDescriptorProc || !procs.closeWriteDescriptorProc) return;
  const PIWriteDescriptor token = procs.openWriteDescriptorProc();
  if (!token) return;
  for (const SettingKey& entry : kSettingKeys) {
    if (entry.kind == KeyKind::kNumber && procs.putFloatProc) {
      procs.putFloatProc(token, entry.key, &(settings.*entry.number));
    } else if (entry.kind == KeyKind::kFlag && procs.putBooleanProc) {
      procs.putBooleanProc(token, entry.key, settings.*entry.flag ? 1 : 0);
    }
  }
  // The text goes after every other key, whatever its place in the record.
  putText(procs, handleProcs, token, settings.Shap);
  if (settings.editRequested && procs.putBooleanProc) {
    procs.putBooleanProc(token, kEditRequestKey, 1);
  }
  if (params->descriptor && handleProcs.disposeProc) {
    handleProcs.disposeProc(params->descriptor);
    params->descriptor = nullptr;
  }
  PIDescriptorHandle recorded = nullptr;
  procs.closeWriteDescriptorProc(token, &recorded);
  params->descriptor = recorded;
  params->recordInfo = plugInDialogOptional;
}
