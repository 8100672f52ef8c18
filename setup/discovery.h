#pragma once
// Finding the installed editor: candidate paths of Photoshop.exe from three places, in this
// order: the App Paths entry, the Uninstall entries that name Photoshop (not Photoshop Elements),
// and the "Adobe Photoshop ..." folders under the 64-bit program folder. A candidate is kept
// when it exists and no earlier install has the same path in other letter case. Only reads.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;

struct PhotoshopInstall {
  std::wstring path;              // the executable, weakly canonical where that could be made
  std::int32_t majorVersion = 0;  // product version's major part; 0 when unreadable
  std::uint16_t machine = 0;      // PE Machine field; 0 when the header is unreadable
};

// The installs in the order found, each logged as foundInstallLine.
std::vector<PhotoshopInstall> findPhotoshopInstalls();

// The candidate paths in source order, before any is examined (the App Paths value comes first
// even when empty).
std::vector<std::wstring> photoshopCandidates();

// An Uninstall entry's DisplayName that names the editor: "photoshop" in any case, and no
// "elements", since Photoshop Elements cannot host the panel.
bool isPhotoshopDisplayName(const std::wstring& displayName);

// A folder under the program folder's Adobe folder that holds the editor: its name begins with
// "adobe photoshop" in any case and has no "elements" in it.
bool isPhotoshopFolderName(const std::wstring& folderName);

// Whether installs already holds path, compared without regard to letter case.
bool containsInstallPath(const std::vector<PhotoshopInstall>& installs, const std::wstring& path);

// "found Photoshop 25 machine 0x8664: C:\...\Photoshop.exe"
std::wstring foundInstallLine(const PhotoshopInstall& install);
